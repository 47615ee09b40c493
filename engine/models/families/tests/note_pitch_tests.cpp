/*
 * Tests the note-based pitch path from feature rows and frame ranges, through the sampled
 * embedding of each inner note, to the finished curve. Each stage is first tested alone on a small
 * seeded image, then ae_generator joins a decoder and a predictor loaded from separate images. The
 * predictor keeps its last embedding between calls and draws from its backend's random generator,
 * so repeatable results need both a reset and the same seed. Expected frame numbers follow from
 * the 0.005 frame period and the margin.
 */
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/notef0_format.h"
#include "engine/models/families/tests/families_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace note_pitch_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;
using modelimage::words;
using range_list = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Rows normalize pitch over 0..100 and log duration over -10..10; offsets map 0..1 onto -12..12.
node note_format(std::int32_t margin = 4, std::int32_t feature_count = 12, int row_features = 18,
                 float frame_period = 0.005f)
{
    std::vector<float> lo(static_cast<std::size_t>(row_features), 0.0f);
    std::vector<float> hi(static_cast<std::size_t>(row_features), 1.0f);
    // Each note fills a block of six values, so pitch sits at 4, 10 and 16 and log duration at 5,
    // 11 and 17. A shorter row gets fewer blocks, which the refusal test uses.
    for (int j = 0; j + 5 < row_features; j += 6) {
        hi[static_cast<std::size_t>(j + 3)] = 9.0f;
        hi[static_cast<std::size_t>(j + 4)] = 100.0f;
        lo[static_cast<std::size_t>(j + 5)] = -10.0f;
        hi[static_cast<std::size_t>(j + 5)] = 10.0f;
    }
    modelimage::writer w;
    // The order is the one notef0_format::create reads: feature count, reserved count, margin,
    // flag, frame period, each four bytes.
    w.i32(feature_count).i32(0).i32(margin).i32(0).f32(frame_period);
    return make_node("_nf0fv0",
                     {modelimage::zoo::phoneset(1, "ja", {"a", "sil"}, {"vowel", "silence"}, {}, {"vowel", "silence"}),
                      modelimage::zoo::maxmin_normalizer(lo, hi, 0.0f, 1.0f),
                      modelimage::zoo::maxmin_normalizer({0, -12}, {1, 12}, 0.0f, 1.0f)},
                     w.data);
}

// The first inner note runs from 0.5 to 0.75 seconds, frames 100 to 150, and a margin of 4 gives
// 96 to 154. The second runs to 0.85 seconds, frame 170, giving 146 to 174. Neighbouring ranges
// thus overlap by twice the margin.
TEST(NotePitchFormat, InnerNotesGetNeighbourRowsAndRangesWidenedByTheMargin)
{
    loaded m(note_format());
    ASSERT_NE(m.root, nullptr);
    const auto& format = m.as<qlslab::notef0_format>();
    hnni::sequence rows;
    range_list ranges;
    const std::vector<qlslab::note> notes{qlslab::note(60, {"a"}, 0.5f), qlslab::note(62, {"a"}, 0.25f),
                                          qlslab::note(64, {"zz"}, 0.1f), qlslab::note(65, {"a"}, 0.5f)};
    format.make_features(&rows, ranges, notes);
    EXPECT_EQ(ranges, range_list({{96, 154}, {146, 174}}));
    ASSERT_EQ(rows.frames.size(), 2u);
    const hnni::vector& row = *rows.frames[0];
    ASSERT_EQ(row.size(), 18);
    // The three pitches 60, 62 and 64 are divided by 100, in the order previous note, note, next
    // note.
    EXPECT_NEAR(row.get(4), 0.60f, 1e-6f);
    EXPECT_NEAR(row.get(10), 0.62f, 1e-6f);
    EXPECT_NEAR(row.get(16), 0.64f, 1e-6f);
    // A phoneme outside the phone set counts as silence: the next note reads as a rest.
    EXPECT_EQ(row.get(12), 1.0f);
    EXPECT_EQ(row.get(6), 0.0f);

    // Rows and ranges still hold the result of the call above, so this also checks that they are
    // emptied.
    for (std::size_t n : {0u, 1u, 2u}) {
        format.make_features(&rows, ranges, std::vector<qlslab::note>(notes.begin(), notes.begin() + n));
        EXPECT_TRUE(rows.frames.empty() && ranges.empty()) << n << " notes";
    }
}

