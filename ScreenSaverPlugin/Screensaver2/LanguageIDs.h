#pragma once

#include <string>

namespace pndw {

// The fixed table of the 37 installer languages. Each row's id names the
// language's checkbox parameter and its installer template; the English name
// goes into output names and messages, the wide name into the panel's labels.
// Every lookup outside 0..36 (negative indexes included) answers the English
// row, so a bad index still names a template that exists.
class LanguageMaster {
public:
    LanguageMaster() = delete;

    static int GetNumberOfLanguages();
    // Index of "en_US".
    static int EnglishID();

    static const char* IndexToID(int index);
    static const char* IndexToName(int index);
    static const std::wstring& IndexToWName(int index);
};

} // namespace pndw
