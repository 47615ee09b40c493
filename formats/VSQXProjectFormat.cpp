/*
 * Reads both generations of an XML score into a Project in one walk over the root's children, then
 * applies the mixer. The master track sets the tick resolution and the tempo marks that parts and
 * note styles use, so it has to be handled before the tracks. Tag names of either generation are
 * accepted side by side in tracks and parts; only the mixer step depends on formatVersion.
 * Controller events are first gathered into separate curves and written to the part's note group
 * once the whole part was read.
 */
#include "formats/VSQXProjectFormat.h"

#include "formats/ImportSupport.h"
#include "formats/PitchBendCurve.h"
#include "formats/SafeXml.h"
#include "formats/XmlElements.h"
#include "model/ProjectBounds.h"

#include <cmath>

using namespace XmlElements;

namespace
{
// Tag names of the first generation and of its successor.
bool is (const juce::XmlElement& element, juce::StringRef first, juce::StringRef second, Case nameCase = Case::exact)
{
    return hasName (element, first, nameCase) || hasName (element, second, nameCase);
}

// Maps a controller value to decibels relative to 64: 32 gives about -6 dB, 127 about +5.9 dB and
// 1 about -36 dB.
float loudnessFromDynamics (int32_t v)
{
    if (v == 64)
        return 0.0f;
    const auto decibels = 20.0 * std::log10 (v / 64.0);
    // The logarithm is minus infinity for 0 and not a number below it. Both fail this comparison
    // and end at -48; a test turned round to "less than -48" would let the latter through.
    return decibels >= -48.0 ? (float) decibels : -48.0f; // also for 0 and below
}

// The scale is linear around 64 but only half as steep above it: 0 gives -1, 32 gives -0.5 and 96
// gives 0.25.
float tensionFromBrightness (int32_t v)
{
    if (v == 64)
        return 0.0f;
    const auto x = v / 64.0 - 1.0;
    return (float) (x > 0.0 ? x * 0.5 : x);
}
} // namespace

std::unique_ptr<Project> VSQXProjectFormat::load (const juce::File& source)
{
    lastFile = source;
    juce::String text;
    return readSourceText (source, text) ? importText (text, source.getFullPathName()) : nullptr;
}

std::unique_ptr<Project> VSQXProjectFormat::importText (const juce::String& text, const juce::String& path)
{
    const auto root = SafeXml::parse (text);
    if (root == nullptr)
    {
        error = juce::String ("Failed to open file '_'.").replace ("_", path);
        return nullptr;
    }

    auto project = ImportSupport::createProject();
    // Any root other than "vsq3" is taken as the successor; its name is not checked further.
    if (! root->getTagName().equalsIgnoreCase ("vsq3"))
        formatVersion = 4;

    // Returning from the callback ends only the current child, so this flag makes the remaining
    // children pass without effect after a failure.
    bool ok = true;
    forEachChild (*root, [&] (const juce::XmlElement& child) {
        if (! ok)
            return;
        if (hasName (child, "masterTrack", Case::ignored))
            importMasterTrack (*project, child);
        else if (hasName (child, "vsTrack", Case::ignored))
            ok = importTrack (*project, child, path);
    });
    if (! ok)
        return nullptr;
    // The mixer finds its tracks by display order, so it is applied only after all tracks are in
    // the project, wherever its element stands in the file.
    if (const auto* mixer = findChild (*root, "mixer", Case::ignored))
        importMixer (*project, *mixer);

    ImportSupport::addMissingDefaults (*project, true);
    return project;
}

bool VSQXProjectFormat::importMasterTrack (Project& project, const juce::XmlElement& element)
{
    auto& axis = project.getTimeAxis();
    forEachChild (element, [&] (const juce::XmlElement& child) {
        if (hasName (child, "resolution", Case::ignored))
        {
            // A resolution that cannot divide a quarter note leaves the previous one in force.
            if (const auto ticksPerQuarter = intValue (child); ticksPerQuarter > 0)
                blicksPerTick = Blicks::perQuarter / ticksPerQuarter;
        }
        else if (hasName (child, "timeSig", Case::ignored))
        {
            // Children that are missing leave the mark's default values in place. The position
            // counts measures, so it is not converted from ticks.
            MeasureMark mark;
            forEachChild (child, [&] (const juce::XmlElement& value) {
                if (is (value, "posMes", "m"))
                    mark.position = intValue (value);
                else if (is (value, "nume", "nu"))
                    mark.numerator = intValue (value);
                else if (is (value, "denomi", "de"))
                    mark.denominator = intValue (value);
            });
            ImportSupport::addMeasureMark (axis, mark.position, mark.numerator, mark.denominator);
        }
        else if (hasName (child, "tempo", Case::ignored))
        {
            // Tempos are stored in hundredths: 12000 gives 120 bpm.
            TempoMark mark;
            forEachChild (child, [&] (const juce::XmlElement& value) {
                if (is (value, "posTick", "t"))
                    mark.position = ImportSupport::ticksToBlicks ((int64_t) intValue (value), blicksPerTick);
                else if (is (value, "bpm", "v"))
                    mark.bpm = doubleValue (value) * 0.01;
            });
            axis.addTempoMark (false, mark); // a tempo of 0 is refused here
        }
    });
    return true;
}

