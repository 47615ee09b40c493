/*
 * Checks resources that are built in layers, such as a file read into a string, parsed into a
 * table and turned into a dictionary, and the registry that finds them by name. Loading the outer
 * layer pulls data through its sources, which then give up what can be rebuilt; releasing the
 * chain makes the next load start again. The registry and the resource directory are shared by the
 * whole process, so registry tests use unique names and the directory test clears its setting at
 * the end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/language/resource.h"
#include "engine/language/table_resources.h"
#include "engine/language/tests/test_files.h"

namespace {

using clf::resource;
using clf_test::scratch_folder;
using clf_test::unique_name;

std::unique_ptr<clf::table_resource> table_over_file(const std::string& name, const std::string& path, std::uint32_t flags)
{
    return std::make_unique<clf::table_resource>(std::make_unique<clf::file_resource>(name, path), flags);
}

TEST(ResourceDirectory, ComesFromTheVariablesWithTheLaterOneWinning)
{
    struct Case {
        const char* clf_dir;
        const char* clfpp_dir;
        std::string folder;
    };
    // The second variable wins when both are set, a missing final slash is added, and an unset or
    // empty variable gives an empty folder.
    const Case cases[] = {
        {"/data", nullptr, "/data/"},
        {"/data", "/other/", "/other/"},
        {nullptr, "/other", "/other/"},
        {nullptr, nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(resource::directory_from_variables(c.clf_dir, c.clfpp_dir), c.folder);
    }
}

TEST(ResourceDirectory, JoinsRelativeNamesAndKeepsAbsoluteOnes)
{
    const scratch_folder data;
    const std::string absolute = data.write("x.txt", "hello");
    resource::set_directory(data.folder().string());
    const clf::file_resource relative_file("x", "x.txt");
    const clf::file_resource absolute_file("x", absolute);
    // The path is worked out when asked for, not at construction: the same object gives "x.txt"
    // once the directory is cleared below.
    EXPECT_EQ(relative_file.path(), absolute);
    EXPECT_EQ(absolute_file.path(), absolute); // the application registers absolute paths
    clf::string_resource text(std::make_unique<clf::file_resource>("x", absolute));
    EXPECT_TRUE(text.load());
    EXPECT_EQ(*text.text(), "hello");

    // Clears the process-wide directory so that later tests do not resolve relative names against
    // a scratch folder that is deleted when this test ends.
    resource::set_directory("");
    EXPECT_EQ(relative_file.path(), "x.txt");
}

TEST(ResourceRegistry, FindsLoadsAndReplacesByName)
{
    const scratch_folder data;
    const std::string name = unique_name("table");
    EXPECT_EQ(resource::find(name, true), nullptr);

    resource::add(table_over_file(name, data.path("missing.txt"), clf::table_space));
    EXPECT_EQ(resource::find(name, true), nullptr) << "a missing file fails the load";
    // Passing false returns the resource without loading it, so the entry whose load failed is
    // still registered.
    const auto unloaded = resource::find(name, false);
    ASSERT_NE(unloaded, nullptr);
    EXPECT_FALSE(unloaded->is_loaded());

    resource::add(std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>(name, "a b\n"), clf::table_space));
    const auto replacement = resource::find(name, true);
    ASSERT_NE(replacement, nullptr);
    // Holding the old pointer keeps that object alive, so the new one cannot happen to reuse its
    // address and confuse the comparison.
    EXPECT_NE(replacement, unloaded);
    EXPECT_EQ(*dynamic_cast<clf::table_resource&>(*replacement).rows(), (clf::text_table{{"a", "b"}}));
}

TEST(ResourceRegistry, AReplacedResourceLivesOnForItsHolder)
{
    const std::string name = unique_name("words");
    resource::add(std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>(name, "old\n")));
    const auto held = resource::find(name, true);
    resource::add(std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>(name, "new\n")));
    // The holder still reads the resource it found, not freed memory.
    EXPECT_EQ(*dynamic_cast<clf::table_resource&>(*held).rows(), (clf::text_table{{"old"}}));
}

TEST(ResourceLoad, LayersDropTheirDataOnceTheOuterLayerIsBuilt)
{
    const scratch_folder data;
    const std::string path = data.write("t.txt", "a,b\n");
    clf::table_resource table(std::make_unique<clf::file_resource>("t", path));
    ASSERT_TRUE(table.load());
    auto* text = dynamic_cast<clf::string_resource*>(table.source());
    ASSERT_NE(text, nullptr) << "the file source is wrapped in a string resource";
    EXPECT_FALSE(text->is_loaded());
    EXPECT_EQ(text->text(), nullptr);
    EXPECT_EQ(*table.rows(), (clf::text_table{{"a", "b"}}));

    // Loaded data is not read again; a release makes the next load read the file anew.
    data.write("t.txt", "c\n");
    EXPECT_TRUE(table.load());
    EXPECT_EQ(*table.rows(), (clf::text_table{{"a", "b"}}));
    // Without this release load() would return true with the old rows, as it did just above.
    resource::release_chain(&table, true);
    EXPECT_FALSE(table.is_loaded());
    ASSERT_TRUE(table.load());
    EXPECT_EQ(*table.rows(), (clf::text_table{{"c"}}));
}

TEST(ResourceLoad, StringReadsItsFileOnce)
{
    const scratch_folder data;
    const std::string path = data.write("s.txt", "text");
    clf::string_resource text(std::make_unique<clf::file_resource>("s", path));
    ASSERT_TRUE(text.load());
    // With the file gone, a second load can succeed only from the text already held.
    std::filesystem::remove(path);
    EXPECT_TRUE(text.load());
    EXPECT_EQ(*text.text(), "text");
}

TEST(ResourceLoad, BinaryOfAnEmptyFileHasNoBytes)
{
    const scratch_folder data;
    clf::binary_resource bytes(std::make_unique<clf::file_resource>("b", data.write("empty.bin", "")));
    ASSERT_TRUE(bytes.load());
    EXPECT_TRUE(bytes.bytes()->empty());
}

TEST(ResourceLoad, WrongSourceKindIsACastError)
{
    clf::string_resource text(std::make_unique<clf::binary_resource>("b", std::vector<std::uint8_t>{1, 2}));
    // A string resource cannot take raw bytes as its source; the mismatch throws instead of
    // returning false.
    EXPECT_THROW(text.load(), resource::cast_error);
    EXPECT_FALSE(text.is_loaded());
    EXPECT_STREQ(resource::cast_error().what(), "Cannot convert the resource to/from the desired type.");
}

TEST(ResourceRelease, KeepsDataWithoutSourceAndDropsRebuildableData)
{
    // A plain resource has no source to rebuild from, so the release leaves it loaded.
    resource base;
    ASSERT_TRUE(base.load());
    resource::release_chain(&base, true);
    EXPECT_TRUE(base.is_loaded());

    // The outer string can be copied again from its source, so it is dropped; the inner one has no
    // source and must survive, or the text would be lost.
    clf::string_resource copy(std::make_unique<clf::string_resource>("s", "text"));
    ASSERT_TRUE(copy.load());
    resource::release_chain(&copy, true);
    EXPECT_FALSE(copy.is_loaded());
    EXPECT_EQ(copy.text(), nullptr);
    EXPECT_TRUE(copy.source()->is_loaded()) << "text placed in memory cannot be rebuilt and stays";
}

TEST(ResourceRelease, ReadersKeepTheirSnapshotWhileAnotherThreadReleases)
{
    const std::string name = unique_name("shared");
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += "word" + std::to_string(i) + " w er1 d\n";
    // The source text lives in memory, so the chain can be rebuilt after a release without
    // touching a file.
    resource::add(std::make_unique<clf::multidict_resource>(
        std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>(name, content), 0x12)));

    std::thread releaser([&] {
        for (int i = 0; i < 300; ++i)
            if (const auto found = resource::find(name, false))
                resource::release_chain(found.get(), true);
    });
    std::size_t read = 0;
    for (int i = 0; i < 300; ++i) {
        const auto found = resource::find(name, true);
        ASSERT_NE(found, nullptr);
        // The releaser may drop the data between find and entries(), so null is a normal outcome
        // here; a snapshot once obtained must stay readable while it is in use. The row "word7 w
        // er1 d" adds 3 fields.
        if (const auto entries = dynamic_cast<clf::multidict_resource&>(*found).entries())
            read += entries->first_entry("word7")->size();
    }
    releaser.join();
    // Shows that the loop read real data at least once and did not merely skip null snapshots.
    EXPECT_GT(read, 0u);
}

} // namespace
