#pragma once
// Driving an AI engine through a score to the end in the tests: the score, a bounded render
// loop that reads both streams as they come, and what came out.

#include "engine/aivoice/engine_mu.h"
#include "engine/container/memstream.h"
#include "engine/aivoice/mu_voice.h"
#include "engine/voicedb/voice_loader.h"
#include "tools/synthvoice/ai_voice.h"

#include <gtest/gtest.h>

#include <vector>

namespace aivoice_test {

// A voice loaded from the container its writer made, with the loader it keeps a pointer to.
struct loaded_voice {
    explicit loaded_voice(const std::string& bytes)
        : loader(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 4096)),
          voice(std::make_shared<qlx::mu_voice>(loader, qlx::mu_voice::backend_options{}))
    {
        synthvoice::register_singing_language();
    }
    explicit loaded_voice(const synthvoice::ai_voice& v) : loaded_voice(synthvoice::write_ai_voice(v)) {}
    qlx::voice_loader_nofs loader;
    std::shared_ptr<qlx::mu_voice> voice;
};

struct rendered {
    std::vector<float> voice;
    std::vector<float> aspiration;
    std::vector<qlx::note_segment> segments;
    int steps = 0;
    bool finished = false;
};

inline qlx::note phonemes(const std::string& text, double duration, int pitch = 60)
{
    qlx::note n;
    n.text = text;
    n.duration = duration;
    n.pitch = pitch;
    n.kind = qlx::phoneme_text;
    return n;
}

// A leading rest (0.5 s), the notes, a trailing rest (0.1 s), and a pitch curve from 200 to
// 300 Hz over the score.
inline double add_score(qlx::engine_mu& engine, const std::vector<qlx::note>& notes)
{
    synthvoice::register_singing_language();
    engine.add_leading_rest();
    double length = 0.6;
    for (const auto& n : notes) {
        EXPECT_EQ(engine.add_note(n), 0);
        length += n.duration;
    }
    engine.add_trailing_rest();
    for (int i = 0; i <= 10; ++i) {
        qlx::control_point p;
        p.time = length * i / 10.0;
        p.params[0] = 200.0 + 10.0 * i;
        engine.add_control_point(p);
    }
    return length;
}

// Steps until the engine reports the end; max_steps bounds a test that would otherwise hang.
inline rendered render(qlx::engine_mu& engine, int max_steps = 2000000)
{
    rendered out;
    std::vector<float> a(4096);
    std::vector<float> b(4096);
    while (out.steps < max_steps) {
        ++out.steps;
        const int r = engine.synthesize();
        for (int n; (n = engine.read_sample_pairs(a.data(), b.data(), 4096)) > 0;) {
            out.voice.insert(out.voice.end(), a.begin(), a.begin() + n);
            out.aspiration.insert(out.aspiration.end(), b.begin(), b.begin() + n);
        }
        for (auto& s : engine.take_segments())
            out.segments.push_back(std::move(s));
        if (r == 2) {
            out.finished = true;
            break;
        }
    }
    return out;
}

} // namespace aivoice_test
