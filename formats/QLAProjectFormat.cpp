/*
 * Reads an older JSON score by rewriting its value tree into the layout QLPProjectFormat loads,
 * and lets that reader build the project. The text is parsed, `importProject` assembles a new tree
 * from the converted times, tracks and instrumental, and the reader's error comes back with the
 * project. The file's version goes into `legacyVersion` before the tracks are converted, because
 * the layout of the parameter curves depends on it.
 */
#include "formats/QLAProjectFormat.h"

#include "formats/ImportSupport.h"
#include "formats/JsonReader.h"
#include "formats/JsonValues.h"
#include "formats/QLPProjectFormat.h"

using namespace JsonValues;

namespace
{
juce::var newObject()
{
    return juce::var (new juce::DynamicObject());
}

// `object` must already hold a DynamicObject, as newObject's values do. Copies of such a value
// share the object, so a property set here shows in them too.
void set (juce::var& object, const juce::Identifier& key, const juce::var& value)
{
    object.getDynamicObject()->setProperty (key, value);
}

// The property, or the default when the value is no object or lacks it.
juce::var get (const juce::var& object, const juce::Identifier& key, const juce::var& fallback = {})
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key) ? dynamic->getProperty (key) : fallback;
}

const juce::Identifier attributeKeys[] = { "tF0Left", "tF0Right", "tF0VbrStart", "tF0VbrLeft", "tF0VbrRight", "tF0Offset", "dF0Vbr",
                                           "fF0Vbr", "pF0Vbr", "dF0Jitter", "tNoteOffset", "tSylOnset", "tSylCoda", "wSylNucleus" };
} // namespace

std::unique_ptr<Project> QLAProjectFormat::load (const juce::File& source)
{
    lastFile = source;
    juce::String text;
    return readSourceText (source, text) ? importText (text, source.getFullPathName()) : nullptr;
}

std::unique_ptr<Project> QLAProjectFormat::importText (const juce::String& text, const juce::String& path)
{
    if (text.isEmpty())
    {
        error = juce::String ("Failed to open file '_'.").replace ("_", path);
        return nullptr;
    }
    const auto parsed = JsonReader::read (text);
    if (parsed.refused)
    {
        error = parsed.describeFailure ("\"" + path + "\"");
        return nullptr;
    }
    if (parsed.value.isVoid())
    {
        error = "Failed to parse the QLA file.";
        return nullptr;
    }

    QLPProjectFormat reader;
    reader.lastFile = lastFile;
    auto project = reader.loadProject (importProject (parsed.value));
    // Copied whether or not a project came back: the base's loadProject turns a message left
    // beside a project into a failure.
    error = reader.error;
    // An empty path keeps a later save from going to the imported file.
    if (project != nullptr)
        project->filePath.clear();
    return project;
}

juce::var QLAProjectFormat::importProject (const juce::var& old)
{
    auto result = newObject();
    set (result, "version", "100");
    set (result, "time", importTime (old));
    set (result, "library", juce::Array<juce::var>());

    // Set before the tracks are converted, as importParameters reads it. A file without a version
    // counts as 7 and so takes the newer layout at both tests.
    legacyVersion = toInt32 (get (old, "version", 7));
    auto tracks = get (old, "tracks");
    // Up to version 2 the notes and parameters lie at the top of the file; they are wrapped as one
    // track so that the rest can treat both layouts alike.
    if (legacyVersion <= 2)
    {
        auto single = newObject();
        set (single, "name", "Main");
        set (single, "notes", get (old, "notes"));
        set (single, "parameters", get (old, "parameters"));
        set (single, "mixer", newObject());
        tracks = juce::Array<juce::var> { single };
    }

    juce::Array<juce::var> converted;
    auto source = newObject();
    set (source, "tracks", tracks);
    appendConverted (converted, source, "tracks", [this] (const juce::var& t) { return importTrack (t); });
    // A var made from an array takes a copy, so the array has to be complete before it is set.
    set (result, "tracks", converted);
    set (result, "instTrack", importInstrumental (old));
    return result;
}

void QLAProjectFormat::appendConverted (juce::Array<juce::var>& target, const juce::var& old, const juce::Identifier& key,
                                        const std::function<juce::var (const juce::var&)>& convert)
{
    if (const auto* elements = get (old, key).getArray())
        for (const auto& element : *elements)
            if (! element.isVoid())
                target.add (convert (element));
}

juce::var QLAProjectFormat::importTime (const juce::var& old)
{
    juce::Array<juce::var> meter, tempo;
    // An entry that is neither void nor an object still gives a mark, with the defaults: measure 0
    // in 4/4 here, position 0 at 120 bpm below.
    appendConverted (meter, old, "meter", [] (const juce::var& m) {
        auto mark = newObject();
        set (mark, "index", get (m, "measure", 0));
        set (mark, "nominator", get (m, "beatPerMeasure", 4));
        set (mark, "denominator", get (m, "beatGranularity", 4));
        return mark;
    });
    appendConverted (tempo, old, "tempo", [] (const juce::var& t) {
        auto mark = newObject();
        set (mark, "position", get (t, "position", 0));
        set (mark, "bpm", get (t, "beatPerMinute", 120));
        return mark;
    });

    auto result = newObject();
    set (result, "meter", meter);
    set (result, "tempo", tempo);
    return result;
}

