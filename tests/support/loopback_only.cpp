#include "support/loopback_only.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace orvik::testing {

void stayOnLoopback(int argc, char** argv)
{
    // The script sets this inside its namespace, and also where it could make none,
    // so a program it started never starts it again.
    if (std::getenv("ORVIK_LOOPBACK_ONLY"))
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return;
    }
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    self[length] = '\0';
    std::vector<std::string> words{"bash", ORVIK_LOOPBACK_SCRIPT, self};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    ::execvp("bash", arguments.data());
    std::fprintf(stderr, "The tests could not be started inside %s; running them as they are\n", ORVIK_LOOPBACK_SCRIPT);
}

} // namespace orvik::testing
