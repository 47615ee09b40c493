/*
 * Turns the pending notes of one group reference into phonemes and accents on a pool thread. The
 * job copies its input under the event lock, converts without that lock, then takes it again to
 * deliver. Each run of notes is cut into segments of one language pair, and each segment goes
 * through one phonemizer call. Notes leave through report, which moves them into the result, so
 * nothing may read a note after it was reported.
 */
#include "lyrics/LyricsProcessingJob.h"

#include "lyrics/LanguageManager.h"
#include "lyrics/UserDictionary.h"
#include "model/Blicks.h"
#include "model/Note.h"
#include "model/NoteGroupReference.h"

namespace
{

bool isToneDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}
} // namespace

LyricsProcessingJob::LyricsProcessingJob (LyricsProcessor& processor, const LyricsProcessor::JobKey& jobKey)
    : juce::ThreadPoolJob ("LPJ " + juce::String (jobKey.track) + "-" + juce::String (jobKey.group)), key (jobKey), listener (processor)
{
}

LyricsProcessingJob::~LyricsProcessingJob() = default;

void LyricsProcessingJob::copyEntry()
{
    // Set even when no entry is found: from here on the processor must queue a new job for an edit
    // instead of relying on this one.
    copiedEntry = true;
    const auto* entry = listener.getResults().getGroup (key.track, key.group);
    if (entry == nullptr)
        return;
    listener.copyingEntry (this);
    dictionary = listener.getDictionaries().findDictionary (entry->reference);
    if (const auto* voices = listener.getVoices(); voices != nullptr && entry->reference != nullptr)
        allowNoteLanguages = voices->supportsPerNoteLanguage (entry->reference->getEffectiveDatabase());
    language = entry->language;
    phoneset = entry->phoneset;
    relaxedPronunciation = entry->relaxedPronunciation;
    // Whole runs are copied, including notes that are not pending, because the phonemizer needs
    // the neighbours as context.
    for (const auto& [first, end] : entry->getPendingRuns())
        runs.push_back ({ first, { entry->notes.begin() + first, entry->notes.begin() + end } });
}

juce::ThreadPoolJob::JobStatus LyricsProcessingJob::runJob()
{
    listener.jobStarted (this);
    {
        const juce::ScopedLock sl (listener.getEventLock());
        // The job may have been cancelled while it waited for the lock, and the entry's reference
        // may then be gone.
        if (shouldExit())
            return jobHasFinished;
        copyEntry();
    }
    result = std::make_unique<LyricsProcessor::JobResult>();
    result->key = key;

    auto* groupPhonemizer = LanguageManager::getInstance()->getCache().get ({ language, phoneset, false });
    for (auto& run : runs)
    {
        if (shouldExit())
            return jobHasFinished;
        convertRun (run, groupPhonemizer);
    }

    const juce::ScopedLock sl (listener.getEventLock());
    // The processor cancels jobs while holding this lock, so a job that passes the test here
    // cannot be cancelled before it has delivered.
    if (! shouldExit())
        listener.jobFinished (this);
    return jobHasFinished;
}

void LyricsProcessingJob::convertRun (Run& run, Phonemizer* groupPhonemizer)
{
    const int end = run.first + (int) run.notes.size();
    // Without a phonemizer for the group there is nothing to convert in context, so notes that are
    // not pending keep their earlier result.
    if (groupPhonemizer == nullptr)
    {
        for (int i = run.first; i < end; ++i)
            if (run.notes[(size_t) (i - run.first)].pending)
                markUnconverted (run, i, i + 1);
        return;
    }
    // Segments: stretches of the run whose notes share one language pair.
    const auto pairOf = [&] (int i) {
        const auto& note = run.notes[(size_t) (i - run.first)];
        return note.languageOverride.isNotEmpty() ? std::make_pair (note.languageOverride, note.phonesetOverride)
                                                  : std::make_pair (language, phoneset);
    };
    // Notes in english, english, mandarin, english make three segments, and no segment sees the
    // words of another.
    for (int segmentStart = run.first; segmentStart < end;)
    {
        const auto pair = pairOf (segmentStart);
        int segmentEnd = segmentStart + 1;
        while (segmentEnd < end && pairOf (segmentEnd) == pair)
            ++segmentEnd;
        auto* phonemizer = groupPhonemizer;
        // Where the voice does not support languages per note, the run is still split, but each
        // segment uses the group's phonemizer.
        if (allowNoteLanguages && (pair.first != language || pair.second != phoneset))
            phonemizer = LanguageManager::getInstance()->getCache().get ({ pair.first, pair.second, false });
        convertSegment (run, segmentStart, segmentEnd, phonemizer);
        segmentStart = segmentEnd;
    }
}

