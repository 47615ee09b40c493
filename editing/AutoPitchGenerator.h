// Automatic pitch: owns one pitch network and the options of the current run, turns notes into
// the network's note records, and generates over partitions of the selection (Auto Pitch Tuning,
// written back as undoable edits) or over copies of notes (instant mode, returned as points).
// Always owned by a shared pointer. One run at a time: configure, then generate, on one thread
// (the message thread, a "CMDThread" or an instant-mode worker); it reads the document only
// through the plan's copies and the lyrics table under its read lock.
#pragma once

#include "editing/AutoPitchOptions.h"
#include "editing/PartitioningSelectionProcessor.h"
#include "engine/pitchapi/f0model.h"
#include "lyrics/LyricsProcessor.h"

#include <memory>
#include <vector>

class PitchVoiceCatalogue;

class AutoPitchGenerator : public PartitioningSelectionProcessor
{
public:
    // What the generator reads beside its notes: the lyrics results (phonemes of the notes) and
    // the voice catalogue; both may be null, and both outlive the generator.
    struct Services
    {
        const LyricsProcessor::ResultTable* lyrics = nullptr;
        const PitchVoiceCatalogue* voices = nullptr;
        // How long a worker waits for a lyric still being converted before it takes the lyric as
        // it stands (tests hold lyrics back longer than any run lasts).
        int pendingLyricsBudgetMs = 1000;
    };

    struct NoteContext
    {
        juce::String language;
        AutoPitchOptions options;
        juce::StringArray rapLanguages;
    };

    using Point = std::pair<int64_t, float>; // blick, cents

    struct GeneratedPitch
    {
        juce::Array<Point> pitchPoints;
        juce::OwnedArray<Note> notes;
    };

    // (seconds, value) pairs sorted by time.
    using VibratoEnvelope = std::vector<std::pair<double, float>>;

    static std::shared_ptr<AutoPitchGenerator> create (std::unique_ptr<qlx::api::f0model> model, Services services,
                                                       const juce::StringArray& rapLanguages);
    // Null when the file cannot be read or holds no usable pitch network.
    static std::shared_ptr<AutoPitchGenerator> createFromFile (const juce::File& file, Services services);

    juce::Array<AutoPitchStyleField> getStyles() const;
    // 0: singing styles, 1: reruns with new seeds (second generation), 2 and 3: further abilities.
    bool isSupported (int feature) const;

    // Prepares the network for a run over the reference; reads only the snapshot.
    void configure (const ReferenceSnapshot& reference, const AutoPitchOptions& runOptions);
    const AutoPitchOptions& getOptions() const noexcept { return options; }

    static void convertNote (qlx::api::f0_note& out, const Note& note, const TimeAxis& timeAxis, int64_t blickOffset,
                             const NoteContext& context);
    // A note of the reference, its phonemes and accent taken from the lyrics results. Off the
    // message thread a pending entry is awaited for up to the services' budget; on it, never.
    void convertNoteWithLyrics (qlx::api::f0_note& out, const Note& note, int noteIndex, const ReferenceSnapshot& reference) const;
    static std::vector<float> sampleVibratoEnvelope (const ReferenceSnapshot& reference, double t0, double t1, double period);

    // Instant mode: generates over note copies in project time and changes nothing.
    std::unique_ptr<GeneratedPitch> generateForNotes (const juce::Array<const Note*>& notes, const TimeAxis& timeAxis,
                                                      const VibratoEnvelope* vibratoEnvelope);

    std::unique_ptr<PartitionResult> generateOverRange (const Plan& plan, juce::Range<int> range) override;
    void applyResults (const Plan& plan, Results& results) override;
    juce::String getStatusText() const override { return "Generating pitch..."; }

    static qlx::api::f0_note makeSilencePad (int32_t pitch);
    // The generated note values written into a note's attributes (and, for rap, its system ones).
    static void applyNoteOutputs (Note& note, const qlx::api::f0_note& record);

private:
    AutoPitchGenerator (std::unique_ptr<qlx::api::f0model> model, Services services, const juce::StringArray& rapLanguages);

    NoteContext makeContext (const juce::String& contextLanguage) const { return { contextLanguage, options, rapLanguages }; }

    Services services;
    std::unique_ptr<qlx::api::f0model> model;
    AutoPitchOptions options;
    juce::StringArray rapLanguages;
    juce::String language;
};
