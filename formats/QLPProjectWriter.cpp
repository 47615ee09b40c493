// Writing the project file down to tracks and group references, the save itself, and the
// messages every reader of this format reports.
#include "formats/JsonReader.h"
#include "formats/JsonValues.h"
#include "formats/QLPKeys.h"
#include "formats/QLPProjectFormat.h"
#include "formats/SafeFileWriter.h"
#include "model/ProjectBounds.h"
#include "model/StudioBounds.h"

namespace key = QLPKeys;

namespace
{
// A JSON object built key by key, in the order the keys are set.
struct JsonObject
{
    // Returns the builder so that calls can be chained, and takes `value` by value so that a
    // finished array can be moved in without a copy.
    JsonObject& set (const juce::Identifier& name, juce::var value)
    {
        object->setProperty (name, std::move (value));
        return *this;
    }
    // Copies no properties: the var holds its own count on the reference-counted object, so the
    // result outlives a temporary builder such as the ones returned below.
    operator juce::var() const { return juce::var (object.get()); }

    juce::DynamicObject::Ptr object { new juce::DynamicObject() };
};

juce::String aspirationFormatName (int32_t format)
{
    // The range test comes first, so an index outside the table is written as an empty name and
    // the table is not read past its ends.
    return format >= 0 && (size_t) format < key::aspirationFormatNames.size() ? key::aspirationFormatNames[(size_t) format] : "";
}
} // namespace

//==============================================================================
bool QLPProjectFormat::save (const Project& project, const juce::File& target)
{
    // Nothing the reader would refuse is written: the file there stays as it was.
    if (const auto excess = ProjectBounds::findExcess (project); excess.isNotEmpty())
    {
        error = excess;
        return false;
    }
    const auto content = writeProject (project);
    bool tooLong = false;
    // The length is known once the text has been written, so it is tested inside the callback,
    // which gives false when the text is too long. The limit is held against the JSON text alone:
    // exactly maximumBytes passes, and the NUL then adds one more byte. 15 is the greatest number
    // of decimal places written.
    const auto written = SafeFileWriter::write (target, [&] (juce::OutputStream& stream) {
        juce::JSON::writeToStream (stream, content, ! prettyPrint, 15);
        tooLong = stream.getPosition() > JsonReader::documentLimits.maximumBytes;
        return ! tooLong && stream.writeByte (0);
    });
    if (tooLong)
        error = StudioBounds::exceeded ("The project's file", StudioBounds::bytes (JsonReader::documentLimits.maximumBytes), true) + ".";
    return written;
}

juce::String QLPProjectFormat::writeProjectToString (const Project& project) const
{
    // The same text as save writes, without the closing NUL and without the tests of bounds and
    // length.
    return juce::JSON::toString (writeProject (project), ! prettyPrint, 15);
}

juce::var QLPProjectFormat::writeProject (const Project& project) const
{
    juce::Array<juce::var> library, tracks;
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        library.add (writeNoteGroup (*project.getNoteGroup (i)));
    for (int i = 0; i < project.getNumTracks(); ++i)
        tracks.add (writeTrack (*project.getTrack (i)));

    // `version` goes first because the reader needs it for the keys that follow. It is the
    // constant and not the `version` member, which loading overwrites: a project read from a
    // version 100 file is saved as 134.
    return JsonObject()
        .set (key::version, writtenVersion)
        .set (key::time, writeTimeAxis (project.getTimeAxis()))
        .set (key::library, std::move (library))
        .set (key::tracks, std::move (tracks))
        .set (key::renderConfig, writeRenderConfiguration (project.getRenderConfig()));
}

juce::var QLPProjectFormat::writeTimeAxis (const TimeAxis& axis) const
{
    juce::Array<juce::var> meter, tempo;
    for (const auto& mark : axis.getMeasureMarks())
        meter.add (writeMeasureMark (mark));
    for (const auto& mark : axis.getTempoMarks())
        tempo.add (writeTempoMark (mark));
    return JsonObject().set (key::meter, std::move (meter)).set (key::tempo, std::move (tempo));
}

juce::var QLPProjectFormat::writeMeasureMark (const MeasureMark& mark) const
{
    return JsonObject().set (key::index, mark.position).set (key::numerator, mark.numerator).set (key::denominator, mark.denominator);
}

juce::var QLPProjectFormat::writeTempoMark (const TempoMark& mark) const
{
    // The cast names the 64-bit type juce::var has a constructor for; another 64-bit integer type
    // would leave the choice among its numeric constructors ambiguous.
    return JsonObject().set (key::position, (juce::int64) mark.position).set (key::bpm, mark.bpm);
}

juce::var QLPProjectFormat::writeRenderConfiguration (const Project::RenderConfiguration& config) const
{
    // The aspiration format goes out by name, so a saved file does not depend on the order of the
    // name table.
    return JsonObject()
        .set (key::destination, config.destination)
        .set (key::filename, config.filename)
        .set (key::numChannels, config.numChannels)
        .set (key::aspirationFormat, aspirationFormatName (config.aspirationFormat))
        .set (key::bitDepth, config.bitDepth)
        .set (key::sampleRate, config.sampleRate)
        .set (key::exportMixDown, config.exportMixDown)
        .set (key::exportPitch, config.exportPitch);
}

