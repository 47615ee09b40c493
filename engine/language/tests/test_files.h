#pragma once
// A scratch folder per test for language-data fixtures, removed again afterwards.

#include <filesystem>
#include <string>

#include "engine/language/strutil.h"

namespace clf_test {

class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    // Writes `content` to `name` inside the folder and returns the file's absolute path.
    std::string write(const std::string& name, const std::string& content) const;
    std::string path(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& folder() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Makes a registry name unique to the running test, so tests never see each other's resources.
std::string unique_name(const std::string& base);

} // namespace clf_test
