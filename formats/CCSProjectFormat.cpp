/*
 * Imports a CCS project from XML, turning the singing groups of its scene into tracks and the
 * singing units into notes. importText makes two passes: the first adds a track for each such
 * group and notes its Id, the second uses that Id to find the track a unit belongs to. The groups
 * must therefore be read before the units. Tempo and time signatures come from a single song and
 * serve the whole project. When the structure or a group reference is wrong, the result is null
 * and error holds the message.
 */
#include "formats/CCSProjectFormat.h"

#include "formats/ImportSupport.h"
#include "formats/NumberText.h"
#include "formats/SafeXml.h"
#include "formats/XmlElements.h"

#include <cmath>

using namespace XmlElements;

namespace
{
// Hands a null parent on as null, so lookups can be chained and only the last result needs a test.
// Element names match in any case.
const juce::XmlElement* child (const juce::XmlElement* parent, juce::StringRef name)
{
    return parent != nullptr ? findChild (*parent, name, Case::ignored) : nullptr;
}

int32_t intAttribute (const juce::XmlElement& element, juce::StringRef name)
{
    return ImportSupport::parseInt32 (element.getStringAttribute (name));
}

double doubleAttribute (const juce::XmlElement& element, juce::StringRef name)
{
    return NumberText::toDouble (element.getStringAttribute (name));
}

// A mixer value that is not a number (say "1e999") would reach the mixer: it keeps its default.
double finiteAttribute (const juce::XmlElement& element, juce::StringRef name, double fallback)
{
    const auto value = doubleAttribute (element, name);
    return std::isfinite (value) ? value : fallback;
}

int64_t clocks (const juce::XmlElement& element, juce::StringRef name)
{
    return ImportSupport::ticksToBlicks ((int64_t) intAttribute (element, name), CCSProjectFormat::blicksPerTick);
}

bool isSinging (const juce::XmlElement& element)
{
    // The value must match exactly, including case, unlike the element names. An element without
    // the attribute is not singing.
    return element.getStringAttribute ("Category") == "SingerSong";
}
} // namespace

std::unique_ptr<Project> CCSProjectFormat::load (const juce::File& source)
{
    // Set before reading, so it names the file even when the import fails.
    lastFile = source;
    juce::String text;
    return readSourceText (source, text) ? importText (text, source.getFullPathName()) : nullptr;
}

std::unique_ptr<Project> CCSProjectFormat::importText (const juce::String& text, const juce::String& path)
{
    // root owns the parsed tree; the element pointers below are borrowed from it and must not
    // outlive this function.
    const auto root = SafeXml::parse (text);
    const auto* scene = child (child (root.get(), "Sequence"), "Scene");
    const auto* units = child (scene, "Units");
    const auto* groups = child (scene, "Groups");
    // A missing Sequence or Scene ends here too, because child passes null down the chain.
    if (units == nullptr || groups == nullptr)
    {
        error = juce::String ("Failed to open file '_'.").replace ("_", path);
        return nullptr;
    }

    auto project = ImportSupport::createProject();
    juce::StringArray groupIds; // the n-th belongs to the n-th track
    forEachChild (*groups, [&] (const juce::XmlElement& group) {
        if (hasName (group, "Group", Case::ignored) && isSinging (group))
        {
            // The Id and the track must be added together, as the position in groupIds later
            // serves as the track index. This holds while the project starts without tracks and
            // importGroup adds exactly one; a skipped group adds neither.
            groupIds.add (group.getStringAttribute ("Id"));
            importGroup (*project, group);
        }
    });

    bool tempoRead = false;
    for (const auto* unit = units->getFirstChildElement(); unit != nullptr; unit = unit->getNextElement())
    {
        if (! isSinging (*unit))
            continue;
        // indexOf gives -1 for an unknown Id and the first match for a repeated one, so units with
        // a repeated Id go to the earliest of those tracks.
        const auto trackIndex = groupIds.indexOf (unit->getStringAttribute ("Group"));
        // One singing unit that refers to no singing group ends the whole import; the project
        // built so far is discarded with its unique_ptr.
        if (trackIndex < 0)
        {
            error = "Invalid target group ID.";
            return nullptr;
        }

        const auto* song = child (unit, "Song");
        if (song == nullptr)
            continue;
        // Both elements are required because importTempo dereferences them without a test. The
        // first song that has both sets the time axis and later ones are not consulted; a song
        // with only one of them leaves the choice open.
        if (! tempoRead && child (song, "Tempo") != nullptr && child (song, "Beat") != nullptr)
            tempoRead = importTempo (*project, *song);
        // Units that share a group put their notes into the same main group.
        if (const auto* score = child (song, "Score"))
            importScore (project->getTrack (trackIndex)->mainGroup, *score);
    }

    ImportSupport::addMissingDefaults (*project, true);
    return project;
}

bool CCSProjectFormat::importGroup (Project& project, const juce::XmlElement& group)
{
    auto track = std::make_unique<Track>();
    track->name = group.getStringAttribute ("Name");
    track->mixer.gainDecibel = finiteAttribute (group, "Volume", track->mixer.gainDecibel);
    track->mixer.pan = finiteAttribute (group, "Pan", track->mixer.pan);
    // Both flags read as false when the attribute is missing.
    track->mixer.mute = group.getBoolAttribute ("IsMuted");
    track->mixer.solo = group.getBoolAttribute ("IsSolo");
    project.addTrack (std::move (track), -1, false);
    return true;
}

bool CCSProjectFormat::importTempo (Project& project, const juce::XmlElement& song)
{
    auto& axis = project.getTimeAxis();
    forEachChild (*child (&song, "Tempo"), [&] (const juce::XmlElement& sound) {
        // Clock and tempo are read as doubles here, whereas the time signatures and notes take
        // their clocks as integers.
        if (hasName (sound, "Sound", Case::ignored))
            axis.addTempoMark (false, TempoMark { ImportSupport::ticksToBlicks (doubleAttribute (sound, "Clock"), (double) blicksPerTick),
                                                  doubleAttribute (sound, "Tempo") });
    });

    std::vector<ImportSupport::TimeSignatureAt> signatures;
    forEachChild (*child (&song, "Beat"), [&] (const juce::XmlElement& time) {
        if (hasName (time, "Time", Case::ignored))
            signatures.push_back ({ clocks (time, "Clock"), intAttribute (time, "Beats"), intAttribute (time, "BeatType") });
    });
    ImportSupport::addTimeSignatures (axis, signatures);
    return true;
}

bool CCSProjectFormat::importScore (NoteGroup& group, const juce::XmlElement& score)
{
    // The callback passes each finished note to add, which takes ownership of it, and does not
    // touch the group itself.
    ImportSupport::loadNotes (group, [&score] (const auto& add) {
        forEachChild (score, [&add] (const juce::XmlElement& element) {
            if (! hasName (element, "Note", Case::ignored))
                return;
            auto note = std::make_unique<Note>();
            note->onset = clocks (element, "Clock");
            note->duration = clocks (element, "Duration");
            // Octave 4 and step 9 give 9 + 48 + 12 = 69, and octave -1 with step 0 gives 0. The
            // sum is made in 64 bits and then clamped, so extreme attribute values cannot overflow
            // the 32-bit pitch.
            note->pitch = (int32_t) std::clamp<int64_t> ((int64_t) intAttribute (element, "PitchStep") + (int64_t) intAttribute (element, "PitchOctave") * 12 + 12,
                                                         std::numeric_limits<int32_t>::lowest(), std::numeric_limits<int32_t>::max());
            note->lyrics = element.getStringAttribute ("Lyric");
            add (std::move (note));
        });
    });
    return true;
}
