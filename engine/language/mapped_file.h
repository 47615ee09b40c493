#pragma once
// A file's bytes mapped read-only into memory. A dictionary of megabytes read into fresh memory
// costs a page fault and a copy for every page; mapped, its pages come straight from the page
// cache. Where a file cannot be mapped it is read instead. The data writers replace files by
// renaming a new one over them, so a mapped file keeps its bytes while it is read.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace clf {

class mapped_file {
public:
    // The file's bytes; null when it cannot be opened or read.
    static std::shared_ptr<const mapped_file> open(const std::string& path);

    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;
    ~mapped_file();

    std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

private:
    mapped_file() = default;

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
    std::unique_ptr<std::uint8_t[]> m_read;
};

} // namespace clf
