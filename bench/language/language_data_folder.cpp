/*
 * Climbs from the running executable's folder towards the root until one level has the file.
 */
#include "bench/language/language_data_folder.h"

namespace bench_language {

std::filesystem::path data_folder(const std::string& file)
{
    std::error_code error;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / "clf-data" / file))
            return folder / "clf-data";
        // The root is its own parent, so without this the loop would never end.
        if (folder == folder.root_path())
            break;
    }
    return {};
}

} // namespace bench_language
