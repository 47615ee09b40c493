/*
 * Turns a zipped JSON score into a Project. Control goes down one level at a time, from archive to
 * sequence, master track, tracks, parts and notes, and each entry point can also be called
 * directly with the data of its level. Failures set the inherited error text and come back as
 * false or null, so a half-filled project is dropped, not returned. Notes and pitch bends are
 * collected in a note group that the project owns, while the track gets a reference that carries
 * the part's position.
 */
#include "formats/VPRProjectFormat.h"

#include "formats/CheckedFileReader.h"
#include "formats/ImportSupport.h"
#include "formats/JsonReader.h"
#include "formats/JsonValues.h"
#include "formats/PitchBendCurve.h"
#include "model/StudioBounds.h"

using namespace JsonValues;

namespace
{
// A property that is present with a null value counts as present; a value that is not an object
// has no properties at all.
bool has (const juce::var& object, const char* key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

// Visits nothing when the value is not an array, so callers can pass an optional list without
// checking it first.
template <typename Visit>
void forEachElement (const juce::var& array, Visit&& visit)
{
    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
            visit (element);
}

// The arithmetic is 64-bit because blicks grow quickly: 480 ticks are 705,600,000 blicks, and 1920
// ticks (2,822,400,000) no longer fit in 32 bits.
int64_t ticks (const juce::var& value)
{
    return ImportSupport::ticksToBlicks (toInt64 (value), VPRProjectFormat::blicksPerTick);
}

// The first event's value of a controller such as "volume", when it has one.
const juce::var* firstEventValue (const juce::var& track, const char* controller)
{
    if (! has (track, controller))
        return nullptr;
    const auto* events = track[controller]["events"].getArray();
    // The pointer leads into the parsed tree, so it may be used only while the track's JSON value
    // is alive.
    return events != nullptr && ! events->isEmpty() ? &events->getReference (0)["value"] : nullptr;
}
} // namespace

std::unique_ptr<Project> VPRProjectFormat::load (const juce::File& source)
{
    lastFile = source;
    // Read through the descriptor that was checked: a FIFO in the file's place would hold a
    // blocking reader.
    const auto opened = CheckedFileReader::open (source);
    if (opened.stream == nullptr)
    {
        error = opened.check.missing ? juce::String ("Failed to locate the project sequence.") : opened.check.problem;
        return nullptr;
    }
    return importArchive (*opened.stream);
}

std::unique_ptr<Project> VPRProjectFormat::importArchive (juce::InputStream& archive)
{
    juce::ZipFile zip (archive);
    // The separator is part of the member's name in the archive, so both spellings have to be
    // looked up.
    auto index = zip.getIndexOfFileName ("Project\\sequence.json");
    if (index < 0)
        index = zip.getIndexOfFileName ("Project/sequence.json");
    // The member stream reads through the zip object and the caller's archive stream; it is
    // declared after the zip so that it is destroyed first.
    const std::unique_ptr<juce::InputStream> member (index >= 0 ? zip.createStreamForEntry (index) : nullptr);
    if (member == nullptr)
    {
        error = "Failed to locate the project sequence.";
        return nullptr;
    }

    juce::MemoryBlock content;
    // One byte more than the limit is asked for, which tells a member of exactly 67,108,864 bytes
    // (accepted) from a longer one (refused) without inflating the rest.
    member->readIntoMemoryBlock (content, maximumSequenceSize + 1);
    if ((int64_t) content.getSize() > maximumSequenceSize)
    {
        error = StudioBounds::exceeded ("The project sequence", StudioBounds::bytes (maximumSequenceSize)) + ".";
        return nullptr;
    }
    const auto parsed = JsonReader::read (readText (content));
    // Only a refusal is reported here. Any other result goes on to importSequence, which reports a
    // value that lacks the two properties it needs.
    if (parsed.refused)
    {
        auto source = "\"" + zip.getEntry (index)->filename + "\"";
        if (lastFile != juce::File())
            source << " in \"" << lastFile.getFullPathName() << "\"";
        error = parsed.describeFailure (source);
        return nullptr;
    }
    return importSequence (parsed.value);
}

std::unique_ptr<Project> VPRProjectFormat::importSequence (const juce::var& sequence)
{
    if (! has (sequence, "masterTrack") || ! has (sequence, "tracks"))
    {
        error = "Failed to parse the content.";
        return nullptr;
    }

    auto project = ImportSupport::createProject();
    if (! importMasterTrack (*project, sequence["masterTrack"]))
        return nullptr;

    const auto& tracks = sequence["tracks"];
    if (! tracks.isArray())
    {
        setArrayExpectedError ("tracks");
        return nullptr;
    }
    for (const auto& track : *tracks.getArray())
        if (! importTrack (*project, track))
            return nullptr;

    ImportSupport::addMissingDefaults (*project, true);
    return project;
}

bool VPRProjectFormat::importMasterTrack (Project& project, const juce::var& value)
{
    if (! has (value, "tempo"))
        return setMissingPropertyError ("tempo");
    if (! has (value, "timeSig"))
        return setMissingPropertyError ("timeSig");

    auto& axis = project.getTimeAxis();
    const auto& tempo = value["tempo"];
    // The global tempo becomes a mark at position 0 before the events are added. A missing
    // "isEnabled" counts as off. Tempos are stored in hundredths, so 12000 gives 120 bpm.
    if (has (tempo, "global") && tempo["global"]["isEnabled"] == juce::var (true))
        axis.addTempoMark (false, TempoMark { 0, toDouble (tempo["global"]["value"]) / 100.0 });

    // Tempos of 0 (also where "value" is missing) are refused by the time axis.
    forEachElement (tempo["events"], [&] (const juce::var& event) {
        axis.addTempoMark (false, TempoMark { ticks (event["pos"]), toDouble (event["value"]) / 100.0 });
    });

    forEachElement (value["timeSig"]["events"], [&] (const juce::var& event) {
        // A signature without its note value is read as quarters rather than dividing by zero.
        const auto denominator = toInt32 (event["denom"]);
        // The bar number is passed on as it is; unlike tempo positions it does not count ticks.
        ImportSupport::addMeasureMark (axis, toInt32 (event["bar"]), toInt32 (event["numer"]), denominator > 0 ? denominator : 4);
    });
    return true;
}

bool VPRProjectFormat::importTrack (Project& project, const juce::var& value)
{
    auto track = std::make_unique<Track>();
    track->name = value["name"].toString();
    track->mixer.mute = toBool (value["isMuted"]);
    track->mixer.solo = toBool (value["isSoloMode"]);
    // Only the first event of each controller is used, as a fixed mixer value; later events are
    // ignored. A volume of -60 becomes -6 dB and a panpot of 50 becomes 0.5. Without an event the
    // track keeps its default.
    if (const auto* volume = firstEventValue (value, "volume"))
        track->mixer.gainDecibel = toDouble (*volume) / 10.0;
    if (const auto* pan = firstEventValue (value, "panpot"))
        track->mixer.pan = toDouble (*pan) / 100.0;

    if (! has (value, "parts"))
        return setMissingPropertyError ("parts");
    const auto& parts = value["parts"];
    if (! parts.isArray())
        return setArrayExpectedError ("parts");
    for (const auto& part : *parts.getArray())
        if (! importPart (project, *track, part))
            return false;

    project.addTrack (std::move (track), -1, false);
    return true;
}

bool VPRProjectFormat::importPart (Project& project, Track& track, const juce::var& value)
{
    // The number counts the groups of the whole project, not those of this track: with two groups
    // present the next is "Part 3".
    auto group = std::make_unique<NoteGroup> ("Part " + juce::String (project.getNumNoteGroups() + 1));
    // The raw pointer stays good when the group is moved into the project below, as moving the
    // unique_ptr does not move the group itself.
    auto reference = std::make_unique<NoteGroupReference> (group.get(), false);
    // The part's position is kept only in the reference. Notes and bend events keep the positions
    // they have in the file, without this offset added.
    reference->blickOffset = ticks (value["pos"]);

    PitchBendCurve pitchBend;
    forEachElement (value["controllers"], [&] (const juce::var& controller) {
        const auto name = controller["name"].toString();
        // Controllers with other names get no list and are skipped.
        auto* list = name == "pitchBendSens" ? &pitchBend.sensitivity : name == "pitchBend" ? &pitchBend.bend : nullptr;
        if (list != nullptr && has (controller, "events"))
            forEachElement (controller["events"], [&] (const juce::var& event) {
                list->push_back ({ ticks (event["pos"]), toFloat (event["value"]) });
            });
    });

    ImportSupport::loadNotes (*group, [&] (const auto& add) {
        forEachElement (value["notes"], [&] (const juce::var& element) {
            auto note = std::make_unique<Note>();
            importNote (project, *note, element);
            add (std::move (note));
        });
    });

    // The bend depends on the sensitivity, so the two are combined only after all controllers were
    // read, whatever their order in the file. This must also come before the group is moved away
    // in the next step.
    addCurvePoints (*group->getParameter (ParameterType { ParameterType::pitchDelta, {} }), pitchBend.toCents());
    project.addNoteGroup (std::move (group), -1, false);
    track.addGroupReference (std::move (reference), 0, false);
    return true;
}

// Fills a note that the caller owns. The result is always true, and importPart does not look at
// it.
bool VPRProjectFormat::importNote (Project&, Note& note, const juce::var& value)
{
    note.lyrics = value["lyric"].toString();
    note.onset = ticks (value["pos"]);
    note.duration = ticks (value["duration"]);
    note.pitch = toInt32 (value["number"]);
    return true;
}

// Returns false so that an import step can set the message and give up in one statement.
bool VPRProjectFormat::setMissingPropertyError (const juce::String& name)
{
    error = juce::String ("Missing property '_'.").replace ("_", name);
    return false;
}

bool VPRProjectFormat::setArrayExpectedError (const juce::String& name)
{
    error = juce::String ("Expected '_' to be an array.").replace ("_", name);
    return false;
}
