/*
 * Runs small seeded pitch models and their generators from notes to curves. Notes pass through the
 * format, which gives a feature row and a frame count per note; push_note takes these in order and
 * hands back values, and the last note is flagged so that the model can finish the stream. The
 * weights carry no trained meaning, so most checks compare curve lengths, or one run with another
 * under the same or a different seed. Models keep state between notes, which is why runs end with
 * a reset and are seeded again before a repeat.
 */
#include "engine/models/families/pitch/f0_gen4.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/f0_joint_vae_ar.h"
#include "engine/models/families/pitch/f0_pdf_output_layers.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/models/families/tests/families_test_support.h"

#include <gtest/gtest.h>

namespace pitch_model_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;
using modelimage::words;

// These widths chain through the layers and must change together: 6 + style goes into code, code +
// position into condition, and condition into the frame network.
constexpr int style = 2;
constexpr int code = 4;
constexpr int position = 3;
constexpr int condition = 5;
constexpr int hidden = 4;

node pitch_format()
{
    modelimage::writer w;
    // One language is declared, matching the single phoneme set among the children.
    w.i32(6).f32(0.005f).f32(0.0f).f32(1.0f);
    return make_node("_ff0fv1",
                     {modelimage::zoo::phoneset(1, "ja", {"a", "sil"}, {"vowel", "silence"}, {}, {"vowel", "silence"}),
                      modelimage::zoo::maxmin_normalizer({0, 0, 0, 0, 40, -7}, {1, 1, 1, 9, 80, 1}, 0.0f, 1.0f)},
                     w.data);
}

// A gen-4 model with a WaveGRU frame network drawing through the guided pitch distribution.
node gen4_model(const std::string& tag = "_f0g4v1", std::vector<std::uint8_t> payload = words({0, style, 0, 1}))
{
    // A fixed seed gives repeated calls the same weights, so a refused variant differs from the
    // working model just in what the test changed.
    modelimage::seeded_layers s(37);
    const node pdf = make_node("_fpolv0",
                               {make_node("modm0", {s.linear(hidden, 2)}), modelimage::zoo::gaussian(s, 2, 1, 0.0f)},
                               words({0}));
    // The one-value input and the condition are both projected to width 3, the input width of the
    // GRU, whose hidden state then feeds the distribution layers.
    const node network = make_node("_wgv0", {s.linear(1, 3), s.linear(condition, 3), pdf, s.grucell(3, hidden)},
                                   words({1, hidden, 0}));
    return make_node(tag,
                     {pitch_format(), make_node("modm0", {s.linear(6 + style, code), make_node("moda1")}), network,
                      make_node("_cysev0", {}, words({position})), make_node("modm0", {s.linear(code + position, condition)}),
                      modelimage::zoo::gaussian(s, condition, 1, 0.0f)},
                     std::move(payload));
}

// The normalized values a model emits for the notes, pushed one by one; the model is reset after.
template <typename Model>
std::vector<float> generate(Model& model, const std::vector<qlslab::note>& notes)
{
    // One row and one count are made per note before anything is pushed, so index i has to mean
    // the same note in features, counts and notes.
    hnni::sequence features;
    std::vector<int> counts;
    model.m_format->make_features(&features, counts, notes);
    std::vector<float> values;
    std::vector<std::unique_ptr<hnni::vector>> out;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // The same out vector is passed for each note and read in full afterwards, so push_note
        // must replace its contents; if it appended, earlier values would be collected twice.
        model.push_note(out, features.frames[i].get(), counts[i], i + 1 == notes.size());
        for (const auto& v : out)
            values.push_back(v->get(0));
    }
    // Drops what the stream left behind, so that a second run with the same seed starts from the
    // same state as the first.
    model.reset();
    return values;
}

TEST(Gen4Pitch, AStreamOfNFramesYieldsNPlusSevenValues)
{
    loaded m(gen4_model());
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::f0_gen4>();
    const std::vector<qlslab::note> notes{qlslab::note(60, {"a"}, 0.1f), qlslab::note(62, {"a"}, 0.001f),
                                          qlslab::note(64, {"a"}, 0.05f)};
    model.set_temperature(1.0f);
    model.seed(4);
    const auto first = generate(model, notes);
    // 0.1 s is 20 frames, 0.001 s rounds down to none and 0.05 s is 10. The closing 7 values match
    // the tail of a 15-tap smoother, where one push and a flush yield 8 values.
    EXPECT_EQ(first.size(), 20u + 0u + 10u + 7u);
    model.seed(4);
    EXPECT_EQ(generate(model, notes), first);
    model.seed(5);
    EXPECT_NE(generate(model, notes), first);

    // At temperature 0 the random draw has no effect, so different seeds must give the same curve.
    model.set_temperature(0.0f);
    model.seed(1);
    const auto cold = generate(model, notes);
    model.seed(2);
    EXPECT_EQ(generate(model, notes), cold);
}

