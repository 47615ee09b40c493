#include "formats/UtauUSTFormat.h"

#include "formats/ImportSupport.h"
#include "formats/NumberText.h"
#include "formats/SafeFileWriter.h"
#include "model/ProjectBounds.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
struct Section
{
    juce::String name;
    std::map<juce::String, juce::String> values;

    const juce::String* find (const char* key) const
    {
        const auto it = values.find (key);
        return it != values.end() ? &it->second : nullptr;
    }

    // The score ends at its end mark or at the first section of no score's.
    bool endsScore() const { return name == "#TRACKEND" || ! name.startsWithChar ('#'); }

    // A length, a lyric other than a rest's and a note number: the section sings a note.
    bool singsNote() const
    {
        const auto* lyric = find ("Lyric");
        return find ("Length") != nullptr && lyric != nullptr && *lyric != "R" && *lyric != "r" && find ("NoteNum") != nullptr;
    }
};

std::vector<Section> readSections (const juce::String& text)
{
    std::vector<Section> sections;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.length() >= 3 && line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            sections.push_back ({ line.substring (1, line.length() - 1), {} });
            continue;
        }
        if (sections.empty())
            continue;

        juce::StringArray parts;
        parts.addTokens (line, "=", "\"");
        if (parts.size() == 2)
            sections.back().values[parts[0]] = parts[1];
    }
    return sections;
}

int32_t roundedPitch (double value)
{
    const auto rounded = std::round (value);
    if (! (rounded > std::numeric_limits<int32_t>::lowest()))
        return std::numeric_limits<int32_t>::lowest();
    return rounded < std::numeric_limits<int32_t>::max() ? (int32_t) rounded : std::numeric_limits<int32_t>::max();
}

// Six significant digits, no trailing zeros.
juce::String generalNotation (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

// The blicks a section's length gives as the reader takes it: ticks times blicks per tick,
// truncated toward zero.
int64_t blicksAsRead (const juce::String& length)
{
    return ImportSupport::ticksToBlicks (NumberText::toDouble (length), (double) UtauUSTFormat::blicksPerTick);
}

// Whole ticks as they are; any other length with the fewest decimals that the reader turns back
// into exactly these blicks (aiming at the middle of the blick, since the reader truncates).
// Beyond what a double holds to the blick, the nearest it can.
juce::String lengthText (int64_t blicks)
{
    if (blicks % UtauUSTFormat::blicksPerTick == 0)
        return juce::String (blicks / UtauUSTFormat::blicksPerTick);
    const auto ticks = ((double) blicks + (blicks > 0 ? 0.5 : -0.5)) / (double) UtauUSTFormat::blicksPerTick;
    char text[64];
    for (int decimals = 1; decimals <= 12; ++decimals)
    {
        std::snprintf (text, sizeof (text), "%.*f", decimals, ticks);
        if (blicksAsRead (text) == blicks)
            break;
    }
    return text;
}
} // namespace

std::unique_ptr<Project> UtauUSTFormat::load (const juce::File& source)
{
    lastFile = source;
    juce::String text;
    return readSourceText (source, text) ? importProject (text, source.getFullPathName()) : nullptr;
}

std::unique_ptr<Project> UtauUSTFormat::importProject (const juce::String& text, const juce::String& path)
{
    if (text.isEmpty())
    {
        error = juce::String ("Failed to open file '_'.").replace ("_", path);
        return nullptr;
    }

    const auto sections = readSections (text);
    if (sections.empty())
    {
        error = "Failed to parse the UST file.";
        return nullptr;
    }

    // Counted before any note is made: a score beyond what a group may hold is refused unbuilt.
    int64_t numNotes = 0;
    for (size_t i = 0; i < sections.size() && ! sections[i].endsScore(); ++i)
        numNotes += sections[i].singsNote() ? 1 : 0;
    if (numNotes > ProjectBounds::maximumNotesPerGroup)
    {
        error = ProjectBounds::tooManyNotesInAGroup();
        return nullptr;
    }

    auto project = ImportSupport::createProject();
    project->addTrack (std::make_unique<Track>(), -1, false);
    auto& axis = project->getTimeAxis();
    auto& group = project->getTrack (0)->mainGroup;

    juce::StringArray skipped;
    bool settingWithoutTempo = false;
    int64_t position = 0;
    ImportSupport::loadNotes (group, [&] (const auto& add) {
        for (const auto& section : sections)
        {
            if (section.name == "#VERSION")
                continue;
            if (section.name == "#SETTING")
            {
                // The file's own tool stops reading at a header without tempo; the notes after it
                // are read all the same, and the user is told.
                if (const auto* tempo = section.find ("Tempo"))
                    axis.addTempoMark (false, TempoMark { 0, NumberText::toDouble (*tempo) });
                else
                    settingWithoutTempo = true;
                continue;
            }
            if (section.endsScore())
                break;

            // A section the file's own tool could not have written (a lyric holding a bare "=" loses
            // its line) is left out rather than ending the score there; with its length it still
            // keeps the notes after it in time.
            const auto* length = section.find ("Length");
            const auto* lyric = section.find ("Lyric");
            if (length == nullptr || lyric == nullptr)
                skipped.add ("[" + section.name + "]");
            if (length == nullptr)
                continue;

            const auto blicks = ImportSupport::ticksToBlicks (NumberText::toDouble (*length), (double) blicksPerTick);
            if (section.singsNote())
            {
                auto note = std::make_unique<Note>();
                note->onset = position;
                note->duration = blicks;
                note->lyrics = *lyric;
                note->pitch = roundedPitch (NumberText::toDouble (*section.find ("NoteNum")));
                add (std::move (note));
            }
            if (const auto* tempo = section.find ("Tempo"))
                axis.addTempoMark (false, TempoMark { position, NumberText::toDouble (*tempo) });

            position = std::clamp (position + blicks, -ImportSupport::blickLimit, ImportSupport::blickLimit);
        }
    });

    ImportSupport::addMissingDefaults (*project, false);
    juce::StringArray warnings;
    if (settingWithoutTempo)
        warnings.add ("[#SETTING] has no \"Tempo\"; the sections after it were read all the same.");
    if (! skipped.isEmpty())
        warnings.add ("Sections without \"Length\" or \"Lyric\" were skipped: " + skipped.joinIntoString (", ") + ".");
    warning = warnings.joinIntoString ("\n");
    return project;
}

