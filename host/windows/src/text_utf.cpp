/*
 * Converts text between UTF-16 and UTF-8 and splits command lines. A conversion calls Windows
 * twice, first to measure and then to fill a string of that size.
 */
#include "text_utf.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <limits>

namespace orvik::winhost {

std::string Utf16ToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    // The length leaves out the terminator, and a text cut between the two halves of a surrogate
    // pair converts to nothing.
    const int length = int(::wcsnlen(text, 32767));
    const int target = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (target == 0 || std::size_t(target) > std::string().max_size())
        return {};
    std::string utf8(std::size_t(target), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), target, nullptr, nullptr) == 0)
        return {};
    return utf8;
}

std::wstring Utf8ToUtf16(std::string_view text)
{
    if (text.empty() || text.size() > std::size_t(std::numeric_limits<int>::max()))
        return {};
    const int length = int(text.size());
    // Without the error flag, malformed bytes become U+FFFD here, whereas the other direction
    // rejects bad input.
    const int target = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (target == 0)
        return {};
    std::wstring wide(std::size_t(target), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), target);
    return wide;
}

std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t* commandLine)
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    // Entry 0 is the program's name. The array and its strings are one block, so one LocalFree
    // releases them.
    for (int i = 1; i < count; ++i)
        utf8.push_back(Utf16ToUtf8(arguments[i]));
    ::LocalFree(arguments);
    return utf8;
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    return CommandLineArgumentsUtf8(::GetCommandLineW());
}

} // namespace orvik::winhost