TEST(Gen4Pitch, ModelsThatCouldNotGenerateAreRefused)
{
    // The appended child has to be a vector of values, and a placeholder in its place must not
    // load.
    node fixed_not_vector = gen4_model("_f0g4v1", words({0, style, 1, 1}));
    fixed_not_vector.children.push_back(modelimage::none());
    // A smoother tap list with no entries is refused, while the list with a single tap further
    // down is accepted.
    node empty_taps = gen4_model("_f0g4vs");
    empty_taps.children.push_back(modelimage::parameter_vector({}));
    const node cases[] = {gen4_model("_f0g4v0", words({0, style, 0})), gen4_model("_f0g4v1", words({0, style, 0, 0})),
                          fixed_not_vector, empty_taps};
    for (const node& n : cases)
        EXPECT_EQ(loaded(n).root, nullptr) << n.tag;

    // The control case: the same tag and layout load once the tap list holds one value, so the
    // empty list is what caused the refusal above.
    node one_tap = gen4_model("_f0g4vs");
    one_tap.children.push_back(modelimage::parameter_vector({1.0f}));
    EXPECT_NE(loaded(one_tap).root, nullptr);
}

constexpr int latent = 2;

// A joint VAE/autoregressive model whose latents carry extra.size() appended values.
node vae_model(std::vector<float> extra = {0.25f}, std::vector<std::uint8_t> payload = words({latent}))
{
    // The encoder below gives 2 * latent = 4 values, a mean and a spread for each of the two
    // latents.
    modelimage::seeded_layers s(41);
    const node pdf = make_node("_fpolv0",
                               {make_node("modm0", {s.linear(hidden, 2)}), modelimage::zoo::gaussian(s, 2, 1, 0.0f)},
                               words({0}));
    const node network = make_node("_wgv0", {s.linear(1, 3), s.linear(condition, 3), pdf, s.grucell(3, hidden)},
                                   words({1, hidden, 0}));
    // The decoder input grows with the appended values: 2 + 1 = 3 by default and 2 for an empty
    // extra, so the node stays consistent for either.
    const int latent_in = latent + static_cast<int>(extra.size());
    return make_node("_fjvav0",
                     {pitch_format(), make_node("modm0", {s.linear(6, 2 * latent)}), network,
                      make_node("_cysev0", {}, words({position})), make_node("modm0", {s.linear(latent_in, code)}),
                      make_node("modm0", {s.linear(code + position, condition)}), modelimage::parameter_vector(extra)},
                     std::move(payload));
}

std::vector<float> generate(qlslab::f0_joint_vae_ar& model, hnni::backend& backend, unsigned int seed,
                            const std::vector<qlslab::note>& notes)
{
    // Two random sources take part, the backend for latent noise and the distribution for frame
    // values. Seeding just one would leave the curve unrepeatable. The two-argument call then
    // picks the template above.
    backend.seed(seed);
    model.m_pdf->seed(seed);
    return generate(model, notes);
}

TEST(JointVaePitch, EveryFrameOfEveryNoteComesOutAndASeedRepeatsTheCurve)
{
    loaded m(vae_model());
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::f0_joint_vae_ar>();
    const std::vector<qlslab::note> notes{qlslab::note(60, {"a"}, 0.1f), qlslab::note(62, {"a"}, 0.005f),
                                          qlslab::note(64, {"a"}, 0.05f)};
    model.m_pdf->m_temperatures = {1.0f};
    const auto first = generate(model, m.backend, 4, notes);
    // 0.1 s, 0.005 s and 0.05 s at 5 ms give 20, 1 and 10 frames. Unlike the gen-4 model, no
    // smoothing tail is added.
    EXPECT_EQ(first.size(), 20u + 1u + 10u);
    // The one-frame note leaves guides unconsumed; the reset drops them.
    EXPECT_TRUE(model.m_pdf->m_guide_centers.empty());
    EXPECT_EQ(generate(model, m.backend, 4, notes), first);
    EXPECT_NE(generate(model, m.backend, 5, notes), first);

    // Without latent noise the latent is the encoder's mean, whatever the backend draws.
    model.m_pdf->m_temperatures = {0.0f};
    // Both temperatures have to be 0 here, because either source of noise alone would make the two
    // seeds differ.
    model.m_latent_temperature = 0.0f;
    EXPECT_EQ(generate(model, m.backend, 1, notes), generate(model, m.backend, 2, notes));
}

