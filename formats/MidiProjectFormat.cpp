#include "formats/MidiProjectFormat.h"

#include "formats/CheckedFileReader.h"
#include "formats/ImportSupport.h"
#include "formats/SafeFileWriter.h"
#include "model/ProjectBounds.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

namespace
{
void insertSorted (std::vector<int32_t>& values, int32_t value)
{
    const auto it = std::lower_bound (values.begin(), values.end(), value);
    if (it == values.end() || *it != value)
        values.insert (it, value);
}

bool isSoundingNoteOn (const juce::MidiMessage& message)
{
    return message.isNoteOn (false);
}

// The framework reads a tempo's three bytes without looking at the event's length.
bool isTempoEvent (const juce::MidiMessage& message)
{
    return message.isTempoMetaEvent() && message.getMetaEventLength() >= 3;
}

// For each event index, the time stamp of the note-off that ends it (a note-on of the same note
// and channel before any note-off ends it too), or -1. One pass, however many notes stay open.
std::vector<double> findNoteEnds (const juce::MidiMessageSequence& sequence)
{
    std::vector<double> ends ((size_t) sequence.getNumEvents(), -1.0);
    std::map<std::pair<int, int>, int> open; // (channel, note) -> index of its note-on
    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        const auto& message = sequence.getEventPointer (i)->message;
        if (! message.isNoteOnOrOff())
            continue;

        const auto key = std::make_pair (message.getChannel(), message.getNoteNumber());
        if (const auto it = open.find (key); it != open.end())
        {
            ends[(size_t) it->second] = message.getTimeStamp();
            open.erase (it);
        }
        if (isSoundingNoteOn (message))
            open[key] = i;
    }
    return ends;
}

// A time signature's numerator and the power of two of its denominator are its first two bytes;
// the two click values after them are not kept. A shorter event, or a denominator beyond what a
// measure mark holds, is no signature.
std::optional<std::pair<int32_t, int32_t>> timeSignatureOf (const juce::MidiMessage& message)
{
    if (! message.isMetaEvent() || message.getMetaEventType() != 0x58 || message.getMetaEventLength() < 2)
        return std::nullopt;
    const auto* data = message.getMetaEventData();
    if (data[1] > 30 || (1 << data[1]) > MeasureMark::maximumMeterValue)
        return std::nullopt;
    return std::pair<int32_t, int32_t> { data[0], 1 << data[1] };
}

juce::String lyricOf (const juce::MidiMessage& message)
{
    return message.getTextFromTextMetaEvent().removeCharacters (juce::String ("\n\r") + juce::String::charToString (0x07));
}

// "bar 5, beat 2" for a blick, counted from 1 as a score shows it.
juce::String barAndBeat (const TimeAxis& axis, int64_t blick)
{
    const auto measure = axis.getMeasureAt (blick);
    const auto* mark = axis.getMeasureMarkAt (measure);
    const auto beatLength = Blicks::perWhole / std::max (1, mark != nullptr ? mark->denominator : 4);
    const auto beat = (blick - axis.getBlickFromMeasure (measure)) / beatLength;
    return "bar " + juce::String (measure + 1) + ", beat " + juce::String (beat + 1);
}

// A note held for longer than this is a stuck note or a slip, never singing: rendering it would
// take hours of audio and gigabytes of memory.
constexpr double longestNoteSeconds = 600.0;

// Leaves out the notes longer than that and says how many there were and where the first was.
juce::String dropOverlongNotes (Project& project)
{
    const auto& axis = project.getTimeAxis();
    int count = 0;
    juce::String first;
    int64_t firstOnset = 0;
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        // All in one pass, however many go.
        project.getTrack (t)->mainGroup.dropNotes ([&] (const Note& note) {
            if (axis.getSecondsFromBlick (note.getEnd()) - axis.getSecondsFromBlick (note.getOnset()) <= longestNoteSeconds)
                return false;
            ++count;
            if (first.isEmpty() || note.getOnset() < firstOnset)
            {
                firstOnset = note.getOnset();
                first = project.getTrack (t)->name + " at " + barAndBeat (axis, firstOnset);
            }
            return true;
        });
    }
    if (count == 0)
        return {};
    return juce::String (count) + (count == 1 ? " note lasts" : " notes last") + " longer than ten minutes and "
           + (count == 1 ? "was" : "were") + " left out; the first is in " + first + ".";
}

