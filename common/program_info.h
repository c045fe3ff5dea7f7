#pragma once

// What every Zelmora program answers to "--help" and "--version". Asked
// before the program builds its Qt application object: the client's needs
// a display, and a package build runs help2man without one.
//
// The version name and code come from the build settings
// ZELMORA_VERSION_NAME and ZELMORA_VERSION_CODE (see common/CMakeLists.txt).

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#ifndef ZELMORA_PROGRAM_VERSION_NAME
#error "link the program against zelmora_common"
#endif

namespace program_info {

inline constexpr const char *VERSION_NAME = ZELMORA_PROGRAM_VERSION_NAME;
inline constexpr int VERSION_CODE = ZELMORA_PROGRAM_VERSION_CODE;

// "<program> <version name> (version code N)": help2man reads the name
// and version from the first two words.
inline void print_version(const char *program)
{
    std::printf("%s %s (version code %d)\n", program, VERSION_NAME, VERSION_CODE);
}

// Answers "--help" / "-h" or "--version" when it is the first argument:
// prints to standard output and gives the exit code (0). nullopt for any
// other command line, which the program then reads as usual.
inline std::optional<int> answer(int argc, char **argv, const char *program, std::string_view help)
{
    if (argc < 2 || argv[1] == nullptr)
        return std::nullopt;
    const std::string_view first(argv[1]);
    if (first == "--version") {
        print_version(program);
        return 0;
    }
    if (first == "--help" || first == "-h") {
        std::fwrite(help.data(), 1, help.size(), stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace program_info
