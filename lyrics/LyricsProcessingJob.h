// Converts the lyrics of one group reference on the lyrics processor's pool thread. Made under
// the processor's event lock, it copies its table entry and finds its user dictionary then;
// running, it touches only its copy, the dictionary (its own lock) and the phonemizer cache (its
// own lock), and hands its result to the processor under the event lock unless asked to stop.
#pragma once

#include "lyrics/LyricsProcessor.h"

class Phonemizer;

class LyricsProcessingJob : public juce::ThreadPoolJob
{
public:
    using Listener = LyricsProcessingJobListener;

    // The processor's event lock is held by the caller.
    LyricsProcessingJob (LyricsProcessor& processor, const LyricsProcessor::JobKey& key);
    ~LyricsProcessingJob() override;

    JobStatus runJob() override;

    const LyricsProcessor::JobKey& getKey() const noexcept { return key; }
    // The result, once the job has run; the listener takes it over in jobFinished.
    std::unique_ptr<LyricsProcessor::JobResult> takeResult() { return std::move (result); }

private:
    void convertSegment (int first, int end, Phonemizer* phonemizer);
    // The segment's notes stay without phonemes of their own: reported converted, and marked
    // unconverted so that nobody sings the previous lyric's phonemes for them.
    void markUnconverted (int first, int end);

    LyricsProcessor::JobKey key;
    std::unique_ptr<LyricsProcessor::JobResult> result;
    LyricsProcessor& listener;
    LyricsProcessor::GroupResult group;
    std::shared_ptr<DictionaryManager::UserDictionary> dictionary;
    bool allowNoteLanguages = false;
};