// Notes that overlap another are not sung, and exported MIDI often lets each note run a few
// ticks into the next: the import says how many notes that silences and where the first is.
juce::String describeOverlappingNotes (const Project& project)
{
    int count = 0;
    const Note* first = nullptr;
    const Track* firstTrack = nullptr;
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        const auto& group = project.getTrack (t)->mainGroup;
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            const auto& note = *group.getNote (i);
            if (group.countNotesOver (note) == 1)
                continue;
            ++count;
            if (first == nullptr || note.getOnset() < first->getOnset())
            {
                first = &note;
                firstTrack = project.getTrack (t);
            }
        }
    }
    if (first == nullptr)
        return {};
    return juce::String (count) + (count == 1 ? " note overlaps another and will not be sung" : " notes overlap others and will not be sung")
           + "; the first is in " + firstTrack->name + " at " + barAndBeat (project.getTimeAxis(), first->getOnset())
           + ". To sing them, select the notes and choose Modify > Remove Short Silences...";
}

juce::String joinLines (const juce::String& first, const juce::String& second)
{
    return first.isEmpty() ? second : second.isEmpty() ? first : first + "\n" + second;
}

juce::String nameApartFrom (const juce::String& name, const juce::StringArray& taken)
{
    auto candidate = name;
    for (int number = 2; taken.contains (candidate); ++number)
        candidate = name + " (" + juce::String (number) + ")";
    return candidate;
}
} // namespace

//==============================================================================
juce::String MidiProjectFormat::MidiTrackInfo::getLowestNoteName() const
{
    return juce::MidiMessage::getMidiNoteName (noteNumbers.empty() ? 0 : noteNumbers.front(), true, true, 4);
}

juce::String MidiProjectFormat::MidiTrackInfo::getHighestNoteName() const
{
    return juce::MidiMessage::getMidiNoteName (noteNumbers.empty() ? 0 : noteNumbers.back(), true, true, 4);
}

juce::StringArray MidiProjectFormat::MidiTrackInfo::getInstrumentFamilies() const
{
    juce::StringArray families;
    for (const auto program : programNumbers)
        families.add (juce::MidiMessage::getGMInstrumentBankName (program / 8));
    return families;
}

//==============================================================================
bool MidiProjectFormat::readFile (const juce::File& source)
{
    lastFile = source;
    const auto read = CheckedFileReader::read (source, maximumFileBytes);
    if (! read.ok())
    {
        error = read.missing ? juce::String ("Failed to open file.") : read.problem;
        return false;
    }
    return readMemory (read.data);
}

bool MidiProjectFormat::readMemory (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream stream (data, false);
    return readStream (stream);
}

bool MidiProjectFormat::readStream (juce::InputStream& stream)
{
    trackInfos.clear();
    // Notes are paired with their note-offs by findNoteEnds, in one pass.
    if (! midiFile.readFrom (stream, false))
    {
        error = "Failed to open midi.";
        return false;
    }
    if (midiFile.getTimeFormat() < 0)
    {
        error = "SMPTE format is not supported.";
        return false;
    }
    // Ticks per quarter note divide every time stamp.
    if (midiFile.getTimeFormat() == 0)
    {
        error = "The Midi file has no time division.";
        return false;
    }
    if (midiFile.getNumTracks() == 0)
    {
        error = "The Midi file is empty.";
        return false;
    }

    for (int i = 0; i < midiFile.getNumTracks(); ++i)
        collectTrackInfos (*midiFile.getTrack (i));
    return true;
}

