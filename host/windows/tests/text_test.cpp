/*
 * Checks the conversion from UTF-16 to UTF-8 and the splitting of a command line against tables of
 * inputs and expected bytes. In both, text with an unpaired surrogate becomes empty as a whole
 * instead of being repaired.
 */
#include "text_utf.h"

#include <gtest/gtest.h>

using namespace orvik::winhost;

TEST(Utf16ToUtf8, ConvertsValidTextAndEmptiesInvalidText)
{
    // Longer than the 32767 units the conversion keeps. It needs a name because the table holds
    // just a pointer into it.
    const std::wstring longText(40000, L'a');
    struct Case {
        const char* name;
        const wchar_t* text;
        std::string utf8;
    };
    const Case cases[] = {
        {"no text", nullptr, ""},
        {"empty", L"", ""},
        {"ascii", L"Orvik", "Orvik"},
        {"accents", L"S\u00e3o Jos\u00e9", "S\xc3\xa3o Jos\xc3\xa9"},
        {"surrogate pair", L"\U0001F3AC", "\xf0\x9f\x8e\xac"},
        {"unpaired high surrogate", L"a\xd800z", ""},
        {"unpaired low surrogate", L"\xdc00", ""},
        {"cut at 32767 units", longText.c_str(), std::string(32767, 'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8) << c.name;
}

TEST(CommandLineArguments, SplitByTheShellsRulesWithoutTheProgramName)
{
    using Arguments = std::vector<std::string>;
    struct Case {
        const char* name;
        const wchar_t* commandLine;
        Arguments arguments;
    };
    // Empty results count: a quoted empty argument and an invalid one both keep their position, so
    // later arguments do not shift. Two spaces between b and c add no argument.
    const Case cases[] = {
        {"name only", L"OrvikFree.exe", {}},
        {"quoted program with spaces", L"\"C:\\Program Files\\Orvik\\OrvikFree.exe\" --full", {"--full"}},
        {"quoted spaces stay one argument", L"OrvikFree.exe \"Minha lista\" b  c", {"Minha lista", "b", "c"}},
        {"empty quoted argument keeps its place", L"OrvikFree.exe \"\" x", {"", "x"}},
        {"escaped quote", L"OrvikFree.exe \"a\\\"b\"", {"a\"b"}},
        {"unpaired surrogate empty in its place", L"OrvikFree.exe ok \xd800 \u00e9", {"ok", "", "\xc3\xa9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineArgumentsUtf8(c.commandLine), c.arguments) << c.name;
}
