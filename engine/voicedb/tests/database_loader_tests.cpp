/*
 * Opens voices written in memory and checks what the loader and its block readers give back:
 * configuration, labels, floats, frame tables and thumbnails. Damage goes into the voice
 * description first, because open_standard turns it into container bytes and the loader reads just
 * those. Bad input is expected to show as an empty result, a null pointer or a problem text, not
 * as an exception.
 */
#include "engine/voicedb/tests/voice_fixtures.h"

#include "engine/voicedb/entry_names.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/scramble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qlx {
namespace {

using namespace qlx::testing;

// One sub-database of two items, each with four labels, three stored thumbnail frames and tables
// of ten frames. The counts expected in the tests below follow from these arguments.
synthvoice::standard_voice small_voice()
{
    return synthvoice::make_standard_voice(1, 2, 4, 3, 10);
}

TEST(DatabaseLoader, ASyntheticVoiceOpensAndIsValid)
{
    auto loader = open_standard(small_voice());
    EXPECT_TRUE(loader->is_valid()) << loader->problem();
    EXPECT_EQ(loader->config.m_acoustic_kind, "acou");
    EXPECT_EQ(loader->config.m_sub_database_names, (std::vector<std::string> {"sub0"}));
    EXPECT_EQ(loader->read_floats(loader->entry_name("ude", "weights")), (std::vector<float> {0.5f, 1.5f, -2.0f}));
    EXPECT_EQ(loader->load_sub_config("sub0").m_items, (std::vector<std::string> {"item0", "item1"}));
    // An unknown sub-database reads as an empty configuration, so a caller has to look at m_items
    // to notice that nothing was found.
    EXPECT_TRUE(loader->load_sub_config("absent").m_items.empty());
    auto labels = loader->load_txt_labels("sub0", "item1");
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->size(), 4);
    EXPECT_FALSE(loader->load_txtp_labels("sub0", "absent"));
    EXPECT_FALSE(loader->load_labels(loader->entry_name("ude", "weights"))) << "not label bytes";
}

TEST(DatabaseLoader, EveryValidityFieldIsRequiredAndExplained)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the generic ones
        // are instantiated for standard_voice.
        void (*damage)(synthvoice::standard_voice&);
        const char* problem;
    };
    // Infinity and NaN have cases of their own because a bare "<= 0" test lets both through:
    // infinity is positive and every ordered comparison with NaN is false.
    const Case cases[] = {
        {"ratio period", [](auto& v) { v.config.m_settings.ratio_period = 0; }, "ratio period"},
        {"infinite ratio period", [](auto& v) { v.config.m_settings.ratio_period = INFINITY; }, "ratio period"},
        {"vocoder kind", [](auto& v) { v.config.m_vocoder_kind.clear(); }, "vocoder data kind"},
        {"acoustic kind", [](auto& v) { v.config.m_acoustic_kind.clear(); }, "acoustic data kind"},
        {"acoustic period", [](auto& v) { v.config.m_acoustic.frame_period = 0; }, "acoustic frame period"},
        {"NaN acoustic period", [](auto& v) { v.config.m_acoustic.frame_period = NAN; }, "acoustic frame period"},
        {"dimension", [](auto& v) { v.config.m_acoustic.dimension = 0; }, "dimension"},
        {"no master", [](auto& v) { v.write_master = false; }, "no master configuration"},
        {"damaged master", [](auto& v) {
             // "\x91" is the compact name of the master configuration. Cutting three bytes off the
             // end leaves an entry that is present but truncated, which must be told apart from
             // the missing one in the case above.
             std::string bytes = synthvoice::config_bytes(v.config);
             v.raw_entries["\x91"] = bytes.substr(0, bytes.size() - 3);
         }, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh voice per case keeps one case's damage out of the next.
        auto voice = small_voice();
        c.damage(voice);
        auto loader = open_standard(voice);
        EXPECT_FALSE(loader->is_valid());
        EXPECT_NE(loader->problem().find(c.problem), std::string::npos) << loader->problem();
    }
}