void LyricsProcessingJob::report (Run& run, int i)
{
    auto& note = run.notes[(size_t) (i - run.first)];
    note.pending = false;
    // The index goes into changedNotes and the note into notes at the same position; the processor
    // pairs the two lists by that position.
    result->changedNotes.add (i);
    result->notes.push_back (std::move (note));
}

void LyricsProcessingJob::markUnconverted (Run& run, int first, int end)
{
    for (int i = first; i < end; ++i)
    {
        auto& note = run.notes[(size_t) (i - run.first)];
        // Phonemes and accent the user typed survive; without typed ones the fields become empty,
        // which drops results of an earlier lyric.
        note.phonemes = note.phonemeInput;
        note.accent = note.accentInput;
        note.unconverted = true;
        report (run, i);
    }
}

void LyricsProcessingJob::convertSegment (Run& run, int first, int end, Phonemizer* phonemizer)
{
    if (phonemizer == nullptr)
    {
        markUnconverted (run, first, end);
        return;
    }
    const auto noteAt = [&] (int i) -> LyricsProcessor::NoteResult& { return run.notes[(size_t) (i - run.first)]; };

    juce::StringArray lyrics;
    juce::Array<double> lengths;
    juce::Array<bool> apostrophes;
    for (int i = first; i < end; ++i)
    {
        const auto& note = noteAt (i);
        auto lyric = note.lyrics;
        lengths.add ((double) (note.end - note.start) / Blicks::perQuarter);
        // The apostrophe is remembered and cut off, so "'cause" is looked up and converted as
        // "cause"; applyApostrophes gets the flags afterwards.
        apostrophes.add (lyric.startsWithChar ('\''));
        if (apostrophes.getLast())
            lyric = lyric.substring (1);
        // A dictionary hit replaces the lyric by its phonemes after a dot: "hh" and "ah" become
        // ".hh ah". A lyric that is phoneme input already is not looked up.
        if (! Phonemizer::isPhonemeInput (lyric) && dictionary != nullptr)
            if (const auto pronunciation = dictionary->lookup (lyric); ! pronunciation.isEmpty())
                lyric = "." + pronunciation.joinIntoString (" ");
        lyrics.add (lyric);
    }

    auto words = phonemizer->convert (lyrics);
    if (words.isEmpty())
    {
        markUnconverted (run, first, end);
        return;
    }
    phonemizer->applyApostrophes (words, apostrophes);
    if (relaxedPronunciation)
        phonemizer->applyRelaxedPronunciation (words, lengths);

    const bool mandarin = phonemizer->getLanguage() == "mandarin";
    for (int k = 0; k < words.size(); ++k)
    {
        // Word k belongs to note first + k, so the phonemizer must not return more words than it
        // was given lyrics.
        auto& note = noteAt (first + k);
        const auto& word = words.getReference (k);
        // Phonemes typed by the user win over the converted ones.
        if (note.phonemeInput.isEmpty())
        {
            juce::StringArray syllables;
            for (const auto& syllable : word.syllables)
                syllables.add (syllable.phonemes.joinIntoString (" "));
            note.phonemes = syllables.joinIntoString (" ");
        }
        if (note.accentInput.isEmpty() && ! word.syllables.isEmpty())
        {
            // Only the first syllable's number counts, and a mandarin 0 becomes 1.
            note.accent = juce::String (word.syllables.getReference (0).number);
            if (mandarin && note.accent == "0")
                note.accent = "1";
        }
        // A digit ending the lyric overrides even a typed accent: "ma3" gives "3". An empty lyric
        // yields a null character here, which is no digit.
        if (const auto last = note.lyrics.getLastCharacter(); isToneDigit (last))
            note.accent = juce::String::charToString (last);
        // Has to follow the digit test, so that a breath or a note without phonemes ends up with
        // no accent whatever its lyric says.
        if (note.phonemes == "br" || note.phonemes.isEmpty())
            note.accent = {};
        // A lyric the front end found no phonemes in (kana under English) gave nothing, as a
        // lyric without a phonemizer does; a continuation holds the note before it instead.
        const auto& lyric = note.lyrics;
        note.unconverted = note.phonemes.isEmpty() && lyric.isNotEmpty() && ! Note::isDashLyric (lyric) && ! Note::isPlusLyric (lyric);
    }
    // Runs after the loop because it moves the notes away, and covers the context notes too, since
    // they were converted along with the pending ones.
    for (int i = first; i < end; ++i)
        report (run, i);
}