// The first note lasts 2 frames, so 2 - 4 is held at 0, while the end stays at 22 + 4 = 26.
TEST(NotePitchFormat, AFirstNoteShorterThanTheMarginStartsTheRangeAtFrameZero)
{
    loaded m(note_format(4));
    const auto& format = m.as<qlslab::notef0_format>();
    hnni::sequence rows;
    range_list ranges;
    format.make_features(&rows, ranges,
                         {qlslab::note(60, {"a"}, 0.01f), qlslab::note(62, {"a"}, 0.1f), qlslab::note(60, {}, 0.5f)});
    EXPECT_EQ(ranges, range_list({{0, 26}}));
}

TEST(NotePitchFormat, DecodeLeavesOneSemitoneOffsetPerFrame)
{
    loaded m(note_format());
    const auto& format = m.as<qlslab::notef0_format>();
    auto frames = m.frames({{0.5f, 9.0f, 9.0f}, {1.0f}, {0.25f, 2.0f}}, false).frames;
    format.decode(frames, frames);
    ASSERT_EQ(frames.size(), 3u);
    const float expected[] = {0.0f, 12.0f, -6.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i]->size(), 1);
        EXPECT_NEAR(frames[i]->get(0), expected[i], 1e-5f);
    }
}

// In order: 19 features in a row of 18, a negative margin, a row normalizer covering 6 values, and
// a payload of 16 bytes instead of 20.
TEST(NotePitchFormat, CountsThatWouldReadPastTheRowsAreRefused)
{
    const node cases[] = {note_format(4, 19), note_format(-1), note_format(4, 12, 6),
                          make_node("_nf0fv0", note_format().children, words({12, 0, 4, 0}))};
    for (const node& n : cases)
        EXPECT_EQ(loaded(n).root, nullptr);
}

// NaN needs its own case because it fails ordinary comparisons. The period accepted at the end
// shows that the period, not the rest of the image, causes the refusals.
TEST(NotePitchFormat, FramePeriodsOutsideTheUsableRangeAreRefused)
{
    for (const float period : {0.0f, -0.005f, std::numeric_limits<float>::quiet_NaN(), 1e-7f, 3600.0f}) {
        SCOPED_TRACE(period);
        EXPECT_EQ(loaded(note_format(4, 12, 18, period)).root, nullptr);
    }
    EXPECT_NE(loaded(note_format(4, 12, 18, 0.01f)).root, nullptr);
}

constexpr int embedding = 3;
constexpr int context = 2;

node predictor(std::vector<float> levels = {1.0f, 0.5f, 0.1f}, int level_dim = 1, int level_count = 3,
               std::vector<std::uint8_t> payload = words({embedding, context}))
{
    // The layer sizes have to agree with the other children: 12 is the default feature count of
    // note_format, and the extra 1 in the second network is the default width of a level
    // embedding.
    modelimage::seeded_layers s(53);
    return make_node("_f0env0",
                     {note_format(), modelimage::parameter_vector(levels),
                      make_node("modm0", {s.linear(12 + embedding, context)}),
                      make_node("modm0", {s.linear(embedding + context + 1, embedding)}),
                      s.embedding(level_dim, level_count)},
                     std::move(payload));
}

// Four notes leave two inner ones, the fewest that show one embedding passing into the next.
const std::vector<qlslab::note> four_notes{qlslab::note(60, {"a"}, 0.2f), qlslab::note(62, {"a"}, 0.1f),
                                           qlslab::note(64, {"a"}, 0.1f), qlslab::note(60, {}, 0.2f)};

std::vector<std::vector<float>> embeddings(const hnni::sequence& out)
{
    std::vector<std::vector<float>> values;
    for (const auto& frame : out.frames)
        values.push_back(frame->to_floats());
    return values;
}