juce::var QLAProjectFormat::importTrack (const juce::var& track)
{
    auto result = newObject();
    set (result, "name", get (track, "name", ""));
    auto database = newObject();
    set (database, "name", get (track, "dbName", ""));
    set (result, "database", database);
    set (result, "dispColor", get (track, "color", "0"));
    set (result, "dispOrder", get (track, "displayOrder", -1));
    set (result, "mixer", importMixer (get (track, "mixer")));

    juce::Array<juce::var> notes;
    appendConverted (notes, track, "notes", [this] (const juce::var& n) { return importNote (n); });
    auto mainGroup = newObject();
    set (mainGroup, "name", "main");
    set (mainGroup, "parameters", importParameters (track));
    set (mainGroup, "notes", notes);
    set (result, "mainGroup", mainGroup);
    set (result, "groups", juce::Array<juce::var>());
    return result;
}

juce::var QLAProjectFormat::importMixer (const juce::var& mixer)
{
    if (! isObject (mixer))
        return {};
    auto result = newObject();
    forEachProperty (mixer, [&result] (const juce::Identifier& key, const juce::var& value) {
        set (result, key == juce::Identifier ("muted") ? juce::Identifier ("mute") : key, value);
    });
    return result;
}

juce::var QLAProjectFormat::importNote (const juce::var& note)
{
    auto result = newObject();
    auto attributes = newObject();
    // Flat note properties are sorted into the nested attributes or the note itself; dF0Left and
    // dF0Right are also rescaled, 3.0 becoming 2.0. Keys not named here stay on the note
    // unchanged.
    forEachProperty (note, [&] (const juce::Identifier& key, const juce::var& value) {
        if (std::find (std::begin (attributeKeys), std::end (attributeKeys), key) != std::end (attributeKeys))
            set (attributes, key, value);
        else if (key == juce::Identifier ("dF0Left") || key == juce::Identifier ("dF0Right"))
            set (attributes, key, toDouble (value) / 1.5);
        else if (key == juce::Identifier ("sublib"))
            set (attributes, "exprGroup", value);
        else if (key == juce::Identifier ("lyric"))
            set (result, "lyrics", value);
        else
            set (result, key, value);
    });
    // Set after the loop, so it replaces a property the note itself may have had under this name.
    set (result, "attributes", attributes);
    return result;
}

juce::var QLAProjectFormat::importParameters (const juce::var& track)
{
    const auto parameters = get (track, "parameters");
    const auto interval = ImportSupport::ticksToBlicks (toInt64 (get (parameters, "interval", (juce::int64) 5512500)), 1);
    const auto position = [interval] (const juce::var& sampleIndex) { return ImportSupport::ticksToBlicks (toInt64 (sampleIndex), interval); };

    auto result = newObject();
    forEachProperty (parameters, [&] (const juce::Identifier& key, const juce::var& curve) {
        if (key == juce::Identifier ("interval") || ! curve.isArray())
            return;

        // Voicing is stored one lower than the result holds it: -0.25 becomes 0.75. Held values
        // get the offset as well.
        const auto offset = key == juce::Identifier ("voicing") ? 1.0 : 0.0;
        juce::Array<juce::var> points;
        // The result is joined linearly, so a value is repeated one interval before the next
        // sample to hold it across a gap. With interval 10, a value of 2 at 0 and 5 at 100 give
        // (0, 2), (90, 2), (100, 5).
        const auto append = [&] (int64_t previousPosition, double previousValue, int64_t pos, double value) {
            if (previousPosition < pos - 5)
            {
                points.add ((juce::int64) (pos - interval));
                points.add (previousValue + offset);
            }
            points.add ((juce::int64) pos);
            points.add (value + offset);
        };

        const auto& samples = *curve.getArray();
        // Up to version 3 a curve is a list of objects with t and v; later it is one flat list of
        // position, value, position, value.
        if (legacyVersion <= 3)
        {
            // -10 lets a first sample at 0 pass the gap test, -10 < 0 - 5, so a point of value 0
            // is put one interval before it. The flat layout passes the first sample's own
            // position and gets no such point.
            int64_t previousPosition = -10;
            double previousValue = 0.0;
            for (const auto& sample : samples)
            {
                const auto* object = sample.getDynamicObject();
                if (object == nullptr || ! object->hasProperty ("t") || ! object->hasProperty ("v"))
                    continue;
                const auto pos = position (sample["t"]);
                const auto value = toDouble (sample["v"]);
                append (previousPosition, previousValue, pos, value);
                previousPosition = pos;
                previousValue = value;
            }
        }
        else
        {
            // Steps by pairs, ignoring an odd element at the end. In [0, 1, 8, 2] the pair at k =
            // 2 finds its predecessor in elements 0 and 1.
            for (int k = 0; k + 1 < samples.size(); k += 2)
            {
                const auto pos = position (samples[k]);
                const auto previousPosition = k >= 2 ? position (samples[k - 2]) : pos;
                const auto previousValue = k >= 2 ? toDouble (samples[k - 1]) : 0.0;
                append (previousPosition, previousValue, pos, toDouble (samples[k + 1]));
            }
        }

        auto converted = newObject();
        set (converted, "mode", "linear");
        set (converted, "points", points);
        set (result, key, converted);
    });
    return result;
}

// The instrumental's gain and mute lie in the project's own mixer, not beside its filename. When
// the file has none of this, the result still holds an instrumental track, with an empty filename,
// gain 0 and not muted.
juce::var QLAProjectFormat::importInstrumental (const juce::var& old)
{
    const auto instrumental = get (old, "instrumental");
    const auto mixer = get (old, "mixer");

    auto result = newObject();
    set (result, "filename", get (instrumental, "filename", ""));
    set (result, "timeOffset", get (instrumental, "offset", 0));
    auto instrumentalMixer = newObject();
    set (instrumentalMixer, "gainDecibel", get (mixer, "gainInstrumentalDecibel", 0));
    set (instrumentalMixer, "mute", get (mixer, "instrumentalMuted", false));
    set (result, "mixer", instrumentalMixer);
    return result;
}