//==============================================================================
juce::String UtauUSTFormat::writeGroupReference (const NoteGroupReference& reference, const Project& project, juce::String* warnings)
{
    const auto& axis = project.getTimeAxis();
    const auto* lastTempo = axis.getTempoMarks().empty() ? nullptr : &axis.getTempoMarks().front();

    juce::String text;
    const auto line = [&text] (const juce::String& s) { text << s << "\n"; };
    int sectionNumber = 0;
    const auto rest = [&] (const juce::String& ticks) {
        line ("[#" + juce::String (sectionNumber++) + "]");
        line ("Lyric=R");
        line ("NoteNum=60");
        line ("Length=" + ticks);
    };

    line ("[#VERSION]");
    line ("UST Version1.2");
    line ("Charset=UTF-8");
    line ("[#SETTING]");
    line ("Tempo=" + generalNotation (lastTempo != nullptr ? lastTempo->bpm : 120.0));
    line ("Tracks=1");
    line ("VoiceDir=");

    // Each note is written from its own onset: a note that overlaps the next ends at the next
    // one's onset (the format holds no overlap), and one that starts with the next is left out.
    const auto& group = *reference.getTarget();
    const auto offset = reference.blickOffset;
    const auto numNotes = group.getNumNotes();
    int shortened = 0, leftOut = 0;
    // The reader starts at 0: a group reaching before 0 is written from its first onset, so all of
    // it sounds later by as much (and the user is told).
    const auto start = numNotes > 0 ? std::min<int64_t> (0, offset + group.getNote (0)->onset) : 0;
    // Where the reader will be after the sections written so far, in track time. Each length is
    // written as the difference to it, so that no section's rounding moves the ones after it.
    int64_t reached = start;
    const auto lengthTo = [&reached] (int64_t end) {
        const auto text = lengthText (end - reached);
        reached += blicksAsRead (text);
        return text;
    };
    for (int i = 0; i < numNotes; ++i)
    {
        const auto* note = group.getNote (i);
        const auto onset = offset + note->onset;
        auto end = offset + std::max (note->onset, note->getEnd());
        if (i + 1 < numNotes && offset + group.getNote (i + 1)->onset < end)
        {
            end = offset + group.getNote (i + 1)->onset;
            ++(end > onset ? shortened : leftOut);
            if (end <= onset)
                continue;
        }
        if (onset > reached)
            rest (lengthTo (onset));

        line ("[#" + juce::String (sectionNumber++) + "]");
        line ("Lyric=" + note->lyrics);
        line ("NoteNum=" + juce::String ((int64_t) note->pitch + reference.pitchOffset));
        line ("Length=" + lengthTo (end));
        if (const auto* tempo = axis.getTempoMarkAt (onset); tempo != nullptr && tempo != lastTempo)
        {
            line ("Tempo=" + generalNotation (tempo->bpm));
            lastTempo = tempo;
        }
    }
    if (warnings != nullptr)
    {
        juce::StringArray told;
        if (start < 0)
            told.add ("The notes start " + lengthText (-start) + " ticks before 0, where the file starts: they are written as much later.");
        if (shortened > 0)
            told.add (juce::String (shortened) + (shortened == 1 ? " note overlaps the next and ends" : " notes overlap the next and end") + " at its onset.");
        if (leftOut > 0)
            told.add (juce::String (leftOut) + (leftOut == 1 ? " note starts with the next and is" : " notes start with the next and are") + " left out.");
        *warnings = told.joinIntoString (" ");
    }
    rest ("480");
    return text;
}

bool UtauUSTFormat::exportGroupReference (const NoteGroupReference& reference, const juce::File& target)
{
    const auto* project = reference.getProject();
    if (project == nullptr || reference.getTarget() == nullptr)
    {
        error = "The group is not placed on a track of a project.";
        return false;
    }

    const auto text = writeGroupReference (reference, *project, &warning);
    const auto written = SafeFileWriter::write (target, [&text] (juce::OutputStream& stream) {
        return stream.writeText (text, false, false, "\r\n");
    });
    if (! written)
        error = "Failed to write file.";
    return written;
}
