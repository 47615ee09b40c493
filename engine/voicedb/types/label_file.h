#pragma once
// Label files in binary form (magic 0xFCFC) and tab-separated text form. One object per read or
// write, used by one thread.

#include "engine/standard/types/label_list.h"

#include <string>

namespace qlx {

class label_file {
public:
    virtual bool read(label_list& list, const void* data, int size) = 0;
    // Replaces buffer with the serialised list.
    virtual bool write(const label_list& list) = 0;

    std::string buffer;

protected:
    ~label_file() = default;
};

class label_binary final : public label_file {
public:
    // Replaces the list's entries; false for a wrong header (list untouched) or a cut entry
    // (the entries before it stay).
    bool read(label_list& list, const void* data, int size) override;
    // Names are cut to the 65535 bytes the length field holds.
    bool write(const label_list& list) override;
};

class label_text final : public label_file {
public:
    // Appends the entries of every line with at least two columns; never fails.
    bool read(label_list& list, const void* data, int size) override;
    bool write(const label_list& list) override;
};

} // namespace qlx