// With no steps per level, the result is one standard normal draw of three values per row. Seeding
// again and drawing in the same order must reproduce it exactly, so an additional draw inside
// forward would break this test.
TEST(PitchEmbeddingPredictor, WithoutStepsEachEmbeddingIsTheInitialDraw)
{
    loaded m(predictor());
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::f0_embedding_predictor_ncsn>();
    hnni::sequence rows;
    range_list ranges;
    model.m_format->make_features(&rows, ranges, four_notes);
    model.m_steps_per_level = 0;
    m.backend.seed(7);
    hnni::sequence out;
    model.forward(&out, rows);
    m.backend.seed(7);
    auto draw = m.backend.new_vector(embedding, false, false);
    std::vector<std::vector<float>> expected;
    for (int i = 0; i < 2; ++i) {
        draw->fill_normal(0.0f, 1.0f);
        expected.push_back(draw->to_floats());
    }
    EXPECT_EQ(embeddings(out), expected);
}

// The first two levels are much larger than the defaults, and the values must still end within -3
// to 3. The final flag of the rows has to reach the output.
TEST(PitchEmbeddingPredictor, StepsClipTheEmbeddingAndTheChainCarriesAcrossCalls)
{
    loaded m(predictor({30.0f, 5.0f, 0.1f}));
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::f0_embedding_predictor_ncsn>();
    hnni::sequence rows;
    range_list ranges;
    model.m_format->make_features(&rows, ranges, four_notes);
    rows.final = true;
    model.m_steps_per_level = 4;
    m.backend.seed(11);
    hnni::sequence out;
    model.forward(&out, rows);
    EXPECT_TRUE(out.final);
    const auto together = embeddings(out);
    ASSERT_EQ(together.size(), 2u);
    for (const auto& e : together)
        for (float v : e)
            EXPECT_TRUE(v >= -3.0f && v <= 3.0f) << v;

    // Note by note, without a reset between, gives the same chain.
    model.reset();
    m.backend.seed(11);
    std::vector<std::vector<float>> apart;
    for (std::size_t i = 0; i < 2; ++i) {
        // sample handles one row and leaves its embedding in m_state, which is also what the next
        // call starts from.
        model.sample(*rows.frames[i]);
        apart.push_back(model.m_state->to_floats());
    }
    EXPECT_EQ(apart, together);
}

// Two levels do not fill a table of three, a level embedding of width 2 does not fit a network
// built for width 1, and the last image has a single level and a payload one word short.
TEST(PitchEmbeddingPredictor, LevelsThatWouldReadPastTheirVectorsAreRefused)
{
    const node cases[] = {predictor({1.0f, 0.5f}), predictor({1.0f, 0.5f, 0.1f}, 2),
                          predictor({1.0f}, 1, 3, words({embedding}))};
    for (const node& n : cases)
        EXPECT_EQ(loaded(n).root, nullptr);
}

constexpr int gru_hidden = 2;

node gru_decoder()
{
    modelimage::seeded_layers s(59);
    // The two recurrent cells give two values each, hence the 4 on the side of both linear layers
    // that meets them.
    return make_node("_f0gdv0",
                     {note_format(), make_node("_gdbiv0", {s.grucell(1, gru_hidden), s.grucell(1, gru_hidden)}, words({gru_hidden})),
                      make_node("modm0", {s.linear(embedding, 2 * gru_hidden)}),
                      make_node("modm0", {s.linear(2 * gru_hidden, 1)})},
                     words({0}));
}

// The decoder and the predictor come from two model files, as in the studio.
struct ae_generator {
    // The loaded files are declared before the generator so that they are destroyed after it,
    // because its components still use the backends these files hold.
    loaded decoder_file;
    loaded predictor_file;
    std::unique_ptr<qlslab::f0_generator_ae_ncsn> generator;

    explicit ae_generator(const node& decoder = gru_decoder(), const node& predictor_node = predictor())
        : decoder_file(decoder)
        , predictor_file(predictor_node)
    {
        generator = std::make_unique<qlslab::f0_generator_ae_ncsn>(
            std::unique_ptr<qlslab::f0_gru_decoder>(&decoder_file.as<qlslab::f0_gru_decoder>()),
            std::unique_ptr<qlslab::f0_embedding_predictor_ncsn>(&predictor_file.as<qlslab::f0_embedding_predictor_ncsn>()));
        // The generator now owns both components, so the files must give them up or each would be
        // deleted twice.
        decoder_file.root.release();
        predictor_file.root.release();
        generator->set_sampling(2, 1.0f);
    }

