/*
 * Tests the formats that turn notes into feature vectors for pitch prediction: silence and
 * extension flags, normalized pitch, log duration, and in the v3 format a rap flag and tone
 * features. A format is loaded from a model image, and the encoded notes are read back with the
 * pitch restored to its original units. Other tests cover the frames per note, the choice of
 * phoneme set by language, vowel classes, seed keys and the inverse pitch step. Format images with
 * damaged children, data or frame periods must fail to load.
 */
#include "engine/generators/pitch/phoneticf0_format_v3.h"
#include "engine/generators/tests/generators_test_support.h"
#include "engine/models/blocks/features/phoneset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pitch_format_test {
namespace {

using generators_test::loaded;
using generators_test::note;

// Features before normalization: the test formats normalize only the pitch (mean 60, deviation 10).
std::vector<float> raw_features(const qlx::phoneticf0_format& format, const qlx::api::f0_note& n,
                                const std::string& language = "")
{
    hnni::sequence out;
    format.encode_notes(out, {n}, {language});
    std::vector<float> v;
    for (int i = 0; i < out.frames[0]->size(); ++i)
        v.push_back(out.frames[0]->get(i));
    // Undoes the normalization of element 2 so that the cases can state pitches directly: a stored
    // 0.2 becomes 62.
    v[2] = v[2] * 10.0f + 60.0f;
    return v;
}

TEST(PitchFormat, BaseNoteFeatures)
{
    loaded m(modelimage::generators::phoneticf0_format());
    ASSERT_NE(m.root, nullptr);
    const auto& format = m.as<qlx::phoneticf0_format>();
    struct Case {
        const char* what;
        qlx::api::f0_note n;
        std::vector<float> expected;
    };
    // The elements are a silence flag, an extension flag, pitch and log(duration + 0.001). The sum
    // is held at 5, so 4.999 s and 30 s both give log 5 = 1.6094379, and the added 0.001 keeps a
    // zero length finite. The breath lyric must match "br" exactly, while kinds 2 and 6 set the
    // flag even with the lyric "a".
    const Case cases[] = {
        {"lyric", note(0.5, 62), {0, 0, 62, static_cast<float>(std::log(0.501))}},
        {"breath lyric", note(0.1, 60, "br"), {1, 0, 60, static_cast<float>(std::log(0.101))}},
        {"breath in other case", note(0.1, 60, "Br"), {0, 0, 60, static_cast<float>(std::log(0.101))}},
        {"breath with a blank", note(0.1, 60, "br "), {0, 0, 60, static_cast<float>(std::log(0.101))}},
        {"silence kind", note(0.1, 60, "a", 2), {1, 0, 60, static_cast<float>(std::log(0.101))}},
        {"trailing rest", note(0.1, 60, "a", 6), {1, 0, 60, static_cast<float>(std::log(0.101))}},
        {"extension", note(0.1, 60, "a", 3), {0, 1, 60, static_cast<float>(std::log(0.101))}},
        {"at the cap", note(4.999, 60), {0, 0, 60, 1.6094379f}},
        {"past the cap", note(30.0, 60), {0, 0, 60, 1.6094379f}},
        {"zero length", note(0.0, 60), {0, 0, 60, static_cast<float>(std::log(0.001))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = raw_features(format, c.n);
        ASSERT_EQ(v.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], c.expected[i], 1e-5f) << i;
    }
}

TEST(PitchFormat, FramesPerNoteRoundEveryBoundary)
{
    loaded m(modelimage::generators::phoneticf0_format());
    ASSERT_NE(m.root, nullptr);
    struct Case {
        std::vector<double> durations;
        std::vector<std::int32_t> frames;
    };
    // Counts are differences of rounded running ends. Three notes of 0.0126 s end at 2.52, 5.04
    // and 7.56 frames, which round to 3, 5 and 8. A negative duration moves the end back: the ends
    // are -2, then 2, giving counts -2 and 4.
    const Case cases[] = {
        {{0.1, 0.1, 0.1, 0.1, 0.1}, {20, 20, 20, 20, 20}},
        {{0.0126, 0.0126, 0.0126}, {3, 2, 3}},
        {{}, {}},
        {{-0.01, 0.02}, {-2, 4}},
    };
    for (const auto& c : cases) {
        std::vector<qlx::api::f0_note> notes;
        for (double d : c.durations)
            notes.push_back(note(d, 60));
        // The old contents are longer than any of the results, so the call must shrink the vector
        // as well as overwrite it.
        std::vector<std::int32_t> counts{7, 7, 7, 7, 7, 7};
        m.as<qlx::phoneticf0_format>().frames_per_note(counts, notes);
        EXPECT_EQ(counts, c.frames);
    }
}

TEST(PitchFormat, PhonemeSetsAndSeedKeys)
{
    loaded m(modelimage::generators::phoneticf0_format());
    ASSERT_NE(m.root, nullptr);
    const auto& format = m.as<qlx::phoneticf0_format>();
    EXPECT_EQ(format.select_phoneset("")->label, "default");
    EXPECT_EQ(format.select_phoneset("klingon")->label, "default");
    // A language selects a set whose label contains it, so "zh" finds "zh-mandarin"; a language
    // that no label contains falls back to the default set.
    EXPECT_EQ(format.select_phoneset("zh")->label, "zh-mandarin");
    EXPECT_EQ(format.select_phoneset("-")->label, "ja-kana"); // in both names: the first in model order
    std::string name = "zz";
    EXPECT_EQ(format.phoneme_index(name, "ja"), 3); // unknown: "sil"
    EXPECT_TRUE(format.is_vowel("i", ""));
    EXPECT_FALSE(format.is_vowel("n", ""));

    struct Case {
        qlx::api::f0_note n;
        const char* key;
    };
    // Kinds 3 and 4 replace the lyric by a fixed prefix but keep the pitch; kinds 2 and 6 drop
    // both, so rests at different pitches share one key.
    const Case cases[] = {
        {note(1, -3, "la", 0), "la_-3"},
        {note(1, 64, "k a", 1), "k a_64"},
        {note(1, 62, "x", 3), "_l_62"},
        {note(1, 61, "x", 4), "_s_61"},
        {note(1, 61, "x", 2), "_o"},
        {note(1, 61, "x", 6), "_o"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qlx::note_seed_key(c.n), c.key);

    hnni::sequence empty;
    // out starts with two frames, so the call must clear it.
    hnni::sequence out = m.frames({{1.0f}, {2.0f}});
    format.denormalize_pitch(out, empty);
    EXPECT_TRUE(out.frames.empty());
    hnni::sequence curve = m.frames({{0.5f, -1.0f}});
    // The same sequence serves as input and output, so the conversion must work in place: 0.5 × 10
    // + 60 = 65.
    format.denormalize_pitch(curve, curve);
    EXPECT_FLOAT_EQ(curve.frames[0]->get(0), 65.0f);
    EXPECT_FLOAT_EQ(curve.frames[0]->get(1), 50.0f);
}

// The guided sampler measures pitch on voiced frames: vowels and diphthongs, nothing else.
TEST(PitchFormat, VowelsAndDiphthongsCountAsVowels)
{
    // The first two lists are parallel: "ai" has the class at the same position, "diphthong".
    const std::vector<std::string> names{"a", "ai", "n", "sil"};
    const std::vector<std::string> classes{"vowel", "diphthong", "nasal", "silence"};
    const std::vector<std::string> class_names{"vowel", "diphthong", "nasal", "silence"};
    const auto set = [&](const std::string& label) {
        return modelimage::zoo::phoneset(1, label, names, classes, {}, class_names);
    };
    modelimage::writer data;
    data.i32(0).f32(0.005f);
    loaded m(modelimage::make_node(
        "_ff0pv0",
        {modelimage::list({set("ja-kana")}), set("default"), modelimage::zoo::identity_normalizer(4)}, data.data));
    ASSERT_NE(m.root, nullptr);
    const auto& format = m.as<qlx::phoneticf0_format>();
    struct Case {
        const char* phoneme;
        const char* language;
        bool vowel;
    };
    for (const Case c : {Case{"a", "ja", true}, Case{"ai", "ja", true}, Case{"ai", "", true}, Case{"n", "ja", false},
                         Case{"sil", "ja", false}, Case{"zz", "ja", false}}) {
        SCOPED_TRACE(c.phoneme);
        EXPECT_EQ(format.is_vowel(c.phoneme, c.language), c.vowel);
    }
}

TEST(PitchFormat, RapAccentsBecomeToneFeaturesOfMandarinNotes)
{
    loaded m(modelimage::generators::phoneticf0_format_v3());
    ASSERT_NE(m.root, nullptr);
    const auto& format = m.as<qlx::phoneticf0_format_v3>();
    auto rap = [](const char* accent, bool is_rap = true) {
        auto n = note(0.2, 60);
        n.is_rap = is_rap;
        n.rap_accent = accent;
        return n;
    };
    struct Case {
        const char* what;
        qlx::api::f0_note n;
        std::string language;
        int rap_flag;
        int tone; // position 5 .. 9, or -1
    };
    // The tone is a one-hot over positions 5 to 9, set at 4 + accent, so accent 3 sets position 7.
    // It depends on the language and the accent and not on the rap flag: the last case has flag 0
    // and still sets position 9.
    const Case cases[] = {
        {"accent 3 in Mandarin", rap("3"), "zh-mandarin", 1, 7},
        {"accent 1 in plain mandarin", rap("1"), "mandarin", 1, 5},
        {"another language", rap("3"), "japanese", 1, -1},
        {"no accent", rap(""), "mandarin", 1, -1},
        {"accent 6", rap("6"), "mandarin", 1, -1},
        {"not a rap note", rap("5", false), "mandarin", 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = raw_features(format, c.n, c.language);
        ASSERT_EQ(v.size(), 10u);
        EXPECT_EQ(v[4], static_cast<float>(c.rap_flag));
        for (int i = 5; i < 10; ++i)
            EXPECT_EQ(v[static_cast<std::size_t>(i)], i == c.tone ? 1.0f : 0.0f) << i;
    }
    // Notes beyond the last language string get no tone.
    hnni::sequence out;
    format.encode_notes(out, {rap("2"), rap("2")}, {"mandarin"});
    EXPECT_EQ(out.frames[0]->get(6), 1.0f);
    EXPECT_EQ(out.frames[1]->get(6), 0.0f);
}

TEST(PitchFormat, DamagedNodesAreRefused)
{
    using modelimage::make_node;
    auto with_data = [](const char* tag, std::vector<std::uint8_t> data) {
        auto n = modelimage::generators::phoneticf0_format();
        n.tag = tag;
        n.data = std::move(data);
        return n;
    };
    auto with_children = [](std::size_t keep) {
        auto n = modelimage::generators::phoneticf0_format();
        n.children.resize(keep);
        return n;
    };
    // The children in order are the list of language sets, the default set and the normalizer. The
    // cases drop the normalizer, empty the list, or exchange the last two so that each stands
    // where the other type is expected.
    auto empty_list = modelimage::generators::phoneticf0_format();
    empty_list.children[0] = modelimage::list({});
    auto swapped = modelimage::generators::phoneticf0_format();
    std::swap(swapped.children[1], swapped.children[2]);
    generators_test::expect_refused({with_data("_ff0pv0", modelimage::words({0})),
                                     with_data("_ff0pv1", modelimage::words({0, 0})),
                                     with_data("_ff0p3a", modelimage::words({0, 0, 0})), with_children(2), empty_list,
                                     swapped});
    // Periods no pitch curve can be drawn at: none, backwards, undefined, a memory-filling
    // 0.1 microsecond, an hour.
    for (const float period : {0.0f, -0.005f, std::numeric_limits<float>::quiet_NaN(), 1e-7f, 3600.0f}) {
        SCOPED_TRACE(period);
        // The period is tried on the plain format, on one with four attributes and on the v3
        // format, since a refusal by one of them would not show that the others refuse it too.
        generators_test::expect_refused({modelimage::generators::phoneticf0_format(0, false, period),
                                         modelimage::generators::phoneticf0_format(4, true, period),
                                         modelimage::generators::phoneticf0_format_v3(period)});
    }
}

} // namespace
} // namespace pitch_format_test
