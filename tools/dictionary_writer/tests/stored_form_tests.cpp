/*
 * Holds the script that writes stored dictionaries to the engine's own parser. Small texts go to a
 * scratch folder, the script is run on them through the shell, and stored_form_difference must
 * then return an empty string. Further tests expect a difference when a form is missing or
 * outdated, and run the same check over the installed language data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/language/language_data.h"
#include "engine/language/stored_dictionary.h"
#include "engine/language/table_resources.h"
#include "tools/dictionary_writer/stored_form_check.h"

namespace {

// Owns a folder for the length of one test. The process id and the test name in its path keep
// parallel runs and different tests apart. The initialiser of `folder` runs before the constructor
// body, so the path is ready when the directory is created.
struct scratch {
    scratch()
    {
        std::filesystem::create_directories(folder);
    }
    ~scratch()
    {
        // With an error code, a failed removal is dropped instead of thrown from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
                                         / ("ql-dictionary-writer-" + std::to_string(::getpid()) + "-"
                                            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Runs the data tools' writer on the text file, as the converters of set-up do.
bool write_with_data_tool(const std::filesystem::path& text, std::int32_t mode, std::uint32_t flags)
{
    // The macro must expand to a string literal, since it is joined with the literals around it.
    // The single quotes keep a path with blanks one shell word.
    const std::string command = "node '" QL_DICTIONARY_WRITER "' '" + text.string() + "' " + std::to_string(mode) + " "
                                + std::to_string(flags);
    // A shell that cannot find node also returns a nonzero status, so that counts as failure too.
    return std::system(command.c_str()) == 0;
}

TEST(DataToolStoredForm, GivesTheLookupsAndBytesOfTheStudiosParse)
{
    const struct {
        const char* name;
        std::int32_t mode;
        std::uint32_t flags;
        std::string text;
    } cases[] = {
        {"pronouncing dictionary: comments, variants, double blanks", clf::multidict_cmudict, 0x12,
         ";;; comment\nWORD  W ER1 D\nWORD(1)  W ER0 D\nA  AH0\nB(2)X  B IY1\n(1)  X\nopen(  OW1\n"},
        {"line ends and empty lines", clf::multidict_cmudict, 0x12, "A  AH0\r\n\r\nB  B IY1\r\n\n\r\n\n"},
        {"no last line end, upper case beyond ASCII kept", clf::multidict_cmudict, 0x12, "\xC3\x89T\xC3\x89  EY1\nZ  Z IY1"},
        {"empty fields kept without the skip flag", clf::multidict_plain, 0x02, "ABC  ah0 b\nabc y\n\nx\n"},
        {"Chinese words: brackets, equal and different spellings", clf::multidict_cedict, 0x02,
         "\xE9\xA6\xAC \xE9\xA9\xAC [ma3]\n\xE5\xA5\xBD \xE5\xA5\xBD [hao3]\n# comment\nA B\nA B [x y]\nC C [ ]\n"},
        // U+1F3B5 sorts before U+FF01 by UTF-16 units but after it by bytes, as the studio sorts.
        {"keys sorted by their bytes", clf::multidict_plain, 0x02,
         "\xF0\x9F\x8E\xB5 note\n\xEF\xBC\x81 bang\nz last\n\xEF\xBD\x81 a\n"},
        {"one string an entry", clf::multidict_single, 0x04, "/ comment\nkey\t[value]\nalone\n"},
        {"comma table", clf::multidict_plain, 0x01, "k,a,b\nk,c\n"},
        {"empty text", clf::multidict_plain, 0x02, ""},
        {"no separator flag", clf::multidict_plain, 0x10, "a b\n"},
    };
    // One folder serves the whole loop; each case overwrites the text and the stored form of the
    // case before.
    const scratch data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = data.folder / "dict.txt";
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the tool reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        // ASSERT ends the test if the tool fails, as the comparison would have nothing to read; a
        // mere difference is recorded and the next case still runs.
        ASSERT_TRUE(write_with_data_tool(path, c.mode, c.flags));
        EXPECT_EQ(dictionary_writer::stored_form_difference(path.string(), c.mode, c.flags), "");
    }
}

TEST(DataToolStoredForm, AStaleOrMissingFormIsReported)
{
    const scratch data;
    const auto path = data.folder / "dict.txt";
    // The three expectations depend on this order: no text yet, then a text without a stored form,
    // then a stored form older than its text.
    EXPECT_NE(dictionary_writer::stored_form_difference(path.string(), clf::multidict_plain, 0x02), "") << "no text";
    std::ofstream(path, std::ios::binary) << "a x\n";
    EXPECT_NE(dictionary_writer::stored_form_difference(path.string(), clf::multidict_plain, 0x02), "") << "no stored form";
    ASSERT_TRUE(write_with_data_tool(path, clf::multidict_plain, 0x02));
    // Appending changes the text but not the stored form, so the stamp computed from the text no
    // longer matches.
    std::ofstream(path, std::ios::binary | std::ios::app) << "b y\n";
    EXPECT_NE(dictionary_writer::stored_form_difference(path.string(), clf::multidict_plain, 0x02), "") << "text edited since";
}

// The stored forms set-up wrote into the language data: each whole dictionary looks up the same
// as the studio's parse of its text. (A stored form whose stamp missed its text would have been
// replaced by the studio's own; the cases above hold the tool to its stamps.)
TEST(DataToolStoredForm, EveryDictionaryOfTheLanguageDataLooksUpTheSame)
{
    // Tells a run that found no dictionaries from one where all matched; the former is reported as
    // skipped.
    int checked = 0;
    for (const auto& file : clf::dictionary_files()) {
        const std::filesystem::path text = std::filesystem::path(QL_LANGUAGE_DATA) / file.file;
        if (!std::filesystem::exists(text))
            continue;
        SCOPED_TRACE(file.file);
        EXPECT_EQ(dictionary_writer::stored_form_difference(text.string(), file.mode, file.table_flags), "");
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no language data in " << QL_LANGUAGE_DATA << " (scripts/setup writes it)";
}

} // namespace
