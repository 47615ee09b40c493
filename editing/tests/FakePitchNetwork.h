// A pitch network for the editing tests: records what it is asked and answers with a fixed,
// simple curve (one semitone above every note after a quarter second, frames of 5 ms), so tests
// can tell what reached the document and when. Optionally offers singing styles.
#pragma once

#include "editing/PitchVoiceCatalogue.h"
#include "engine/pitchapi/f0model_adapter.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace editing_test
{
// Shared between a test and the adapters writing to it from worker threads. The vectors are
// written under the lock; the atomic counters can be polled without it.
struct PitchNetworkLog
{
    std::mutex lock;
    std::vector<std::vector<qlx::api::f0_note>> prepared;
    std::vector<qlx::api::f0_request> requests;
    std::vector<std::pair<std::string, float>> styles;
    std::vector<std::vector<float>> samples;
    std::atomic<int> preparations { 0 };
    std::atomic<int> curves { 0 };
    // Held by a test to keep a generation running.
    std::mutex gate;
};

// Keeps no state between calls apart from the shared log, so what a test reads there outlives the
// adapter.
class FakePitchAdapter : public qlx::api::f0model_adapter
{
public:
    FakePitchAdapter (std::shared_ptr<PitchNetworkLog> l, std::vector<std::string> styleNames, float value, std::vector<int32_t> abilities)
        : log (std::move (l)), names (std::move (styleNames)), curveValue (value), capabilities (std::move (abilities)) {}

    std::vector<std::string> get_style_names() const override { return names; }
    qlx::style_range get_style (const std::string&) const override { return { 0.0f, 1.0f }; }
    void set_style (const std::string& name, float v) override
    {
        const std::scoped_lock sl (log->lock);
        log->styles.push_back ({ name, v });
    }
    // Looks the feature number up in the list given at construction, so a test can leave an
    // ability out.
    bool is_supported (std::int32_t feature) const override
    {
        return std::find (capabilities.begin(), capabilities.end(), feature) != capabilities.end();
    }
    void prepare_notes (std::vector<qlx::api::f0_note>& notes) override
    {
        for (auto& n : notes)
        {
            // The vibrato depth follows the parity of the pitch, so results can be told apart by
            // note: pitch 60 gets 0.0 and pitch 61 gets 0.5.
            n.transition_offset = 0.02;
            n.vibrato_depth = n.pitch % 2 == 0 ? 0.0 : 0.5;
        }
        const std::scoped_lock sl (log->lock);
        // Records the notes after they were filled in, and only then raises the counter, so a test
        // that sees the count can find the entry.
        log->prepared.push_back (notes);
        ++log->preparations;
    }
    double get_frame_period() const override { return 0.005; }
    std::vector<float> generate_curve (std::vector<qlx::api::f0_note>& notes, const std::vector<float>& reference, std::int32_t) override
    {
        {
            // Waits while a test holds the gate and lets go at once. The log's lock is not held
            // here, so the test can still read the log. The preparation was already counted, which
            // is how a test knows that a job has got this far.
            const std::scoped_lock hold (log->gate);
        }
        double total = 0.0;
        for (const auto& n : notes)
            total += n.duration;
        // Rounded down to whole frames: one note of 0.5 seconds gives 100.
        const auto frames = (size_t) (total / 0.005);
        std::vector<float> curve (frames, 0.0f);
        double t = 0.0;
        size_t j = 0;
        for (const auto& n : notes)
        {
            const auto until = t + n.duration;
            // The frame index runs on from note to note, so each frame is set once. In a note of
            // 0.5 seconds starting at 0, frames 0 to 49 stay at 0 and frames 50 to 99 take the
            // curve value. Silences, and notes no longer than a quarter second, stay at 0
            // throughout.
            for (; j < frames && (double) j * 0.005 < until; ++j)
                curve[j] = n.kind == qlx::silence || (double) j * 0.005 < t + 0.25 ? 0.0f : curveValue;
            t = until;
        }
        {
            const std::scoped_lock sl (log->lock);
            log->samples.push_back (reference);
        }
        // Counted after the reference samples were stored, so they are there for whoever sees the
        // new count.
        ++log->curves;
        return curve;
    }
    std::vector<float> generate (std::vector<qlx::api::f0_note>& notes, const std::vector<float>& r, std::int32_t f) override
    {
        return generate_curve (notes, r, f);
    }
    void evaluate_note (const qlx::api::f0_request& request) override
    {
        const std::scoped_lock sl (log->lock);
        log->requests.push_back (request);
    }

private:
    std::shared_ptr<PitchNetworkLog> log;
    std::vector<std::string> names;
    float curveValue;
    std::vector<int32_t> capabilities;
};

// By default a second-generation network: styles (capability 0) and reruns (capability 2).
inline std::unique_ptr<qlx::api::f0model> makeFakePitchModel (std::shared_ptr<PitchNetworkLog> log,
                                                              std::vector<std::string> styles = {}, float value = 1.0f,
                                                              std::vector<int32_t> capabilities = { 0, 2 })
{
    // The adapter goes straight into the model's record, which owns it from then on, and the model
    // in turn owns the record.
    auto record = std::make_unique<qlx::api::f0model::impl>();
    record->adapter = std::make_unique<FakePitchAdapter> (std::move (log), std::move (styles), value, std::move (capabilities));
    return std::make_unique<qlx::api::f0model> (std::move (record));
}

// One installed voice, "Ayla" version 1.2, with the fake network (or none).
struct FakeVoice : PitchVoice
{
    explicit FakeVoice (std::shared_ptr<PitchNetworkLog> l, bool network = true) : log (std::move (l)), hasNetwork (network) {}
    juce::String getName() const override { return name; }
    juce::String getVersionText() const override { return version; }
    // English passes through with its phoneset untouched; any other language, an unset one
    // included, becomes Japanese with romaji.
    void resolveLanguage (juce::String& language, juce::String& phoneset) const override
    {
        if (language != "english")
        {
            language = "japanese";
            phoneset = "romaji";
        }
    }
    bool supportsPhonemeLanguages() const override { return true; }
    std::shared_ptr<AutoPitchGenerator> createAutoPitchGenerator (AutoPitchGenerator::Services services) const override
    {
        // Counts requests, not generators: a voice without a network answers null and is counted
        // too. Each generator gets a model of its own, but they all write to the same log.
        ++created;
        return hasNetwork ? AutoPitchGenerator::create (makeFakePitchModel (log), services, { "english" }) : nullptr;
    }

    std::shared_ptr<PitchNetworkLog> log;
    bool hasNetwork;
    juce::String name { "Ayla" }, version { "1.2" };
    mutable std::atomic<int> created { 0 };
};

// Holds at most one voice and finds it by name alone, ignoring the version asked for. While no
// voice is set, nothing counts as installed and every lookup gives null.
struct FakeCatalogue : PitchVoiceCatalogue
{
    bool isInstalled (const juce::String& n) const override { return voice != nullptr && n == voice->name; }
    std::shared_ptr<const PitchVoice> findModel (const juce::String& n, const juce::String&) const override
    {
        return isInstalled (n) ? voice : nullptr;
    }
    std::shared_ptr<FakeVoice> voice;
};
} // namespace editing_test
