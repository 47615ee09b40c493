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
    if (const auto* entry = processor.getResults().getGroup (key.track, key.group))
    {
        dictionary = processor.getDictionaries().findDictionary (entry->reference);
        group = *entry;
        if (const auto* voices = processor.getVoices(); voices != nullptr && entry->reference != nullptr)
            allowNoteLanguages = voices->supportsPerNoteLanguage (entry->reference->getEffectiveDatabase());
    }
}

LyricsProcessingJob::~LyricsProcessingJob() = default;

juce::ThreadPoolJob::JobStatus LyricsProcessingJob::runJob()
{
    listener.jobStarted (this);
    result = std::make_unique<LyricsProcessor::JobResult>();
    result->key = key;

    auto& cache = LanguageManager::getInstance()->getCache();
    auto* groupPhonemizer = cache.get ({ group.language, group.phoneset, false });
    const int count = (int) group.notes.size();
    if (groupPhonemizer == nullptr)
    {
        for (int i = 0; i < count; ++i)
            if (group.notes[(size_t) i].pending)
                markUnconverted (i, i + 1);
    }
    else
    {
        for (const auto& [first, end] : group.getPendingRuns())
        {
            // Segments: stretches of the run whose notes share one language pair.
            const auto pairOf = [this] (int i) {
                const auto& note = group.notes[(size_t) i];
                return note.languageOverride.isNotEmpty() ? std::make_pair (note.languageOverride, note.phonesetOverride)
                                                          : std::make_pair (group.language, group.phoneset);
            };
            for (int segmentStart = first; segmentStart < end;)
            {
                const auto pair = pairOf (segmentStart);
                int segmentEnd = segmentStart + 1;
                while (segmentEnd < end && pairOf (segmentEnd) == pair)
                    ++segmentEnd;
                auto* phonemizer = groupPhonemizer;
                if (allowNoteLanguages && (pair.first != group.language || pair.second != group.phoneset))
                    phonemizer = cache.get ({ pair.first, pair.second, false });
                convertSegment (segmentStart, segmentEnd, phonemizer);
                segmentStart = segmentEnd;
            }
        }
    }

    {
        const juce::ScopedLock sl (listener.getEventLock());
        if (! shouldExit())
        {
            result->group = group;
            listener.jobFinished (this);
        }
    }
    return jobHasFinished;
}

void LyricsProcessingJob::markUnconverted (int first, int end)
{
    for (int i = first; i < end; ++i)
    {
        auto& note = group.notes[(size_t) i];
        note.phonemes = note.phonemeInput;
        note.accent = note.accentInput;
        note.unconverted = true;
        note.pending = false;
        result->changedNotes.add (i);
    }
}

void LyricsProcessingJob::convertSegment (int first, int end, Phonemizer* phonemizer)
{
    if (phonemizer == nullptr)
    {
        markUnconverted (first, end);
        return;
    }

    juce::StringArray lyrics;
    juce::Array<double> lengths;
    juce::Array<bool> apostrophes;
    for (int i = first; i < end; ++i)
    {
        const auto& note = group.notes[(size_t) i];
        auto lyric = note.lyrics;
        lengths.add ((double) (note.end - note.start) / Blicks::perQuarter);
        apostrophes.add (lyric.startsWithChar ('\''));
        if (apostrophes.getLast())
            lyric = lyric.substring (1);
        if (! Phonemizer::isPhonemeInput (lyric) && dictionary != nullptr)
            if (const auto pronunciation = dictionary->lookup (lyric); ! pronunciation.isEmpty())
                lyric = "." + pronunciation.joinIntoString (" ");
        lyrics.add (lyric);
    }

    auto words = phonemizer->convert (lyrics);
    if (words.isEmpty())
    {
        markUnconverted (first, end);
        return;
    }
    phonemizer->applyApostrophes (words, apostrophes);
    if (group.relaxedPronunciation)
        phonemizer->applyRelaxedPronunciation (words, lengths);

    const bool mandarin = phonemizer->getLanguage() == "mandarin";
    for (int k = 0; k < words.size(); ++k)
    {
        auto& note = group.notes[(size_t) (first + k)];
        const auto& word = words.getReference (k);
        if (note.phonemeInput.isEmpty())
        {
            juce::StringArray syllables;
            for (const auto& syllable : word.syllables)
                syllables.add (syllable.phonemes.joinIntoString (" "));
            note.phonemes = syllables.joinIntoString (" ");
        }
        if (note.accentInput.isEmpty() && ! word.syllables.isEmpty())
        {
            note.accent = juce::String (word.syllables.getReference (0).number);
            if (mandarin && note.accent == "0")
                note.accent = "1";
        }
        if (const auto last = note.lyrics.getLastCharacter(); isToneDigit (last))
            note.accent = juce::String::charToString (last);
        if (note.phonemes == "br" || note.phonemes.isEmpty())
            note.accent = {};
        note.unconverted = false;
    }
    for (int i = first; i < end; ++i)
    {
        group.notes[(size_t) i].pending = false;
        result->changedNotes.add (i);
    }
}
