#pragma once
// The "clf-data" folder of the benchmarks, searched upward from the executable as the studio does.

#include <filesystem>
#include <string>

namespace bench_language {

// The first "clf-data" folder above the executable that holds `file`; empty when there is none.
std::filesystem::path data_folder(const std::string& file);

} // namespace bench_language