juce::var QLPProjectFormat::writeTrack (const Track& track) const
{
    juce::Array<juce::var> references;
    // Group references are numbered from one here, unlike the tracks and library groups in
    // writeProject, which count from zero.
    for (int number = 1; number <= track.getNumGroupReferences(); ++number)
        references.add (writeNoteGroupReference (*track.getGroupReference (number)));

    // Unpadded, the colour 0x00a1b2c3 would be written as "a1b2c3", and readColour would take its
    // six digits for the opaque 0xffa1b2c3; "00a1b2c3" comes back unchanged.
    return JsonObject()
        .set (key::name, track.name)
        .set (key::dispColor, juce::String::toHexString ((int) track.dispColor).paddedLeft ('0', 8)) // all eight: the alpha is read back
        .set (key::dispOrder, track.dispOrder)
        .set (key::renderEnabled, track.renderEnabled)
        .set (key::mixer, writeTrackMixer (track.mixer))
        .set (key::mainGroup, writeNoteGroup (track.mainGroup))
        .set (key::mainRef, writeNoteGroupReference (track.mainRef))
        .set (key::groups, std::move (references));
}

juce::var QLPProjectFormat::writeTrackMixer (const TrackMixer& mixer) const
{
    return JsonObject()
        .set (key::gainDecibel, mixer.gainDecibel)
        .set (key::pan, mixer.pan)
        .set (key::mute, mixer.mute)
        .set (key::solo, mixer.solo)
        .set (key::display, mixer.display);
}

juce::var QLPProjectFormat::writeNoteGroupReference (const NoteGroupReference& reference) const
{
    JsonObject object;
    object.set (key::groupID, reference.groupID)
        .set (key::blickOffset, (juce::int64) reference.blickOffset)
        .set (key::pitchOffset, reference.pitchOffset)
        .set (key::isInstrumental, reference.isInstrumental)
        .set (key::systemPitchDelta, writeAutomation (reference.systemPitchDelta));

    // The key is left out when there is no audio, because loadNoteGroupReference makes an
    // EmbeddedAudio as soon as it meets `audio`.
    if (const auto* audio = reference.getAudio())
        object.set (key::audio, JsonObject().set (key::filename, audio->filename).set (key::duration, audio->duration));

    const auto& db = reference.database;
    return object
        .set (key::database, JsonObject()
                                 .set (key::name, db.name)
                                 .set (key::language, db.language)
                                 .set (key::phoneset, db.phoneset)
                                 .set (key::languageOverride, db.languageOverride)
                                 .set (key::phonesetOverride, db.phonesetOverride)
                                 .set (key::backendType, db.backendType)
                                 .set (key::version, db.version))
        .set (key::dictionary, reference.dictionary)
        .set (key::voice, writeVoiceInfo (reference.voice))
        .set (key::pitchTakes, writeRetakeList (reference.pitchTakes))
        .set (key::timbreTakes, writeRetakeList (reference.timbreTakes));
}

//==============================================================================
juce::String QLPProjectFormat::fillTemplate (const juce::String& messageTemplate, const juce::StringArray& values)
{
    // The values go in from left to right, the last one being kept for the line after the loop.
    // "Property '_' is not an array (_)." with "meter" and "5" becomes "Property 'meter' is not an
    // array (_)." in the loop and "Property 'meter' is not an array (5)." at the return.
    auto text = messageTemplate;
    for (int i = 0; i + 1 < values.size(); ++i)
        text = text.replaceFirstOccurrenceOf ("_", values[i]);
    // An empty list has to be caught here, since its last index would be -1; the template then
    // comes back unchanged.
    return values.isEmpty() ? text : text.replace ("_", values[values.size() - 1]);
}

bool QLPProjectFormat::setError (const juce::String& messageTemplate, const juce::StringArray& values)
{
    // Replaces any earlier message, so after several failures that did not stop the reading
    // `error` holds the latest one.
    error = fillTemplate (messageTemplate, values);
    return false;
}

bool QLPProjectFormat::setExpectedObjectError (const juce::String& typeName, const juce::var& value)
{
    return setError ("Expected _ object, got: _", { typeName, JsonValues::describe (value) });
}

bool QLPProjectFormat::setExpectedObjectOnPropertyError (const juce::String& typeName, const juce::String& propertyKey, const juce::var& value)
{
    return setError ("Expected _ object on property '_', got: _", { typeName, propertyKey, JsonValues::describe (value) });
}

bool QLPProjectFormat::setNotArrayError (const juce::String& propertyKey, const juce::var& value)
{
    return setError ("Property '_' is not an array (_).", { propertyKey, JsonValues::describe (value) });
}
