/*
 * Gives tests a temporary folder that is deleted with its object, and names that do not collide
 * between tests or between processes running at once.
 */
#include "engine/language/tests/test_files.h"

#include <atomic>
#include <unistd.h>

#include <gtest/gtest.h>

namespace clf_test {

namespace {

std::string counter_suffix()
{
    // The process id separates concurrent runs; the atomic counter separates calls within one,
    // also across threads.
    static std::atomic<int> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

scratch_folder::scratch_folder()
    : m_path(std::filesystem::temp_directory_path() / ("ql-language-" + counter_suffix()))
{
    std::filesystem::create_directories(m_path);
}

scratch_folder::~scratch_folder()
{
    // With an error code passed in, a failed deletion is not thrown, which would end the program
    // from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string scratch_folder::write(const std::string& name, const std::string& content) const
{
    const std::string file = path(name);
    EXPECT_TRUE(strutil::write_file(file, content));
    return file;
}

std::string unique_name(const std::string& base)
{
    // Null when no test is running.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return base + "@" + (test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "") + "#" + counter_suffix();
}

} // namespace clf_test