void MidiProjectFormat::collectTrackInfos (const juce::MidiMessageSequence& sequence)
{
    std::vector<MidiTrackInfo> infos (17);
    for (int channel = 0; channel < 17; ++channel)
    {
        infos[(size_t) channel].sequence = &sequence;
        infos[(size_t) channel].channel = channel;
    }

    for (const auto* event : sequence)
    {
        const auto& message = event->message;
        auto& info = infos[(size_t) juce::jlimit (0, 16, message.getChannel())];
        if (isSoundingNoteOn (message))
        {
            ++info.noteCount;
            ++info.eventCount;
            insertSorted (info.noteNumbers, message.getNoteNumber());
        }
        else if (isTempoEvent (message))
            ++info.eventCount;
        else if (message.isProgramChange())
            insertSorted (info.programNumbers, message.getProgramChangeNumber());
    }

    for (auto& info : infos)
        if (info.eventCount > 0)
            trackInfos.push_back (std::move (info));
}

//==============================================================================
std::unique_ptr<Project> MidiProjectFormat::load (const juce::File& source)
{
    if (! readFile (source))
        return nullptr;

    std::vector<bool> selection;
    for (const auto& info : trackInfos)
        selection.push_back (info.noteCount > 0);
    return createProject (selection);
}

std::unique_ptr<Project> MidiProjectFormat::createProject (const std::vector<bool>& selection)
{
    if (std::find (selection.begin(), selection.end(), true) == selection.end())
    {
        error = "No track is selected for loading.";
        return nullptr;
    }

    // Counted from the track list before anything is built; each sounding note-on makes one note.
    int64_t numTracks = 0, numNotes = 0, mostNotesOfATrack = 0;
    for (size_t i = 0; i < trackInfos.size() && i < selection.size(); ++i)
        if (selection[i])
        {
            ++numTracks;
            numNotes += trackInfos[i].noteCount;
            mostNotesOfATrack = std::max<int64_t> (mostNotesOfATrack, trackInfos[i].noteCount);
        }
    if (const auto excess = ProjectBounds::findExcessOfCounts (numTracks, mostNotesOfATrack, numNotes); excess.isNotEmpty())
    {
        error = excess;
        return nullptr;
    }

    auto project = ImportSupport::createProject();
    importTimeSignatures (project->getTimeAxis());
    importTempo (project->getTimeAxis());

    for (size_t i = 0; i < trackInfos.size(); ++i)
    {
        if (i >= selection.size() || ! selection[i])
            continue;

        // Numbered by description, as the selection dialog numbers them.
        auto track = std::make_unique<Track>();
        track->name = nameApartFrom ("Track " + juce::String ((int) i + 1), trackNamesInUse);
        const auto index = project->addTrack (std::move (track), -1, false);
        importNotes (project->getTrack (index)->mainGroup, trackInfos[i]);
    }

    normaliseProject (*project);
    const auto overlong = dropOverlongNotes (*project);
    const auto overlapping = describeOverlappingNotes (*project);
    warning = joinLines (overlong, overlapping);
    return project;
}

int64_t MidiProjectFormat::ticksToBlicks (double ticks) const
{
    return ImportSupport::ticksToBlicks (ticks / midiFile.getTimeFormat(), (double) Blicks::perQuarter);
}

void MidiProjectFormat::importTimeSignatures (TimeAxis& axis) const
{
    // Of every track, chosen or not; where two tracks set one at the same time, the first
    // track's stands.
    std::vector<ImportSupport::TimeSignatureAt> signatures;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* event : *midiFile.getTrack (t))
            if (const auto signature = timeSignatureOf (event->message))
                signatures.push_back ({ ticksToBlicks (event->message.getTimeStamp()), signature->first, signature->second });
    std::stable_sort (signatures.begin(), signatures.end(), [] (const auto& a, const auto& b) { return a.blick < b.blick; });
    ImportSupport::addTimeSignatures (axis, signatures);

    // A file counts 4/4 until its first signature.
    if (axis.findMeasureMark (0) == nullptr)
        axis.addMeasureMark (false, MeasureMark { 0, 4, 4 });
}

