// Checks every stored dictionary of a language data folder against the studio's parse of its text.
// Usage: clf_check_stored_dictionaries <language-data folder>
#include <filesystem>
#include <iostream>

#include "engine/language/language_data.h"
#include "tools/dictionary_writer/stored_form_check.h"

// The exit status carries the result for scripts: 0 when no check failed, 1 when at least one did,
// 2 for a wrong argument count.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: clf_check_stored_dictionaries <language-data folder>\n";
        return 2;
    }
    int passed = 0, failed = 0;
    for (const auto& file : clf::dictionary_files()) {
        const auto path = (std::filesystem::path(argv[1]) / file.file).string();
        // An absent text counts neither as passed nor as failed, so a folder without dictionaries
        // ends with status 0.
        if (!std::filesystem::exists(path)) {
            std::cout << file.file << ": absent\n";
            continue;
        }
        const auto difference = dictionary_writer::stored_form_difference(path, file.mode, file.table_flags);
        std::cout << file.file << ": " << (difference.empty() ? "same lookups and bytes" : difference) << "\n";
        // The conditional yields the counter itself, not a copy, so the increment lands on it.
        ++(difference.empty() ? passed : failed);
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