TEST(JointVaePitch, GuidesHoldEachPitchAndRampAcrossBoundaries)
{
    loaded m(vae_model());
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::f0_joint_vae_ar>();
    auto& centers = model.m_pdf->m_guide_centers;
    // Copies the queued guide centres and empties the queue, so a check sees just the guides added
    // since the last one. The model's memory of the previous note is kept apart from this queue
    // and survives, which the ramps below depend on.
    const auto take = [&] {
        std::vector<float> got(centers.begin(), centers.end());
        model.m_pdf->clear_guides();
        return got;
    };
    const auto expect_near = [](const std::vector<float>& got, const std::vector<float>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6f) << "guide " << i;
    };
    // At 5 ms frames the ramp is 10 frames, cut to half of a shorter previous note.
    model.push_guides(false, 40, 0.2f);
    // Just the first 20 of the 40 frames come out. The second half waits, since its shape depends
    // on the pitch of the next note.
    EXPECT_EQ(take(), std::vector<float>(20, 0.2f)) << "no ramp after a reset";
    model.push_guides(false, 8, 0.6f);
    // The 20 waiting frames come first: ten hold 0.2, then ten climb from 0.2 to 0.38.
    std::vector<float> expected(10, 0.2f);
    for (int i = 0; i < 10; ++i)
        expected.push_back(0.2f + 0.4f * 0.5f * (static_cast<float>(i) / 10.0f));
    // The first half of the new 8-frame note continues the climb from the midpoint: 0.4, 0.42,
    // 0.44, 0.46.
    for (int i = 0; i < 4; ++i)
        expected.push_back(0.2f + 0.4f * 0.5f * (1.0f + static_cast<float>(i) / 10.0f));
    expect_near(take(), expected);
    model.push_guides(false, 2, 0.8f);
    // The previous note had 8 frames, so the ramp is 4 long: 0.6, 0.625, 0.65, 0.675. The last
    // value, 0.7, is the first half of the two-frame note.
    expected.assign({0.6f, 0.6f + 0.2f * 0.5f * (1.0f / 4.0f), 0.6f + 0.2f * 0.5f * (2.0f / 4.0f),
                     0.6f + 0.2f * 0.5f * (3.0f / 4.0f), 0.6f + 0.2f * 0.5f * (1.0f + 0.0f / 4.0f)});
    expect_near(take(), expected);

    // A rest holds the pitch before it; the note after it starts without a ramp.
    model.reset();
    model.push_guides(false, 4, 0.3f);
    model.push_guides(true, 4, 0.9f);
    model.push_guides(false, 4, 0.7f);
    // The six values at 0.3 are the first note's four frames and the first half of the rest. The
    // rest's second half already takes 0.7, followed by two frames of the last note. The rest's
    // own 0.9 never appears.
    expect_near(take(), std::vector<float>({0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.7f, 0.7f, 0.7f, 0.7f}));

    model.reset();
    // Half of one frame rounds down to 0, so nothing is ready yet.
    model.push_guides(false, 1, 0.4f);
    EXPECT_TRUE(take().empty()) << "a one-frame note is guided with the next";
    // A note of no frames adds none of its own but releases the one frame still waiting.
    model.push_guides(false, 0, 0.4f);
    EXPECT_EQ(take().size(), 1u);
}

TEST(JointVaePitch, ModelsWhoseLatentExtraIsNoVectorAreRefused)
{
    node extra_missing = vae_model();
    extra_missing.children.back() = modelimage::none();
    node six_children = vae_model();
    six_children.children.pop_back();
    // Besides the two damaged child lists, a negative latent size and a payload with one word too
    // many must fail.
    const node cases[] = {extra_missing, six_children, vae_model({0.25f}, words({-1})), vae_model({0.25f}, words({2, 0}))};
    for (const node& n : cases)
        EXPECT_EQ(loaded(n).root, nullptr);
    // An empty extra vector is still a vector, so this model loads with nothing appended to its
    // latents.
    EXPECT_NE(loaded(vae_model({})).root, nullptr);
}

// Shared by the generator tests: 20 + 1 + 10 = 31 frames at 5 ms.
const std::vector<qlslab::note> phrase{qlslab::note(60, {"a"}, 0.1f), qlslab::note(62, {"a"}, 0.005f),
                                       qlslab::note(64, {"a"}, 0.05f)};

