#include "engine/standard/engine/engine_v.h"

#include "engine/standard/engine/tests/singing_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qlx {
namespace {

constexpr double leading_rest_seconds = 0.5;
constexpr double lead_in_seconds = 0.5;

note phrase_note(const std::string& phonemes, double duration, std::int32_t kind = phoneme_text)
{
    note n;
    n.text = phonemes;
    n.duration = duration;
    n.kind = kind;
    return n;
}

// Renders the score and returns whether each emitted frame is voiced, one per frame period.
std::vector<bool> voiced_frames(engine_v& engine)
{
    engine.trace_flags = engine_v::trace_acoustic;
    float block[512];
    for (int step = 0; step < 2000000; ++step) {
        const std::int32_t r = engine.synthesize();
        while (engine.read_samples(block, 512) > 0) {
        }
        if (r == 2)
            break;
    }
    std::vector<bool> voiced;
    for (const auto& frame : engine.container_copies)
        voiced.push_back(!frame->values.empty() && frame->values[0] > 0.5f);
    return voiced;
}

// The frame after the last unvoiced one in [first, last): where the vowel after a note's unvoiced
// consonant starts; first when none is unvoiced.
int vowel_onset(const std::vector<bool>& voiced, int first, int last)
{
    int onset = first;
    for (int k = std::max(first, 0); k < last && k < static_cast<int>(voiced.size()); ++k)
        if (!voiced[static_cast<std::size_t>(k)])
            onset = k + 1;
    return onset;
}

// A consonant keeps its recorded length however long its note is, whether a rest or another note
// follows: the vowel starts on the note's start. A stretched consonant at the end of a phrase once
// delayed the vowel by about 29 % of the note.
TEST(StandardEngineTiming, VowelsOfConsonantInitialNotesStartOnTime)
{
    const char* const syllables[] = {"s aa", "s iy", "s ow", "f ow", "th aa", "k aa"};
    const double lengths[] = {0.5, 1.0, 2.0, 4.0};
    testing::singing_database shared(synthvoice::make_singing_voice());
    for (const bool before_rest : {true, false}) {
        for (const double length : lengths) {
            engine_v engine(shared.db);
            ASSERT_TRUE(engine.ready);
            engine.add_leading_rest();
            std::vector<double> starts;
            double t = leading_rest_seconds;
            for (const char* syllable : syllables) {
                // Each note is sung legato after a lead-in note and ends its phrase or leads into
                // another note before the rest.
                engine.add_note(phrase_note("k aa", lead_in_seconds));
                t += lead_in_seconds;
                engine.add_note(phrase_note(syllable, length));
                starts.push_back(t);
                t += length;
                if (!before_rest) {
                    engine.add_note(phrase_note("k aa", lead_in_seconds));
                    t += lead_in_seconds;
                }
                engine.add_note(phrase_note("", 0.5, silence));
                t += 0.5;
            }
            engine.add_trailing_rest();
            const std::vector<bool> voiced = voiced_frames(engine);
            const double period = engine.get_database_config().m_settings.frame_period;
            for (std::size_t i = 0; i < starts.size(); ++i) {
                SCOPED_TRACE(std::string(syllables[i]) + (before_rest ? " before a rest" : " before a note") + ", "
                             + std::to_string(length) + " s");
                const int expected = static_cast<int>(std::lround(starts[i] / period));
                // From within the consonant to before the next note's onset, which this note sings.
                const int margin = static_cast<int>(std::lround(0.1 / period));
                const int note_frames = static_cast<int>(std::lround(length / period));
                const int onset = vowel_onset(voiced, expected - margin, expected + note_frames - margin);
                EXPECT_LE(std::abs(onset - expected) * period, 0.010 + 1e-9)
                    << "vowel starts " << (onset - expected) * period << " s after the note";
            }
        }
    }
}

} // namespace
} // namespace qlx