void MidiProjectFormat::importTempo (TimeAxis& axis) const
{
    // Of every description in turn, the first tempo at a position standing. After the first
    // description 120 quarters a minute hold from 0 unless it set a tempo there, so that a later
    // description's tempo at 0 gives way to them. Gathered, then loaded in one sorted pass: a
    // file may hold millions of tempo events.
    std::vector<TempoMark> marks;
    const juce::MidiMessageSequence* previous = nullptr;
    for (size_t i = 0; i < trackInfos.size(); ++i)
    {
        // The channels of one track share its events, whose tempos its first description took.
        if (std::exchange (previous, trackInfos[i].sequence) == trackInfos[i].sequence)
            continue;
        for (const auto* event : *trackInfos[i].sequence)
        {
            const auto& message = event->message;
            if (! isTempoEvent (message))
                continue;
            const auto secondsPerQuarter = message.getTempoSecondsPerQuarterNote();
            if (secondsPerQuarter == 0.0)
                continue;

            const auto hundredths = std::nearbyint (60.0 / secondsPerQuarter * 100.0); // halves to even
            marks.push_back (TempoMark { ticksToBlicks (message.getTimeStamp()), hundredths / 100.0 });
        }
        if (i == 0 && std::none_of (marks.begin(), marks.end(), [] (const TempoMark& mark) { return mark.position <= 0; }))
            marks.push_back (TempoMark { 0, 120.0 });
    }

    std::stable_sort (marks.begin(), marks.end(), [] (const TempoMark& a, const TempoMark& b) { return a.position < b.position; });
    for (const auto& mark : marks)
        axis.loadTempoMark (mark); // refused at a position taken already
    axis.updateTempoTimes();
}

void MidiProjectFormat::importNotes (NoteGroup& group, const MidiTrackInfo& info) const
{
    const auto& sequence = *info.sequence;
    int soundingNotes = 0, lyricEvents = 0;
    for (const auto* event : sequence)
    {
        const auto& message = event->message;
        if (isSoundingNoteOn (message))
            ++soundingNotes;
        else if (message.isMetaEvent() && message.getMetaEventType() == 5 && message.getMetaEventLength() <= 31)
            ++lyricEvents;
    }
    const auto textIsLyrics = lyricEvents > 5 || (soundingNotes <= 19 && lyricEvents >= 1);

    const auto ends = findNoteEnds (sequence);
    juce::String pendingLyric, currentDefault = defaultLyric;
    ImportSupport::loadNotes (group, [&] (const auto& add) {
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& message = sequence.getEventPointer (i)->message;
            if (isSoundingNoteOn (message))
            {
                if (message.getChannel() != info.channel)
                    continue;

                auto note = std::make_unique<Note>();
                note->onset = ticksToBlicks (message.getTimeStamp());
                const auto end = ends[(size_t) i] >= 0.0 ? ends[(size_t) i] : 0.0;
                note->duration = ImportSupport::clampBlick ((double) ticksToBlicks (end) - (double) note->onset);
                note->pitch = message.getNoteNumber();
                note->lyrics = pendingLyric.isNotEmpty() ? pendingLyric : currentDefault;
                // A note without length is dropped by the clean-up: its lyric goes to the next note.
                if (note->duration > 0)
                    pendingLyric.clear();
                add (std::move (note));
            }
            else if (textIsLyrics && message.isTextMetaEvent())
            {
                const auto text = lyricOf (message);
                if (text.length() <= 31)
                {
                    pendingLyric = text;
                    currentDefault = "-";
                }
            }
        }
    });
}