bool VSQXProjectFormat::importTrack (Project& project, const juce::XmlElement& element, const juce::String& path)
{
    auto track = std::make_unique<Track>();
    bool ok = true;
    forEachChild (element, [&] (const juce::XmlElement& child) {
        if (! ok)
            return;
        if (is (child, "vsTrackNo", "tNo"))
        {
            // The number orders the tracks; one beyond the tracks a project may hold orders nothing
            // and would overflow the renumbering of the tracks after it.
            const auto number = intValue (child);
            if (number < 0 || number >= ProjectBounds::maximumTracks)
            {
                error = "\"" + path + "\" could not be read: the track number (" + child.getTagName() + ") " + juce::String (number)
                        + " is not between 0 and " + juce::String (ProjectBounds::maximumTracks - 1) + ".";
                ok = false;
                return;
            }
            // The mixer section refers to tracks by this number too; see importMixer.
            track->dispOrder = number;
        }
        else if (is (child, "trackName", "name"))
            track->name = child.getAllSubText();
        else if (is (child, "musicalPart", "vsPart"))
            importPart (project, *track, child);
    });
    // Parts read before the failure have already put their groups into the project; that does no
    // harm because importText then discards the whole project.
    if (! ok)
        return false;
    project.addTrack (std::move (track), -1, false);
    return true;
}

bool VSQXProjectFormat::importPart (Project& project, Track& track, const juce::XmlElement& element)
{
    auto group = std::make_unique<NoteGroup> ("Musical Part " + juce::String (project.getNumNoteGroups() + 1));
    auto reference = std::make_unique<NoteGroupReference> (group.get(), false);

    SampledCurve loudness, breathiness, gender, tension;
    PitchBendCurve pitchBend;
    // Uses the resolution in force at the time of the call, which is why the master track has to
    // come first.
    const auto ticks = [this] (const juce::XmlElement& e) { return ImportSupport::ticksToBlicks ((int64_t) intValue (e), blicksPerTick); };

    ImportSupport::loadNotes (*group, [&] (const auto& add) {
        forEachChild (element, [&] (const juce::XmlElement& child) {
            // Only direct children of the part are visited here, so this is the part's own
            // position. The same tag inside a note or controller event is read by the inner code
            // and stays without this offset.
            if (is (child, "posTick", "t"))
                reference->blickOffset = ticks (child);
            else if (is (child, "mCtrl", "cc"))
            {
                // The generation is taken from the event's own tag, not from formatVersion,
                // because it decides the names of the two children.
                const auto modern = hasName (child, "cc", Case::exact);
                const auto* positionChild = findChild (child, modern ? "t" : "posTick", Case::ignored);
                const auto* valueChild = findChild (child, modern ? "v" : "attr", Case::ignored);
                // An incomplete event is dropped alone; the walk goes on with the next child.
                if (positionChild == nullptr || valueChild == nullptr)
                    return;

                const auto position = ticks (*positionChild);
                const auto v = intValue (*valueChild);
                const auto id = valueChild->getStringAttribute ("id");
                // The id sits on the value element, in a long or a short spelling; events with
                // other ids are ignored. Bend and sensitivity stay raw until they are combined
                // below. For the rest, 64 is the neutral value except for breathiness, which runs
                // from 0: there 64 gives 0.5, while a gender of 96 gives 0.4.
                if (id == "DYN" || id == "D")
                    loudness.push_back ({ position, loudnessFromDynamics (v) });
                else if (id == "PBS" || id == "S")
                    pitchBend.sensitivity.push_back ({ position, (float) v });
                else if (id == "PIT" || id == "P")
                    pitchBend.bend.push_back ({ position, (float) v });
                else if (id == "BRE" || id == "B")
                    breathiness.push_back ({ position, (float) (v / 128.0) });
                else if (id == "GEN" || id == "G")
                    gender.push_back ({ position, (float) ((v / 64.0 - 1.0) * 0.8) });
                else if (id == "BRI" || id == "R")
                    tension.push_back ({ position, tensionFromBrightness (v) });
            }
            else if (hasName (child, "note", Case::exact))
            {
                auto note = std::make_unique<Note>();
                // The style step computes with the onset and duration read so far, so those two
                // elements have to precede the style within a note.
                forEachChild (child, [&] (const juce::XmlElement& value) {
                    if (is (value, "posTick", "t"))
                        note->onset = ticks (value);
                    else if (is (value, "durTick", "dur"))
                        note->duration = ticks (value);
                    else if (is (value, "noteNum", "n"))
                        note->pitch = intValue (value);
                    else if (is (value, "lyric", "y"))
                        note->lyrics = value.getAllSubText();
                    else if (is (value, "noteStyle", "nStyle"))
                        importNoteStyle (project, *note, value);
                });
                add (std::move (note));
            }
        });
    });

    // The lambda refers to the group variable itself, so it may be called only before the group is
    // moved into the project.
    const auto curve = [&group] (int kind) { return group->getParameter (ParameterType { kind, {} }); };
    // Bend and sensitivity events may be interleaved in the part, so they are turned into cents
    // only once both lists are complete.
    addCurvePoints (*curve (ParameterType::pitchDelta), pitchBend.toCents());
    addCurvePoints (*curve (ParameterType::breathiness), breathiness);
    addCurvePoints (*curve (ParameterType::loudness), loudness);
    addCurvePoints (*curve (ParameterType::tension), tension);
    addCurvePoints (*curve (ParameterType::gender), gender);

    project.addNoteGroup (std::move (group), -1, false);
    track.addGroupReference (std::move (reference), 0, false);
    return true;
}

