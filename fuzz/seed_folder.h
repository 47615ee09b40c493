#pragma once
// The one argument of a seed-corpus maker: the folder to write the seeds into, created when
// missing. Null (after printing the usage) when the argument is not given.
#include <cstdio>
#include <filesystem>
#include <optional>

inline std::optional<std::filesystem::path> seed_folder(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return std::nullopt;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    return folder;
}