TEST(DatabaseLoader, ADamagedConfigurationIsNotLeftHalfApplied)
{
    auto voice = small_voice();
    auto items = voice.config.to_items();
    // The unknown key sits in the last item, so the items before it are all readable. Language and
    // acoustic kind can then only be empty if the loader drops what it had already taken in.
    items.back().key = scramble_name("no-such-key");
    config_binary writer;
    writer.write(items);
    voice.raw_entries["\x91"] = writer.buffer;
    auto loader = open_standard(voice);
    EXPECT_FALSE(loader->is_valid());
    EXPECT_NE(loader->problem().find("damaged"), std::string::npos);
    EXPECT_EQ(loader->config.m_language, "") << "items before the refused one are not kept";
    EXPECT_EQ(loader->config.m_acoustic_kind, "");
}

TEST(DatabaseLoader, StreamsThatAreNoContainerGiveAnInvalidLoaderThatReadsNothing)
{
    // Construction itself must survive bytes that are no container; the failure is reported
    // through is_valid() and problem().
    database_loader_nofs loader(stream_of("this is not a voice container at all"), 1);
    EXPECT_FALSE(loader.is_valid());
    EXPECT_NE(loader.problem().find("not a voice container"), std::string::npos);
    EXPECT_EQ(loader.read_entry("\x91"), "");
    EXPECT_FALSE(loader.load_labels("anything"));
    // The stream can still be taken back although no container could be opened on it.
    EXPECT_TRUE(loader.release_stream());
}

TEST(DatabaseLoader, ReleasingTheStreamEndsEveryLookup)
{
    auto loader = open_standard(small_voice());
    const std::string name = loader->entry_name("ude", "weights");
    // Reading the entry once beforehand proves that the empty result after the release comes from
    // the missing stream, not from a wrong name.
    EXPECT_FALSE(loader->read_entry(name).empty());
    auto stream = loader->release_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(loader->read_entry(name), "");
}

TEST(DatabaseLoader, FloatEntriesNeedWholeFloats)
{
    auto voice = small_voice();
    voice.raw_entries["eight"] = std::string(8, '\0');
    // Six bytes are one float and a half. The entry is refused whole, so the result is empty and
    // not the one float that would fit.
    voice.raw_entries["six"] = std::string(6, '\0');
    auto loader = open_standard(voice);
    EXPECT_EQ(loader->read_floats("eight").size(), 2u);
    EXPECT_TRUE(loader->read_floats("six").empty());
    EXPECT_TRUE(loader->read_floats("absent").empty());
}

TEST(BlockReaders, LoadWholeTablesRangesAndThumbnails)
{
    auto loader = open_standard(small_voice());
    auto acoustic = loader->make_acoustic_block_loader("sub0", "item0");
    // The frame count stays -1 until the table has been probed; exists() does that below, after
    // which it reads 10.
    EXPECT_EQ(acoustic->frame_count(), -1);
    // The literal is split before "acou" because a hex escape takes in as many hex digits as
    // follow, and 'a' and 'c' are hex digits.
    EXPECT_EQ(acoustic->name, std::string("sub0\x82\xA4\x82item0\x81" "acou"));
    ASSERT_TRUE(acoustic->exists());
    EXPECT_EQ(acoustic->frame_count(), 10);
    EXPECT_EQ(acoustic->frame_period(), 0.005);
    auto whole = acoustic->load();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 10);
    EXPECT_EQ(whole->frame_at(2)->first_size, 4);
    // Nine values are three scalars, the first array of four and a second array of two.
    EXPECT_EQ(whole->frame_at(2)->values.size(), 9u);

    // The range is half open and holds frames 2, 3 and 4. The block still reports the table's ten
    // frames and is addressed by table position; positions outside the range are clamped to it, so
    // 0 gives frame 2 and 9 gives frame 4.
    auto range = acoustic->load_range(2, 5);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->size(), 10);
    EXPECT_EQ(range->frame_at(0)->values, whole->frame_at(2)->values);
    EXPECT_EQ(range->frame_at(9)->values, whole->frame_at(4)->values);
    // A range that reaches past the end is refused, not shortened to frames 8 and 9. An empty
    // range is refused as well.
    EXPECT_FALSE(acoustic->load_range(8, 12)) << "only two frames there";
    EXPECT_FALSE(acoustic->load_range(5, 5));

    vocoder_block_loader vocoder(loader->entry_name("sub0", "item0", "voc"), loader.get());
    // This range is loaded without a call to exists() first, so loading has to do its own probing.
    auto voc = vocoder.load_range(0, 4);
    ASSERT_TRUE(voc);
    EXPECT_FLOAT_EQ(static_cast<float>(vocoder.frame_period()), 0.005f);
    EXPECT_TRUE(voc->frame_at(0)->is_voiced());
    EXPECT_FALSE(voc->frame_at(3)->is_voiced());
    EXPECT_EQ(voc->frame_at(1)->get_encoding(), 1);
    EXPECT_NEAR(static_cast<const sgm_frame*>(voc->frame_at(1))->log_scale, 0.01, 1e-4);
    auto all = vocoder.load();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 10);

    auto thumb = loader->load_thumbnail("sub0", "item0");
    ASSERT_TRUE(thumb);
    // Three frames are stored, with durations 1, 2 and 3. size() counts the frames they stand for,
    // 6, while stored_count() counts the stored ones.
    EXPECT_EQ(thumb->stored_count(), 3);
    EXPECT_EQ(thumb->size(), 1 + 2 + 3);
    EXPECT_FALSE(loader->load_thumbnail("sub0", "absent"));

    vocoder_block_loader missing("absent", loader.get());
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.load_range(0, 1));
    EXPECT_EQ(missing.frame_count(), -1);
    EXPECT_FALSE(missing.load());
}