//==============================================================================
namespace
{
struct Resolution
{
    int ticksPerQuarter;
    int64_t blicksPerTick;
};

template <typename Visit>
void forEachExportedGroup (const Project& project, Visit&& visit)
{
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        const auto& track = *project.getTrack (t);
        if (track.mainRef.isInstrumental)
            continue;
        for (int number = 0; number <= track.getNumGroupReferences(); ++number)
            visit (t, *track.getGroupReference (number));
    }
}

// A MIDI time signature holds a numerator of one byte and a power of two as its denominator.
bool hasMidiForm (const MeasureMark& mark)
{
    return mark.numerator <= 255 && juce::isPowerOfTwo (mark.denominator);
}

// A file's time division holds 15 bits of ticks per quarter note, and one step from an event to
// the next 28 bits of ticks: a finer grid than the usual one is taken only where the whole
// project stays within one step from the start.
constexpr int64_t mostTicksPerQuarter = 0x7fff;
constexpr int64_t mostTicks = 0x0fffffff;

// The largest number of ticks per quarter that is a multiple of the given one, divides a quarter
// note's blicks and fits the time division; 0 when none does.
int64_t finestMultipleWithin (int64_t ticks)
{
    for (auto multiple = mostTicksPerQuarter / ticks * ticks; multiple >= ticks; multiple -= ticks)
        if (Blicks::perQuarter % multiple == 0)
            return multiple;
    return 0;
}

Resolution findResolution (const Project& project)
{
    int64_t divisor = Blicks::perQuarter, latest = 0;
    const auto fold = [&divisor] (int64_t value) { divisor = std::gcd (divisor, value); }; // magnitudes
    const auto reach = [&latest] (int64_t blick) { latest = std::max (latest, blick); };
    const auto foldNotes = [&] (const NoteGroup& group, int64_t offset) {
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            fold (group.getNote (i)->getOnset());
            fold (group.getNote (i)->getDuration());
            reach (group.getNote (i)->getOnset() + group.getNote (i)->getDuration() + offset);
        }
    };

    forEachExportedGroup (project, [&] (int, const NoteGroupReference& reference) {
        if (reference.isMain)
            foldNotes (*reference.getTarget(), 0);
        else
        {
            fold (reference.blickOffset);
            if (reference.getTarget() != nullptr)
                foldNotes (*reference.getTarget(), reference.blickOffset);
        }
    });
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        foldNotes (*project.getNoteGroup (i), 0);
    // Measures start on a tick, so that the file re-imports with its measures where they were;
    // those of signatures the file cannot hold are not written.
    int64_t measureDivisor = Blicks::perQuarter;
    for (const auto& mark : project.getTimeAxis().getMeasureMarks())
    {
        reach (mark.positionBlick);
        if (hasMidiForm (mark))
            measureDivisor = std::gcd (measureDivisor, mark.positionBlick);
    }
    fold (measureDivisor);
    for (const auto& mark : project.getTimeAxis().getTempoMarks())
        reach (mark.position);

    auto ticks = Blicks::perQuarter / divisor;
    if (ticks < 1440)
    {
        while (ticks <= 119)
            ticks *= 2;
        return { (int) ticks, Blicks::perQuarter / ticks };
    }

    // 1440 a quarter unless a measure starts off that grid (after measures of 1/256 or shorter,
    // or beside tuplets): then every tick where that fits, or else a grid of both, or else the
    // finest grid of the measure starts.
    const auto measureTicks = Blicks::perQuarter / measureDivisor;
    if (1440 % measureTicks != 0)
        for (const auto candidate : { ticks, std::lcm<int64_t> (1440, measureTicks), finestMultipleWithin (measureTicks) })
            if (candidate > 0 && candidate <= mostTicksPerQuarter && latest / (Blicks::perQuarter / candidate) <= mostTicks)
                return { (int) candidate, Blicks::perQuarter / candidate };
    return { 1440, 490000 };
}

