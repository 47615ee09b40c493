/*
 * Writes two floats and two stray bytes to a temporary file, then checks both readers on it, and
 * on the missing file.
 */
#include "engine/synth/types/engine_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qlx {
namespace {

TEST(EngineFiles, FloatFilesDropTrailingBytesAndMissingFilesReadEmpty)
{
    const auto path = std::filesystem::temp_directory_path() / "engine_files_tests_floats.bin";
    {
        const float values[] = {1.5f, -2.0f};
        // The inner block closes the stream, so the bytes are on file before the readers open it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values), sizeof values);
        out.write("xy", 2);
    }
    EXPECT_EQ(read_float_file(path.string()), (std::vector<float> {1.5f, -2.0f}));
    EXPECT_EQ(read_file(path.string()).size(), 10u);
    std::filesystem::remove(path);
    EXPECT_TRUE(read_file(path.string()).empty());
    EXPECT_TRUE(read_float_file(path.string()).empty());
}

} // namespace
} // namespace qlx
