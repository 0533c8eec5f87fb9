#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik::winhost {

// UTF-8 of at most the first 32,767 units of `text`; empty for no text and for text
// that is not valid UTF-16 (an unpaired surrogate).
std::string Utf16ToUtf8(const wchar_t* text);
std::wstring Utf8ToUtf16(std::string_view text);

// The arguments of `commandLine` split by the shell's rules, less the program's own
// name, each as UTF-8; an argument that does not convert keeps its place, empty.
std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t* commandLine);
// The same for the process's own command line.
std::vector<std::string> CommandLineArgumentsUtf8();

} // namespace orvik::winhost
