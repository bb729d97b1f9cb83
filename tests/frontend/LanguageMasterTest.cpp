/*
 * Pins down the LanguageMaster table of 37 languages: ids, English names and wide names, their
 * index order, and the fallback for indexes outside the table. A parameterised suite covers the
 * table's edges and sample rows, and a full-table comparison checks every row, because ids name
 * parameters and names appear in labels and output names.
 */
#include "LanguageIDs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using pndw::LanguageMaster;

TEST(LanguageMaster, CountAndEnglish)
{
    EXPECT_EQ(LanguageMaster::GetNumberOfLanguages(), 37);
    // EnglishID is index 7, which maps to en_US; the out-of-range rows below fall back to this
    // same row.
    EXPECT_EQ(LanguageMaster::EnglishID(), 7);
    EXPECT_STREQ(LanguageMaster::IndexToID(LanguageMaster::EnglishID()), "en_US");
}

struct LanguageRowCase {
    int index;
    const char* id;
    const char* name;
};

// Each parameter is one row: an index and the id and name it must give.
class LanguageRows : public testing::TestWithParam<LanguageRowCase> {};

TEST_P(LanguageRows, IdNameAndWideName)
{
    const auto& row = GetParam();
    EXPECT_STREQ(LanguageMaster::IndexToID(row.index), row.id);
    EXPECT_STREQ(LanguageMaster::IndexToName(row.index), row.name);
    const std::string name = row.name;
    // The expected wide name widens each byte, which matches only because every name is ASCII.
    EXPECT_EQ(LanguageMaster::IndexToWName(row.index), std::wstring(name.begin(), name.end()));
}

// Edges of the table, the odd rows, and indexes outside it (English answers).
INSTANTIATE_TEST_SUITE_P(Table, LanguageRows,
                         testing::Values(LanguageRowCase{0, "ar_SA", "Arabic, Saudi Arabia"},
                                         LanguageRowCase{6, "nl_NL", "Dutch, Netherlands"},
                                         LanguageRowCase{7, "en_US", "English, United States"},
                                         LanguageRowCase{8, "et_EE", "Estonian, Estonia"},
                                         LanguageRowCase{20, "nb_NO", "Norwegian (BokmAl), Norway"},
                                         LanguageRowCase{26, "sr_Latn_CS", "Serbian (Latin), Serbia and Montenegro"},
                                         LanguageRowCase{29, "sl_SI", "Slovenian, Solvenia"},
                                         LanguageRowCase{36, "uk_UA", "Ukrainian, Ukraine"},
                                         LanguageRowCase{37, "en_US", "English, United States"},
                                         LanguageRowCase{-1, "en_US", "English, United States"},
                                         LanguageRowCase{1000, "en_US", "English, United States"},
                                         LanguageRowCase{-2147483647 - 1, "en_US", "English, United States"}));

TEST(LanguageMaster, IdsAreUniqueAndWideNamesMatchEnglishNames)
{
    // Collecting ids into a set catches duplicates: any repeated id would leave fewer than 37
    // entries.
    std::set<std::string> ids;
    for (int i = 0; i < LanguageMaster::GetNumberOfLanguages(); ++i) {
        ids.insert(LanguageMaster::IndexToID(i));
        const std::string name = LanguageMaster::IndexToName(i);
        // Every name is ASCII, so the wide form is the same characters.
        EXPECT_EQ(LanguageMaster::IndexToWName(i), std::wstring(name.begin(), name.end())) << i;
    }
    EXPECT_EQ(ids.size(), 37u);
}

// The whole table, row by row: ids name templates and checkboxes, names go
// into labels and output names, so every character counts.
TEST(LanguageMaster, EveryRowInIndexOrder)
{
    // Rows are in order of English name, not id, so zh_CN sits between sr_Latn_CS and sk_SK, and
    // the three Chinese rows are split.
    const std::pair<const char*, const char*> rows[] = {
        {"ar_SA", "Arabic, Saudi Arabia"},
        {"bg_BG", "Bulgarian, Bulgaria"},
        {"ca_ES", "Catalan, Spain"},
        {"hr_HR", "Croatian, Croatia"},
        {"cs_CZ", "Czech, Czech Republic"},
        {"da_DK", "Danish, Denmark"},
        {"nl_NL", "Dutch, Netherlands"},
        {"en_US", "English, United States"},
        {"et_EE", "Estonian, Estonia"},
        {"fi_FI", "Finnish, Finland"},
        {"fr_FR", "French, France"},
        {"de_DE", "German, Germany"},
        {"el_GR", "Greek, Greece"},
        {"he_IL", "Hebrew, Israel"},
        {"hu_HU", "Hungarian, Hungary"},
        {"it_IT", "Italian, Italy"},
        {"ja_JP", "Japanese, Japan"},
        {"ko_KR", "Korean, Korea"},
        {"lv_LV", "Latvian, Latvia"},
        {"lt_LT", "Lithuanian, Lithuania"},
        {"nb_NO", "Norwegian (BokmAl), Norway"},
        {"pl_PL", "Polish, Poland"},
        {"pt_BR", "Portuguese, Brazil"},
        {"pt_PT", "Portuguese, Portugal"},
        {"ro_RO", "Romanian, Romania"},
        {"ru_RU", "Russian, Russia"},
        {"sr_Latn_CS", "Serbian (Latin), Serbia and Montenegro"},
        {"zh_CN", "Simplified Chinese, China"},
        {"sk_SK", "Slovak, Slovak Republic"},
        {"sl_SI", "Slovenian, Solvenia"},
        {"es_ES", "Spanish, Spain"},
        {"sv_SE", "Swedish, Sweden"},
        {"th_TH", "Thai, Thailand"},
        {"zh_HK", "Traditional Chinese, Hong Kong SAR"},
        {"zh_TW", "Traditional Chinese, Taiwan"},
        {"tr_TR", "Turkish, Turkey"},
        {"uk_UA", "Ukrainian, Ukraine"},
    };
    // Asserted first so that rows[i] cannot be read past the end if the table's count changes.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(LanguageMaster::GetNumberOfLanguages()));
    for (int i = 0; i < LanguageMaster::GetNumberOfLanguages(); ++i) {
        EXPECT_STREQ(LanguageMaster::IndexToID(i), rows[i].first) << i;
        EXPECT_STREQ(LanguageMaster::IndexToName(i), rows[i].second) << i;
        const std::string name = rows[i].second;
        EXPECT_EQ(LanguageMaster::IndexToWName(i), std::wstring(name.begin(), name.end())) << i;
    }
}
