// Regenerates the instant-mode pitch of one note range of one group reference. Built on the
// message thread, where it takes everything it reads: the group's published (immutable) notes of
// the range with up to five context notes each side, the reference's settings, tempo map and
// Vibrato Envelope, and the phonemes the lyrics processor has for the notes. It then runs on the
// instant-mode processor's worker, which makes the notes' working copies (a launch over a whole
// group costs the message thread no copy of a note), generates chunk by chunk and hands points
// and note copies to the processor; it never touches the document. A stop request ends it at the
// next step (phoneme wait, chunk, hand-off).
#pragma once

#include "editing/AutoPitchGenerator.h"
#include "editing/PitchModel.h"

#include <atomic>

class InstantModeProcessor;
class NoteGroup;
class NoteGroupReference;
class Track;

class InstantModeProcessingJob : public juce::ThreadPoolJob
{
public:
    struct LaunchOptions
    {
        NoteGroupReference* reference = nullptr;
        int64_t start = 0, end = 0; // project blicks
        int firstNote = 0, lastNote = 0;
        const TimeAxis* timeAxis = nullptr;

        // Message thread; the indices must be valid.
        static LaunchOptions fromNotes (NoteGroupReference& reference, int first, int last, const TimeAxis& timeAxis);
        static LaunchOptions fromBlicks (NoteGroupReference& reference, int64_t start, int64_t end, const TimeAxis& timeAxis);
    };

    struct ResultNote
    {
        std::shared_ptr<const Note> published; // the group note it was made for, as copied
        int index = -1;
        std::unique_ptr<Note> generated;
    };

    struct Result
    {
        juce::Array<AutoPitchGenerator::Point> points; // project blicks, cents
        std::vector<ResultNote> notes;
        ReferenceSnapshot reference;
        Track* track = nullptr; // identity only
    };

    // Message thread.
    InstantModeProcessingJob (InstantModeProcessor& processor, LaunchOptions options);
    ~InstantModeProcessingJob() override;

    JobStatus runJob() override;

    // Read by the processor's job selection (identity only).
    NoteGroupReference* getReference() const noexcept { return snapshot.reference; }
    NoteGroup* getGroup() const noexcept { return snapshot.group; }
    Track* getTrack() const noexcept { return track; }
    int64_t getStart() const noexcept { return start; }
    int64_t getEnd() const noexcept { return end; }
    int getFirstNote() const noexcept { return firstNote; }
    int getLastNote() const noexcept { return lastNote; }
    std::shared_ptr<std::atomic<double>> getProgressValue() const { return progress; }

private:
    struct JobNote
    {
        int index;
        std::shared_ptr<const Note> published;
        std::unique_ptr<Note> copy; // made on the worker; onset and pitch in project terms
    };
    struct PhonemeRequest;

    // Message thread: the published notes of the range that no other note overlaps.
    void collectNotes (const NoteGroup& group, int contextStart, int contextEnd);
    // On the worker: the working copies and the pitch model's records of the notes and rests.
    void copyNotes();
    // On the worker: the envelope over the job's whole span, a sample every 64th of a quarter,
    // is the job's longest preparation and reads only the copies the job holds.
    void sampleVibrato();
    bool awaitPhonemes();
    std::unique_ptr<Result> generate (AutoPitchGenerator& generator);

    InstantModeProcessor& processor;
    std::weak_ptr<bool> processorAlive;
    Track* track = nullptr;
    int firstNote = 0, lastNote = 0;
    int64_t start = 0, end = 0;
    ReferenceSnapshot snapshot;
    std::vector<JobNote> notes;
    std::vector<PitchModel::NoteParameters> modelRecords; // the notes and rests, for the vibrato
    AutoPitchGenerator::VibratoEnvelope vibratoSamples;
    std::shared_ptr<PhonemeRequest> phonemes;
    std::shared_ptr<std::atomic<double>> progress = std::make_shared<std::atomic<double>> (0.0);
};
