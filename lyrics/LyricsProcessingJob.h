// Converts the lyrics of one group reference on the lyrics processor's pool thread. It copies
// what it converts from its table entry when it starts, under the processor's event lock, so
// that queuing it costs the thread that edits the document nothing however large the group, and
// the edits made while it waits are converted by it. Running, it touches only its copy, the
// dictionary (its own lock) and the phonemizer cache (its own lock), and hands its result to the
// processor under the event lock unless asked to stop.
#pragma once

#include "lyrics/LyricsProcessor.h"

class Phonemizer;

class LyricsProcessingJob : public juce::ThreadPoolJob
{
public:
    using Listener = LyricsProcessingJobListener;

    LyricsProcessingJob (LyricsProcessor& processor, const LyricsProcessor::JobKey& key);
    ~LyricsProcessingJob() override;

    JobStatus runJob() override;

    const LyricsProcessor::JobKey& getKey() const noexcept { return key; }
    // True once the job has copied its entry; read and written under the processor's event lock.
    bool hasCopiedEntry() const noexcept { return copiedEntry; }
    // The result, once the job has run; the listener takes it over in jobFinished.
    std::unique_ptr<LyricsProcessor::JobResult> takeResult() { return std::move (result); }

private:
    // One run of touching notes with a pending note: its place in the group and its copies.
    struct Run
    {
        int first = 0;
        std::vector<LyricsProcessor::NoteResult> notes;
    };

    // Under the event lock.
    void copyEntry();
    void convertRun (Run& run, Phonemizer* groupPhonemizer);
    void convertSegment (Run& run, int first, int end, Phonemizer* phonemizer);
    // The segment's notes stay without phonemes of their own: reported converted, and marked
    // unconverted so that nobody sings the previous lyric's phonemes for them.
    void markUnconverted (Run& run, int first, int end);
    void report (Run& run, int i);

    LyricsProcessor::JobKey key;
    std::unique_ptr<LyricsProcessor::JobResult> result;
    LyricsProcessor& listener;
    bool copiedEntry = false;
    juce::String language, phoneset;
    bool relaxedPronunciation = false;
    std::vector<Run> runs;
    std::shared_ptr<DictionaryManager::UserDictionary> dictionary;
    bool allowNoteLanguages = false;
};