bool VSQXProjectFormat::importNoteStyle (Project& project, Note& note, const juce::XmlElement& element)
{
    forEachChild (element, [&] (const juce::XmlElement& child) {
        if (! is (child, "attr", "v") || child.getStringAttribute ("id") != "vibLen")
            return;

        // The value is the share of the note's length, counted from its end, that has vibrato, and
        // the start is stored in seconds. A quarter note at 120 bpm lasts 0.5 s, so 60 percent
        // starts it at 0.2 s. One tempo is used for the whole note. A share of 0 sets dF0Vbr to 0
        // and leaves the start alone; without a tempo mark nothing is changed.
        const auto percent = intValue (child);
        if (percent == 0)
            note.attributes.dF0Vbr = 0.0f;
        else if (const auto* tempo = project.getTimeAxis().getTempoMarkAt (note.onset))
            note.attributes.tF0VbrStart = (float) ((double) note.duration * 60.0 / tempo->bpm / (double) Blicks::perQuarter * (100.0 - percent) / 100.0);
    });
    return true;
}

bool VSQXProjectFormat::importMixer (Project& project, const juce::XmlElement& element)
{
    const auto modern = formatVersion == 4;
    forEachChild (element, [&] (const juce::XmlElement& unit) {
        if (! hasName (unit, "vsUnit", Case::ignored))
            return;

        // The long tag is tried first in both generations, the short one only in the successor.
        const auto* number = findChild (unit, "vsTrackNo", Case::ignored);
        if (number == nullptr && modern)
            number = findChild (unit, "tNo", Case::ignored);
        auto* track = number != nullptr ? project.findTrackByDisplayOrder (intValue (*number)) : nullptr;
        // A unit without a number, or with one that no track has, is skipped.
        if (track == nullptr)
            return;

        auto& mixer = track->mixer;
        // Volume is in tenths of a decibel, so -35 gives -3.5 dB. Pan runs around 64: 0 gives -1
        // and 64 the centre. Values missing from the unit leave the track's own.
        if (const auto* volume = findChild (unit, "vol", Case::ignored))
            mixer.gainDecibel = doubleValue (*volume) / 10.0;
        if (const auto* pan = findChild (unit, "pan", Case::ignored))
            mixer.pan = doubleValue (*pan) / 64.0 - 1.0;
        if (const auto* mute = findChild (unit, modern ? "m" : "mute", Case::ignored))
            mixer.mute = intValue (*mute) == 1;
        if (const auto* solo = findChild (unit, modern ? "s" : "solo", Case::ignored))
            mixer.solo = intValue (*solo) == 1;
    });
    return true;
}
