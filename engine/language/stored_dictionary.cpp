#include "engine/language/stored_dictionary.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/language/mapped_file.h"

namespace clf {

namespace {

constexpr char stamp_magic[4] = {'Q', 'L', 'D', 'S'};
constexpr std::size_t stamp_size = 32;

void put_le(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::vector<std::uint8_t> stamp_bytes(const dictionary_stamp& stamp)
{
    std::vector<std::uint8_t> out(stamp_size);
    std::memcpy(out.data(), stamp_magic, 4);
    put_le(&out[4], 1, 4);
    put_le(&out[8], stamp.text_size, 8);
    put_le(&out[16], stamp.text_hash, 8);
    put_le(&out[24], stamp.mode, 4);
    put_le(&out[28], stamp.table_flags, 4);
    return out;
}

} // namespace

dictionary_stamp stamp_of(std::string_view text, std::int32_t mode, std::uint32_t table_flags)
{
    // Eight bytes a step, each folded in by a multiply and a rotation: any edit of the text
    // changes the hash, far faster than parsing it.
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    std::size_t k = 0;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ (word * 0xBF58476D1CE4E5B9ull)) * 0x94D049BB133111EBull;
        hash ^= hash >> 31;
    };
    for (; k + 8 <= text.size(); k += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + k, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    if (k < text.size()) // an empty mapped text has no data pointer at all
        std::memcpy(&tail, text.data() + k, text.size() - k);
    mix(tail);
    return {text.size(), hash, static_cast<std::uint32_t>(mode), table_flags};
}

std::string stored_dictionary_path(const std::string& text_path)
{
    return text_path + ".qldict";
}

std::optional<multidictionary> read_stored_dictionary(const std::string& path, const dictionary_stamp& stamp)
{
    const auto file = mapped_file::open(path);
    if (!file)
        return std::nullopt;
    const auto bytes = file->bytes();
    if (bytes.size() < stamp_size || std::memcmp(bytes.data(), stamp_bytes(stamp).data(), stamp_size) != 0)
        return std::nullopt;
    const auto block = bytes.subspan(stamp_size);
    // No text parses into a block many times its own size: a larger one is not read at all.
    if (block.size() > 64 * stamp.text_size + (1u << 20))
        throw damaged_dictionary("The stored dictionary " + path + " is larger than its text could give.");
    std::optional<multidictionary> dictionary;
    try {
        dictionary = multidictionary::from_bytes(file, block);
    } catch (const damaged_dictionary& e) {
        throw damaged_dictionary(path + ": " + e.what());
    }
    // A block names each field text once, so a small one can spell out gigabytes: its entries
    // may hold no more than the text they were parsed from could (a Chinese row is stored under
    // two keys; lower-casing may lengthen a letter).
    if (dictionary->spelled_size() > 4 * stamp.text_size + (1u << 20))
        throw damaged_dictionary("The stored dictionary " + path + " holds more than its text could give.");
    return dictionary;
}

bool write_stored_dictionary(const std::string& path, const dictionary_stamp& stamp, const multidictionary& dictionary)
{
    std::error_code error;
    const std::string temporary = path + ".part" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const auto head = stamp_bytes(stamp);
        const auto block = dictionary.bytes();
        if (!out || !out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()))
            || !out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()))
            || !out.flush()) {
            out.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (!error)
        return true;
    std::filesystem::remove(temporary, error);
    return false;
}

} // namespace clf