TEST(BlockReaders, AcousticFramesNeedOneArrayOrThreeScalarsAndTwoArrays)
{
    nofs::frame three(3);
    // Three float scalars with no arrays after them are not a usable layout.
    for (auto& field : three.fields)
        field = std::make_unique<nofs::frame::fscalar_field>(1.0f);
    EXPECT_FALSE(make_acoustic_frame(three));
    nofs::frame five(5);
    five.fields[0] = std::make_unique<nofs::frame::fscalar_field>(1.0f);
    five.fields[1] = std::make_unique<nofs::frame::fscalar_field>(2.0f);
    // The field order is right here, but the third scalar is an integer and both arrays are still
    // empty. The frame is accepted further down once the scalar is a float and the arrays are
    // filled.
    five.fields[2] = std::make_unique<nofs::frame::iscalar_field>(3);
    five.fields[3] = std::make_unique<nofs::frame::float_field>();
    five.fields[4] = std::make_unique<nofs::frame::float_field>();
    EXPECT_FALSE(make_acoustic_frame(five));
    five.fields[2] = std::make_unique<nofs::frame::fscalar_field>(3.0f);
    static_cast<nofs::frame::float_field&>(*five.fields[3]).values = {4, 5};
    static_cast<nofs::frame::float_field&>(*five.fields[4]).values = {6};
    const auto made = make_acoustic_frame(five);
    ASSERT_TRUE(made);
    // The scalars come first, then both arrays in field order. The sizes 2 and 1 let a reader find
    // the arrays again: 3 + 2 + 1 = 6 values.
    EXPECT_EQ(made->values, (std::vector<float> {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(made->first_size, 2);
    EXPECT_EQ(made->second_size, 1);
}

TEST(BlockReaders, NonPositiveThumbnailDurationsAreRefused)
{
    auto voice = small_voice();
    nofs::container writer(std::make_unique<nofs::memstream>(4096), true);
    nofs::frame_specs specs;
    specs.fields.emplace_back(nofs::frame_specs::TYPE_FLOAT | nofs::frame_specs::FLAG_REQUIRED, 0);
    specs.fields.emplace_back(nofs::frame_specs::TYPE_ISCALAR | nofs::frame_specs::FLAG_REQUIRED, 0);
    // The name has to match the one the loader forms for this item. Otherwise the thumbnail would
    // merely be absent, and the test would pass without its duration being looked at.
    const std::string name = compact_entry_name(voice.config, "sub0", "item0", "thumb");
    ASSERT_TRUE(writer.write_file("\x91", synthvoice::config_bytes(voice.config)));
    ASSERT_TRUE(writer.create_frame_table(name, specs, ""));
    nofs::frame f(2);
    f.fields[0] = std::make_unique<nofs::frame::float_field>();
    // The second field holds the frame's duration, here 0.
    f.fields[1] = std::make_unique<nofs::frame::iscalar_field>(0);
    ASSERT_TRUE(writer.append_frames(name, {f}));
    database_loader_nofs loader(writer.release_stream(), 1);
    EXPECT_FALSE(loader.load_thumbnail("sub0", "item0"));
}

} // namespace
} // namespace qlx
