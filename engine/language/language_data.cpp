/*
 * Describes the language data files in one constant table and builds a stack of resources for
 * each. register_language_data() walks the table, lets layered() wrap a file resource in the
 * layers its kind asks for, and hands the outermost layer to resource::add(). dictionary_files()
 * filters the same table, so a dictionary is listed with the very flags and mode it is registered
 * with.
 */
#include "engine/language/language_data.h"

#include <filesystem>
#include <memory>

#include "engine/language/jsm_resource.h"
#include "engine/language/table_resources.h"

namespace clf {

namespace {

// Selects the stack that layered() builds; a new kind needs a case there as well.
enum class layers { table, dictionary, multidictionary, model, values };

// One row of the table. table_flags reaches the table layer of the three text kinds, and mode
// reaches only a multidictionary; rows of other kinds leave the unused fields at 0.
struct data_file {
    const char* name;
    const char* file;
    layers kind;
    std::uint32_t table_flags;
    std::int32_t mode;
};

constexpr std::uint32_t space_skip_empty = table_space | table_skip_empty;

// A row added here is registered without further code, and a multidictionary row also appears in
// dictionary_files(). The kind decides the parser, not the name: cantonese-xsampa-jsm is a text
// table with table_tab, while the other jsm rows are binary models.
constexpr data_file data_files[] = {
    {"cmudict", "cmudict-07b.txt", layers::multidictionary, space_skip_empty, multidict_cmudict},
    {"english-arpabet-phonemes", "english-arpabet-phones.txt", layers::table, table_space, 0},
    {"english-arpabet-jsm", "english-arpabet-jsm.data", layers::model, 0, 0},
    {"japanese-romaji-phonemes", "japanese-romaji-phones.txt", layers::table, table_space, 0},
    {"japanese-romaji-dict", "japanese-romaji-dict.txt", layers::multidictionary, table_space, multidict_plain},
    {"japanese-romaji-jsm", "japanese-romaji-jsm.data", layers::model, 0, 0},
    {"japanese-kanji-jsm", "japanese-kanji-jsm.data", layers::model, 0, 0},
    {"japanese-tokenizer", "japanese-tokenizer.data", layers::values, 0, 0},
    {"japanese-hira2romaji-dict", "japanese-hira2romaji-dict.txt", layers::dictionary, table_space, 0},
    {"japanese-kata2romaji-dict", "japanese-kata2romaji-dict.txt", layers::dictionary, table_space, 0},
    {"japanese-sute2romaji-dict", "japanese-sute2romaji-dict.txt", layers::dictionary, table_space, 0},
    {"cedict", "cedict.txt", layers::multidictionary, table_space, multidict_cedict},
    {"mandarin-xsampa-phonemes", "mandarin-xsampa-phones.txt", layers::table, table_space, 0},
    {"mandarin-xsampa-dict", "mandarin-xsampa-dict.txt", layers::multidictionary, table_space, multidict_plain},
    {"mandarin-xsampa-jsm", "mandarin-xsampa-jsm.data", layers::model, 0, 0},
    {"mandarin-pinyin-c-phonemes", "mandarin-pinyin-c-phones.txt", layers::table, table_space, 0},
    {"mandarin-pinyin-c-dict", "mandarin-pinyin-c-dict.txt", layers::multidictionary, table_space, multidict_plain},
    {"mandarin-pinyin-c-jsm", "mandarin-pinyin-c-jsm.data", layers::model, 0, 0},
    {"cedict-canto", "cedict-canto.txt", layers::multidictionary, table_space, multidict_cedict},
    {"cantonese-xsampa-phonemes", "cantonese-xsampa-phones.txt", layers::table, table_space, 0},
    {"cantonese-xsampa-dict", "cantonese-xsampa-dict.txt", layers::multidictionary, table_space, multidict_plain},
    {"cantonese-xsampa-jsm", "cantonese-xsampa-jsm.txt", layers::table, table_tab, 0},
};

// Builds from the inside out, each layer taking ownership of the one beneath, so the returned
// pointer owns the whole stack. A dictionary, for example, becomes a dict_resource over a
// table_resource over a file_resource.
std::unique_ptr<resource> layered(const data_file& file, const std::string& path)
{
    // Only this bottom layer is given the name and the path; the wrappers are constructed without
    // them.
    auto bottom = std::make_unique<file_resource>(file.name, path);
    switch (file.kind) {
    case layers::table:
        return std::make_unique<table_resource>(std::move(bottom), file.table_flags);
    case layers::dictionary:
        return std::make_unique<dict_resource>(std::make_unique<table_resource>(std::move(bottom), file.table_flags));
    case layers::multidictionary:
        return std::make_unique<multidict_resource>(std::make_unique<table_resource>(std::move(bottom), file.table_flags), file.mode);
    case layers::model:
        return std::make_unique<jsm_resource>(std::make_unique<binary_resource>(std::move(bottom)));
    case layers::values:
        return std::make_unique<float_resource>(std::make_unique<binary_resource>(std::move(bottom)));
    }
    // Reached only by a kind without a case above.
    return nullptr;
}

} // namespace

void register_language_data(const std::string& folder)
{
    // The folder is joined to each file name here, so "clf-data" gives "clf-data/cedict.txt";
    // nothing at this point checks that the file exists.
    for (const auto& file : data_files)
        resource::add(layered(file, (std::filesystem::path(folder) / file.file).string()));
}

std::vector<dictionary_file> dictionary_files()
{
    std::vector<dictionary_file> files;
    // The entries carry the bare file name without a folder, in the order of the table.
    for (const auto& file : data_files)
        if (file.kind == layers::multidictionary)
            files.push_back({file.file, file.mode, file.table_flags});
    return files;
}

} // namespace clf