    std::vector<float> generate(unsigned int seed, const std::vector<qlslab::note>& notes)
    {
        // The random draws come from the predictor's backend; seeding the decoder's would not fix
        // the result.
        predictor_file.backend.seed(seed);
        return generator->generate(notes);
    }
};

// The note covers frames 40 to 60, and the margin widens that to 36 to 64. The fade lasts twice
// the margin, 8 frames, with weight j / 8: frame 36 is still 60, frame 40 is halfway, and from
// frame 44 the contour plus the note's pitch of 64 stands alone.
TEST(AutoencoderPitch, TheInnerNoteFadesInOverTheConstantAndThenCarriesItsContour)
{
    ae_generator g;
    ASSERT_NE(g.generator->m_decoder, nullptr);
    EXPECT_FLOAT_EQ(g.generator->frame_period(), 0.005f);
    const auto curve = g.generate(3, {qlslab::note(60, {}, 0.2f), qlslab::note(64, {"a"}, 0.1f), qlslab::note(60, {}, 0.2f)});
    // The range runs 4 frames either side of the note: (36, 64).
    ASSERT_EQ(curve.size(), 64u);
    hnni::sequence contour;
    // With a single inner note, m_state still holds its embedding after generate, so decoding it
    // for 64 - 36 = 28 frames gives the expected contour.
    g.generator->m_decoder->decode(&contour, g.generator->m_predictor->m_state.get(), 28);
    for (int f = 0; f < 64; ++f) {
        float expected = 60.0f;
        if (f >= 36) {
            const int j = f - 36;
            const float value = contour.frames[static_cast<std::size_t>(j)]->get(0) + 64.0f;
            const float u = static_cast<float>(j) * (0.5f / 4.0f);
            expected = j < 8 ? value * u + (1.0f - u) * 60.0f : value;
        }
        EXPECT_FLOAT_EQ(curve[static_cast<std::size_t>(f)], expected) << "frame " << f;
    }
    // Two notes have no inner note, so the curve is empty rather than a constant.
    EXPECT_TRUE(g.generate(3, {qlslab::note(60, {}, 0.2f), qlslab::note(60, {}, 0.2f)}).empty());
}

// The same seed gives another curve the second time because the carried embedding differs; a reset
// brings the first curve back exactly.
TEST(AutoencoderPitch, TheNextCallStartsFromThePreviousEmbedding)
{
    ae_generator g;
    const auto first = g.generate(5, four_notes);
    EXPECT_NE(g.generate(5, four_notes), first);
    g.generator->m_predictor->reset();
    EXPECT_EQ(g.generate(5, four_notes), first);
}

// The range is 0 to 26, and the fade weight at its first frame is 0, which leaves the constant.
TEST(AutoencoderPitch, AFirstNoteShorterThanTheMarginWritesFromFrameZero)
{
    ae_generator g;
    const auto curve = g.generate(5, {qlslab::note(60, {}, 0.01f), qlslab::note(62, {"a"}, 0.1f), qlslab::note(60, {}, 0.2f)});
    ASSERT_EQ(curve.size(), 26u);
    EXPECT_EQ(curve.front(), 60.0f) << "the fade starts from the constant";
}

// Decoder and predictor each carry a format, so the margin is set to 0 in both. The range is then
// 40 to 60 with no fade: frame 39 is the constant and frame 40 is already the full contour value.
TEST(AutoencoderPitch, WithoutAMarginEveryContourIsWrittenDirectly)
{
    node decoder = gru_decoder();
    decoder.children[0] = note_format(0);
    node predictor_node = predictor();
    predictor_node.children[0] = note_format(0);
    ae_generator g(decoder, predictor_node);
    const auto curve = g.generate(3, {qlslab::note(60, {}, 0.2f), qlslab::note(64, {"a"}, 0.1f), qlslab::note(60, {}, 0.2f)});
    ASSERT_EQ(curve.size(), 60u);
    hnni::sequence contour;
    g.generator->m_decoder->decode(&contour, g.generator->m_predictor->m_state.get(), 20);
    EXPECT_EQ(curve[39], 60.0f);
    for (int j = 0; j < 20; ++j)
        EXPECT_FLOAT_EQ(curve[static_cast<std::size_t>(40 + j)], contour.frames[static_cast<std::size_t>(j)]->get(0) + 64.0f);
}

} // namespace
} // namespace note_pitch_test
