// The lyrics result table and its entries.
#include "lyrics/LyricsProcessor.h"

#include "model/Project.h"
#include "model/Track.h"

// Leaves pending and unconverted as they are: a new entry starts out pending by default, but a
// caller rereading an existing one has to mark it pending itself.
void LyricsProcessor::NoteResult::readNote (const Note& note)
{
    takeTimes (note);
    lyrics = note.lyrics;
    if (note.phonemes.isNotEmpty())
        phonemes = note.phonemes;
    accentInput = accent = note.accent;
    // Stored even when empty, unlike phonemes above, so inputsDiffer can compare what the user
    // typed without mistaking a conversion result for it.
    phonemeInput = note.phonemes;
    languageOverride = note.attributes.languageOverride;
    phonesetOverride = note.attributes.phonesetOverride;
    source = &note;
}

bool LyricsProcessor::NoteResult::takeTimes (const Note& note)
{
    // The start is clamped to the end to keep start <= end: a note with onset 100 and end 80 is
    // stored as 80 to 80.
    const auto newEnd = note.getEnd(), newStart = std::min (note.getOnset(), newEnd);
    const bool changed = newStart != start || newEnd != end;
    start = newStart;
    end = newEnd;
    return changed;
}

bool LyricsProcessor::NoteResult::inputsDiffer (const Note& note) const
{
    return lyrics != note.lyrics || phonemeInput != note.phonemes || accentInput != note.accent
           || languageOverride != note.attributes.languageOverride || phonesetOverride != note.attributes.phonesetOverride;
}

std::unique_ptr<LyricsProcessor::GroupResult> LyricsProcessor::GroupResult::forReference (NoteGroupReference& reference, const LyricsVoiceCatalogue* voices)
{
    auto entry = std::make_unique<GroupResult>();
    entry->group = reference.getTarget();
    entry->reference = &reference;
    if (entry->group != nullptr)
    {
        for (int i = 0; i < entry->group->getNumNotes(); ++i)
        {
            // The entry is appended before the note is looked up, so entry i stands for note i
            // even if getNote returns null; such an entry keeps its defaults and a null source.
            auto& note = entry->notes.emplace_back();
            if (const auto* live = entry->group->getNote (i))
                note.readNote (*live);
        }
    }
    // Reads the reference set above, so it has to come after that assignment; it runs for a
    // reference without a target too.
    entry->updateLanguage (voices);
    return entry;
}

void LyricsProcessor::GroupResult::updateLanguage (const LyricsVoiceCatalogue* voices)
{
    const auto database = reference->getEffectiveDatabase();
    language = database.getEffectiveLanguage();
    phoneset = database.getEffectivePhoneset();
    if (voices != nullptr)
        voices->resolveLanguage (database, language, phoneset);
    relaxedPronunciation = reference->getEffectiveVoice().relaxedPronunciation == VoiceInfo::triTrue;
}

// Example: for notes 0-10, 10-20 and 25-30 with only the second pending, the first two touch and
// give the run (0, 2); the third starts after 20, forms its own run and is dropped because nothing
// in it is pending.
std::vector<std::pair<int, int>> LyricsProcessor::GroupResult::getPendingRuns() const
{
    std::vector<std::pair<int, int>> runs;
    const int count = (int) notes.size();
    for (int first = 0; first < count;)
    {
        int end = first + 1;
        // The second half of the loop condition matters when starts are out of order: 50-60
        // followed by 10-20 passes the first test but not the second, so the two are kept apart.
        bool pending = notes[(size_t) first].pending;
        // Touching or overlapping notes share a run: the conversion sees them together.
        for (; end < count && notes[(size_t) end].start <= notes[(size_t) end - 1].end && notes[(size_t) end - 1].start <= notes[(size_t) end].end; ++end)
            pending = pending || notes[(size_t) end].pending;
        if (pending)
            runs.emplace_back (first, end);
        first = end;
    }
    return runs;
}

std::unique_ptr<LyricsProcessor::TrackResult> LyricsProcessor::TrackResult::forTrack (Track& track, const LyricsVoiceCatalogue* voices)
{
    auto entry = std::make_unique<TrackResult>();
    entry->track = &track;
    // The bound is inclusive because index 0 is the main reference: with two further references
    // the loop visits 0, 1 and 2.
    for (int j = 0; j <= track.getNumGroupReferences(); ++j)
        if (auto* reference = track.getGroupReference (j))
            entry->groups.push_back (GroupResult::forReference (*reference, voices));
    return entry;
}

LyricsProcessor::TrackResult* LyricsProcessor::ResultTable::getTrack (int track) const
{
    return track >= 0 && track < (int) tracks.size() ? tracks[(size_t) track].get() : nullptr;
}

LyricsProcessor::GroupResult* LyricsProcessor::ResultTable::getGroup (int track, int group) const
{
    const auto* entry = getTrack (track);
    return entry != nullptr && group >= 0 && group < (int) entry->groups.size() ? entry->groups[(size_t) group].get() : nullptr;
}

LyricsProcessor::GroupResult* LyricsProcessor::ResultTable::getGroupOf (const NoteGroupReference* reference) const
{
    const auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    const auto* owner = track != nullptr ? track->getProject() : nullptr;
    if (owner == nullptr)
        return nullptr;
    // The lookup goes by the reference's current position in the project and does not compare it
    // with the entry's own reference pointer, so the table must mirror the project's order for the
    // right entry to come back.
    return getGroup (owner->getChildIndex (track), reference->getIndexInParent());
}

void LyricsProcessor::ResultTable::rebuild (Project* newProject, const LyricsVoiceCatalogue* voices)
{
    // Built before the write lock is taken, so readers wait only for the swap. Entry pointers
    // obtained earlier dangle once the old tracks are replaced; a null project leaves the table
    // empty.
    std::vector<std::unique_ptr<TrackResult>> built;
    if (newProject != nullptr)
        for (int t = 0; t < newProject->getNumTracks(); ++t)
            built.push_back (TrackResult::forTrack (*newProject->getTrack (t), voices));
    const ScopedWrite sw (lock);
    tracks = std::move (built);
    project = newProject;
}
