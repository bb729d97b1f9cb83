/*
 * Holds the installer-language table as compile-time rows of id, English name and wide name, and
 * answers the LanguageMaster lookups from it. Every lookup checks its index and returns the
 * English row for anything outside the table. Wide names are copied once into std::wstring objects
 * so that a reference can be returned.
 */
#include "LanguageIDs.h"

#include <array>

namespace pndw {
namespace {

// One table row. All three members point to string literals, so the table needs no construction at
// startup.
struct LanguageRow {
    const char* id;
    const char* name;
    const wchar_t* wideName;
};

// Order matters: the index is what presets store (through the checkbox ids)
// and what packaging iterates over. English sits at 7, not at the start.
constexpr std::array<LanguageRow, 37> kLanguages{{
    {"ar_SA", "Arabic, Saudi Arabia", L"Arabic, Saudi Arabia"},
    {"bg_BG", "Bulgarian, Bulgaria", L"Bulgarian, Bulgaria"},
    {"ca_ES", "Catalan, Spain", L"Catalan, Spain"},
    {"hr_HR", "Croatian, Croatia", L"Croatian, Croatia"},
    {"cs_CZ", "Czech, Czech Republic", L"Czech, Czech Republic"},
    {"da_DK", "Danish, Denmark", L"Danish, Denmark"},
    {"nl_NL", "Dutch, Netherlands", L"Dutch, Netherlands"},
    {"en_US", "English, United States", L"English, United States"},
    {"et_EE", "Estonian, Estonia", L"Estonian, Estonia"},
    {"fi_FI", "Finnish, Finland", L"Finnish, Finland"},
    {"fr_FR", "French, France", L"French, France"},
    {"de_DE", "German, Germany", L"German, Germany"},
    {"el_GR", "Greek, Greece", L"Greek, Greece"},
    {"he_IL", "Hebrew, Israel", L"Hebrew, Israel"},
    {"hu_HU", "Hungarian, Hungary", L"Hungarian, Hungary"},
    {"it_IT", "Italian, Italy", L"Italian, Italy"},
    {"ja_JP", "Japanese, Japan", L"Japanese, Japan"},
    {"ko_KR", "Korean, Korea", L"Korean, Korea"},
    {"lv_LV", "Latvian, Latvia", L"Latvian, Latvia"},
    {"lt_LT", "Lithuanian, Lithuania", L"Lithuanian, Lithuania"},
    {"nb_NO", "Norwegian (BokmAl), Norway", L"Norwegian (BokmAl), Norway"},
    {"pl_PL", "Polish, Poland", L"Polish, Poland"},
    {"pt_BR", "Portuguese, Brazil", L"Portuguese, Brazil"},
    {"pt_PT", "Portuguese, Portugal", L"Portuguese, Portugal"},
    {"ro_RO", "Romanian, Romania", L"Romanian, Romania"},
    {"ru_RU", "Russian, Russia", L"Russian, Russia"},
    {"sr_Latn_CS", "Serbian (Latin), Serbia and Montenegro", L"Serbian (Latin), Serbia and Montenegro"},
    {"zh_CN", "Simplified Chinese, China", L"Simplified Chinese, China"},
    {"sk_SK", "Slovak, Slovak Republic", L"Slovak, Slovak Republic"},
    {"sl_SI", "Slovenian, Solvenia", L"Slovenian, Solvenia"},
    {"es_ES", "Spanish, Spain", L"Spanish, Spain"},
    {"sv_SE", "Swedish, Sweden", L"Swedish, Sweden"},
    {"th_TH", "Thai, Thailand", L"Thai, Thailand"},
    {"zh_HK", "Traditional Chinese, Hong Kong SAR", L"Traditional Chinese, Hong Kong SAR"},
    {"zh_TW", "Traditional Chinese, Taiwan", L"Traditional Chinese, Taiwan"},
    {"tr_TR", "Turkish, Turkey", L"Turkish, Turkey"},
    {"uk_UA", "Ukrainian, Ukraine", L"Ukrainian, Ukraine"},
}};

// Has to stay the index of the "en_US" row: it is the fallback of both lookups and the value
// EnglishID reports.
constexpr int kEnglish = 7;

// The bounds check shared by the id and name lookups. For example, both -1 and 37 give the "en_US"
// row.
const LanguageRow& Row(int index)
{
    if (index < 0 || index >= static_cast<int>(kLanguages.size()))
        return kLanguages[kEnglish];
    return kLanguages[static_cast<size_t>(index)];
}

} // namespace

int LanguageMaster::GetNumberOfLanguages() { return static_cast<int>(kLanguages.size()); }

int LanguageMaster::EnglishID() { return kEnglish; }

const char* LanguageMaster::IndexToID(int index) { return Row(index).id; }

const char* LanguageMaster::IndexToName(int index) { return Row(index).name; }

const std::wstring& LanguageMaster::IndexToWName(int index)
{
    // Built once so callers may keep the reference for the life of the module.
    static const auto wideNames = [] {
        // Sized from the table so the two cannot differ in length. A function-local static is
        // initialized only once, even when first calls run concurrently.
        std::array<std::wstring, kLanguages.size()> names;
        for (size_t i = 0; i < kLanguages.size(); ++i)
            names[i] = kLanguages[i].wideName;
        return names;
    }();
    // The same bounds check and English fallback as Row, applied to the wide copies.
    if (index < 0 || index >= static_cast<int>(wideNames.size()))
        return wideNames[kEnglish];
    return wideNames[static_cast<size_t>(index)];
}

} // namespace pndw