juce::MidiMessage timeSignatureEvent (const MeasureMark& mark)
{
    const auto power = juce::findHighestSetBit ((juce::uint32) mark.denominator);
    // A metronome click a beat (24 MIDI clocks a quarter), and eight 32nds a quarter.
    const auto clocksPerClick = std::max (1, 96 / mark.denominator);
    const uint8_t bytes[] = { 0xff, 0x58, 0x04, (uint8_t) mark.numerator, (uint8_t) power, (uint8_t) clocksPerClick, 8 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

// What the time signatures the file cannot hold are told by; empty when it holds all.
juce::String describeSignaturesWithoutMidiForm (const TimeAxis& axis)
{
    int count = 0;
    juce::String first;
    for (const auto& mark : axis.getMeasureMarks())
        if (! hasMidiForm (mark) && ++count == 1)
            first = juce::String (mark.numerator) + "/" + juce::String (mark.denominator) + " at bar " + juce::String ((int64_t) mark.position + 1);
    if (count == 0)
        return {};
    return juce::String (count) + (count == 1 ? " time signature has" : " time signatures have") + " no form in a MIDI file and "
           + (count == 1 ? "was" : "were") + " left out; the first is " + first + ".";
}

juce::String signatureName (const MeasureMark& mark)
{
    return juce::String (mark.numerator) + "/" + juce::String (mark.denominator);
}

juce::String barName (int32_t measure)
{
    return "bar " + juce::String ((int64_t) measure + 1);
}
} // namespace

juce::String MidiProjectFormat::describeMovedSignatures (const TimeAxis& axis, const juce::MidiFile& file)
{
    // The file read back as the import reads it: after a signature left out, the measures are
    // counted on in the one before it, so the signatures after it may come back at other bars.
    MidiProjectFormat reader;
    reader.midiFile = file;
    TimeAxis readBack (nullptr);
    reader.importTimeSignatures (readBack);

    // The tempo track holds the signatures in the order of their marks.
    std::vector<double> ticks;
    for (const auto* event : *file.getTrack (0))
        if (timeSignatureOf (event->message))
            ticks.push_back (event->message.getTimeStamp());

    // Enough to find them in the score; the count says how many there are.
    constexpr int namedAtMost = 20;
    juce::StringArray moves;
    int count = 0;
    size_t written = 0;
    for (const auto& mark : axis.getMeasureMarks())
    {
        if (! hasMidiForm (mark) || written >= ticks.size())
            continue;
        const auto measure = readBack.getMeasureAt (reader.ticksToBlicks (ticks[written++]));
        const auto* back = readBack.findMeasureMark (measure);
        const auto sameSignature = back != nullptr && back->numerator == mark.numerator && back->denominator == mark.denominator;
        if (sameSignature && measure == mark.position && back->positionBlick == mark.positionBlick)
            continue;

        if (++count > namedAtMost)
            continue;
        const auto name = signatureName (mark) + " at " + barName (mark.position);
        if (! sameSignature)
            moves.add (name + " falls in " + barName (measure) + " and is lost");
        else if (measure != mark.position)
            moves.add (name + " comes back at " + barName (measure));
        else
            moves.add (name + " comes back at " + barName (measure) + " but starts earlier");
    }
    if (count == 0)
        return {};
    if (count > namedAtMost)
        moves.add ("and " + juce::String (count - namedAtMost) + " more");
    return "When the file is read, " + juce::String (count) + (count == 1 ? " time signature moves: " : " time signatures move: ")
           + moves.joinIntoString ("; ") + ".";
}

juce::MidiFile MidiProjectFormat::writeMidiFile (const Project& project)
{
    const auto resolution = findResolution (project);
    const auto toTicks = [&resolution] (int64_t blicks) { return (double) (blicks / resolution.blicksPerTick); };

    juce::MidiFile file;
    file.setTicksPerQuarterNote (resolution.ticksPerQuarter);

    juce::MidiMessageSequence tempoMap;
    for (const auto& mark : project.getTimeAxis().getMeasureMarks())
        if (hasMidiForm (mark))
            tempoMap.addEvent (timeSignatureEvent (mark), toTicks (mark.positionBlick));
    for (const auto& mark : project.getTimeAxis().getTempoMarks())
    {
        // The event holds 24 bits of microseconds per quarter note.
        const auto microseconds = juce::jlimit (1.0, (double) 0xffffff, 60000000.0 / mark.bpm);
        tempoMap.addEvent (juce::MidiMessage::tempoMetaEvent ((int) microseconds), toTicks (mark.position));
    }
    file.addTrack (tempoMap);

    std::vector<juce::MidiMessageSequence> tracks ((size_t) project.getNumTracks());
    std::vector<bool> singing ((size_t) project.getNumTracks(), false);
    forEachExportedGroup (project, [&] (int t, const NoteGroupReference& reference) {
        singing[(size_t) t] = true;
        const auto* group = reference.getTarget();
        if (group == nullptr)
            return;

        // Main references carry a transposition too; the file sounds as the studio sings.
        const auto offset = reference.isMain ? 0 : reference.blickOffset;
        auto& sequence = tracks[(size_t) t];
        for (int i = 0; i < group->getNumNotes(); ++i)
        {
            const auto& note = *group->getNote (i);
            const auto pitch = juce::jlimit<int64_t> (0, 127, (int64_t) note.pitch + reference.pitchOffset);
            const auto onset = toTicks (note.getOnset() + offset);
            sequence.addEvent (juce::MidiMessage::textMetaEvent (5, note.lyrics), onset);
            sequence.addEvent (juce::MidiMessage::noteOn (1, (int) pitch, (juce::uint8) 127), onset);
            sequence.addEvent (juce::MidiMessage::noteOff (1, (int) pitch, (juce::uint8) 127), toTicks (note.getOnset() + note.getDuration() + offset));
        }
    });

    for (size_t t = 0; t < tracks.size(); ++t)
        if (singing[t])
            file.addTrack (tracks[t]);
    return file;
}

bool MidiProjectFormat::save (const Project& project, const juce::File& target)
{
    // Nothing the importer would refuse is written: a track of the file holds the notes of every
    // group its track places.
    std::vector<int64_t> notesOfTrack ((size_t) project.getNumTracks(), -1);
    forEachExportedGroup (project, [&] (int t, const NoteGroupReference& reference) {
        notesOfTrack[(size_t) t] = std::max<int64_t> (notesOfTrack[(size_t) t], 0)
                                   + (reference.getTarget() != nullptr ? reference.getTarget()->getNumNotes() : 0);
    });
    const auto numTracks = std::count_if (notesOfTrack.begin(), notesOfTrack.end(), [] (int64_t n) { return n >= 0; });
    const auto mostNotes = notesOfTrack.empty() ? 0 : *std::max_element (notesOfTrack.begin(), notesOfTrack.end());
    const auto numNotes = std::accumulate (notesOfTrack.begin(), notesOfTrack.end(), int64_t { 0 }, [] (int64_t sum, int64_t n) { return sum + std::max<int64_t> (n, 0); });
    error = ProjectBounds::findExcessOfCounts (numTracks, mostNotes, numNotes, ProjectBounds::Tense::wouldHold);
    if (error.isNotEmpty())
        return false;

    const auto file = writeMidiFile (project);
    const auto existed = target.existsAsFile();
    if (SafeFileWriter::write (target, [&file] (juce::OutputStream& stream) { return file.writeTo (stream, 1); }))
    {
        warning = joinLines (describeSignaturesWithoutMidiForm (project.getTimeAxis()), describeMovedSignatures (project.getTimeAxis(), file));
        return true;
    }

    error = juce::String (existed ? "Can't overwrite the existing file '_'." : "Can't write the file '_'.").replace ("_", target.getFullPathName());
    return false;
}