node gen4_generator(node style)
{
    // The parameter hides the constant of the same name; here style is the node that supplies the
    // starting style.
    return make_node("_g4fgv1", {gen4_model(), std::move(style)});
}

TEST(PitchGenerators, Gen4CurvesRepeatUnderOneSeedAndKeepTheStyle)
{
    loaded m(gen4_generator(modelimage::parameter_vector({0.5f, -0.5f})));
    ASSERT_NE(m.root, nullptr);
    auto& generator = m.as<qlslab::f0_generator_gen4>();
    EXPECT_FLOAT_EQ(generator.frame_period(), 0.005f);
    EXPECT_EQ(generator.m_model->m_style, std::vector<float>({0.5f, -0.5f}));
    // With no notes the curve is empty, without even the 7 tail values.
    EXPECT_TRUE(generator.generate({}).empty());

    generator.set_params(1.0f, 0.5f);
    generator.seed(3);
    const auto curve = generator.generate(phrase);
    // The 31 frames of the phrase plus the 7 values that finish the stream.
    EXPECT_EQ(curve.size(), 20u + 1u + 10u + 7u);
    generator.seed(3);
    EXPECT_EQ(generator.generate(phrase), curve);

    // A style of another length is fitted to the model; generate leaves it in place.
    generator.set_style({1.0f, 2.0f, 3.0f});
    // The third value of {1, 2, 3} is dropped because the model takes two. Generating must not put
    // the earlier style back.
    generator.generate(phrase);
    EXPECT_EQ(generator.m_model->m_style, std::vector<float>({1.0f, 2.0f}));
    // Missing entries are filled with zeros, so an empty style becomes {0, 0}.
    generator.set_style({});
    EXPECT_EQ(generator.m_model->m_style, std::vector<float>({0.0f, 0.0f}));
}

TEST(PitchGenerators, Gen4StartsFromTheBooksDefaultStyleAndRefusesStylesOfAnotherSize)
{
    // The default is all 0.25 and the named style all 1, which lets the check below tell which of
    // them was taken at load time.
    const auto book = [](int size) {
        return modelimage::zoo::style_book({"soft"}, modelimage::parameter_vector(std::vector<float>(size, 0.25f)),
                                           {modelimage::parameter_vector(std::vector<float>(size, 1.0f))});
    };
    loaded m(gen4_generator(book(style)));
    ASSERT_NE(m.root, nullptr);
    EXPECT_EQ(m.as<qlslab::f0_generator_gen4>().m_model->m_style, std::vector<float>(style, 0.25f));

    node three = gen4_generator(modelimage::none());
    three.children.push_back(modelimage::parameter_vector({1.0f, 1.0f}));
    // Loading is stricter than set_style: a book or vector of the wrong length is refused, not
    // fitted. A missing style, an extra third child and a VAE model in the gen-4 slot are refused
    // as well.
    const node cases[] = {gen4_generator(book(style + 1)), gen4_generator(modelimage::parameter_vector({1.0f})),
                          gen4_generator(modelimage::none()), three, make_node("_g4fgv0", {vae_model()})};
    for (const node& n : cases)
        EXPECT_EQ(loaded(n).root, nullptr);
    // This tag takes the gen-4 model alone, with no style child.
    EXPECT_NE(loaded(make_node("_g4fgv0", {gen4_model()})).root, nullptr);
}

TEST(PitchGenerators, VaeCurveHasOneMidiValuePerFrame)
{
    loaded m(vae_model());
    ASSERT_NE(m.root, nullptr);
    // Ownership moves from m to the generator. The pointer is taken first and root released right
    // after, with nothing in between that could throw and leave two owners. m is declared earlier,
    // so its backend outlives the generator.
    std::unique_ptr<qlslab::f0_joint_vae_ar> model(&m.as<qlslab::f0_joint_vae_ar>());
    m.root.release();
    qlslab::f0_generator_vae_ar generator(std::move(model));
    generator.set_params(0.0f, 0.5f);
    // The second argument of set_params is the guide width, passed through to the model.
    EXPECT_FLOAT_EQ(generator.m_model->m_guide_width, 0.5f);
    EXPECT_FLOAT_EQ(generator.frame_period(), 0.005f);
    const auto curve = generator.generate(phrase);
    // One value per frame: 20 + 1 + 10, with no tail.
    EXPECT_EQ(curve.size(), 31u);
    EXPECT_TRUE(generator.generate({}).empty());
}

} // namespace
} // namespace pitch_model_test
