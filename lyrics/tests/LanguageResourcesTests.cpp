/*
 * Checks that language data is looked up in whichever folder was set last, and that an incomplete
 * folder disables only the languages lacking their files. Registration is shared by the whole
 * process, so the fixture points it at a scratch folder and restores the studio's folder
 * afterwards. One test looks at the registered paths without needing the files, the other builds
 * phonemizers from a folder with English data only.
 */
#include "engine/language/resource.h"
#include "lyrics/LanguageResources.h"
#include "lyrics/LyricsFolders.h"
#include "lyrics/tests/LyricsTestData.h"

#include <gtest/gtest.h>

namespace
{
const char* const registeredNames[] = {
    "cmudict", "english-arpabet-phonemes", "english-arpabet-jsm", "japanese-romaji-phonemes", "japanese-romaji-dict",
    "japanese-romaji-jsm", "japanese-kanji-jsm", "japanese-tokenizer", "japanese-hira2romaji-dict",
    "japanese-kata2romaji-dict", "japanese-sute2romaji-dict", "cedict", "mandarin-xsampa-phonemes", "mandarin-xsampa-dict",
    "mandarin-xsampa-jsm", "mandarin-pinyin-c-phonemes", "mandarin-pinyin-c-dict", "mandarin-pinyin-c-jsm",
    "cedict-canto", "cantonese-xsampa-phonemes", "cantonese-xsampa-dict", "cantonese-xsampa-jsm"
};

// A registered resource may be derived from another one, so this follows source() until it meets a
// file. A chain that ends without one gives null, since a dynamic_cast of null is null.
const clf::file_resource* fileOf (const clf::resource* resource)
{
    while (resource != nullptr && dynamic_cast<const clf::file_resource*> (resource) == nullptr)
        resource = resource->source();
    return dynamic_cast<const clf::file_resource*> (resource);
}

// Registers from another folder for one test and puts the studio's data back afterwards.
struct LanguageDataElsewhere : ::testing::Test
{
    // Without this, tests that run later in the same process would look for their data in the
    // scratch folder.
    void TearDown() override { setLanguageDataFolder (LyricsFolders::getClfDataFolder().getFullPathName()); }
    lyrics_test::ScratchFolder scratch;
};
} // namespace

TEST_F (LanguageDataElsewhere, EveryDataFileIsRegisteredFromTheFolderSetLast)
{
    // Creating the instance registers the default folder. If that happened later, it could replace
    // the folder this test sets.
    LanguageManager::getInstance(); // the default registration comes first
    EXPECT_TRUE (getLanguageDataFolder().endsWith ("clf-data"));

    setLanguageDataFolder ("/nowhere");
    // Setting the folder again must replace the earlier paths. "/nowhere" raises no error, since
    // registering does not open the files.
    setLanguageDataFolder (scratch.folder.getFullPathName());
    for (auto* name : registeredNames)
    {
        const auto found = clf::resource::find (name, false);
        ASSERT_NE (found, nullptr) << name;
        const auto* file = fileOf (found.get());
        ASSERT_NE (file, nullptr) << name;
        EXPECT_EQ (file->name(), name);
        // The added slash keeps a neighbouring folder whose name merely begins the same from
        // matching.
        EXPECT_TRUE (juce::String (file->path()).startsWith (scratch.folder.getFullPathName() + "/")) << file->path();
    }
}

// A missing file shows only when an environment needs it: the others still make phonemizers.
TEST_F (LanguageDataElsewhere, AMissingFileFailsOnlyTheLanguagesThatNeedIt)
{
    // These two small files are enough for English. The scratch folder holds nothing for Japanese,
    // so that phonemizer has to fail further down.
    scratch.folder.getChildFile ("english-arpabet-phones.txt").replaceWithText ("hh aspirate\nah vowel\nl liquid\now diphthong\n");
    scratch.folder.getChildFile ("cmudict-07b.txt").replaceWithText ("hello  hh ah0 l ow1\n");
    setLanguageDataFolder (scratch.folder.getFullPathName());

    const Phonemizer english ({ "english", "arpabet", false });
    ASSERT_TRUE (english.isValid());
    juce::StringArray lyrics ("hello");
    const auto words = english.convert (lyrics);
    ASSERT_EQ (words.size(), 1);
    // The dictionary line has "ah0", an unstressed vowel, and it comes out as "ax".
    EXPECT_TRUE (lyrics_test::describe (words[0]).startsWith (":0:hh ax")) << lyrics_test::describe (words[0]);

    EXPECT_FALSE (Phonemizer ({ "japanese", "romaji", false }).isValid());
}
