// Reading the project file down to tracks and group references.
#include "formats/JsonReader.h"
#include "formats/JsonValues.h"
#include "formats/QLPKeys.h"
#include "formats/QLPProjectFormat.h"
#include "model/ProjectBounds.h"

using namespace JsonValues;
namespace key = QLPKeys;

namespace
{
// Takes every hexadecimal digit in turn (so only the last eight count). Eight digits keep their
// alpha, as the writer gives them; fewer (such as "#a1b2c3") name an opaque colour.
int32_t readColour (const juce::String& text)
{
    // The value is unsigned so that each digit can shift it up four bits and let whatever passes
    // bit 31 drop off the top. "#" and other characters without a hexadecimal value are skipped.
    uint32_t argb = 0;
    int digits = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto digit = juce::CharacterFunctions::getHexDigitValue (*p); digit >= 0)
        {
            argb = (argb << 4) | (uint32_t) digit;
            ++digits;
        }
    // Six digits such as "a1b2c3" give 0x00a1b2c3, which the OR makes 0xffa1b2c3; "80a1b2c3" has
    // eight and keeps its 0x80. A text without digits gives 0xff000000, opaque black.
    return (int32_t) (digits >= 8 ? argb : argb | 0xff000000u);
}

// Counts tracks, library groups and notes as the text is read, so that a project beyond its
// bounds is refused at the first element past one, before the rest takes time and memory.
class BoundsCounter : public JsonReader::ElementCounter
{
public:
    // An empty result lets the reading go on, a sentence stops it. `index` counts from zero within
    // its array, so an index equal to a maximum is already one element too many: with a maximum of
    // 3, indexes 0 to 2 pass and 3 is refused.
    juce::String elementStarts (const std::vector<const juce::String*>& path, int index) override
    {
        // Null in `keys` stands for an element of an array, as in `path`.
        const auto isPath = [&path] (std::initializer_list<const juce::Identifier*> keys) {
            // The sizes must agree before the walk below, which steps through `path` without
            // testing for its end. Equal length also keeps a "tracks" key nested deeper from
            // matching.
            if (path.size() != keys.size())
                return false;
            auto level = path.begin();
            for (const auto* k : keys)
                if (const auto* name = *level++; k == nullptr ? name != nullptr : (name == nullptr || *name != k->toString()))
                    return false;
            return true;
        };
        if (isPath ({ &key::tracks }))
            return index < ProjectBounds::maximumTracks ? juce::String() : stop (ProjectBounds::tooManyTracks());
        if (isPath ({ &key::library }))
            return index < ProjectBounds::maximumLibraryGroups ? juce::String() : stop (ProjectBounds::tooManyLibraryGroups());
        // Notes lie in library groups and in the main group of each track. Both places add to the
        // one `notes` total, while `index` starts over in each array and so serves the bound per
        // group.
        if (isPath ({ &key::library, nullptr, &key::notes }) || isPath ({ &key::tracks, nullptr, &key::mainGroup, &key::notes }))
        {
            if (index >= ProjectBounds::maximumNotesPerGroup)
                return stop (ProjectBounds::tooManyNotesInAGroup());
            // The total already includes this note when it is compared, hence `>` here but `>=`
            // for the index above: note number maximumNotes passes, the next one stops the
            // reading.
            if (++notes > ProjectBounds::maximumNotes)
                return stop (ProjectBounds::tooManyNotes());
        }
        return {};
    }

    juce::String exceeded; // the sentence of the bound that stopped the reading

private:
    juce::String stop (const juce::String& sentence)
    {
        exceeded = sentence;
        return sentence;
    }

    int64_t notes = 0;
};

// Gives the name's index in the table, which aspirationFormatName turns back into the name on
// saving. A name the table does not hold gives 0, the same as its first entry.
int32_t aspirationFormatFromName (const juce::String& name)
{
    for (size_t i = 0; i < key::aspirationFormatNames.size(); ++i)
        if (name == key::aspirationFormatNames[i])
            return (int32_t) i;
    return 0;
}
} // namespace

//==============================================================================
std::unique_ptr<Project> QLPProjectFormat::load (const juce::File& source)
{
    // Set before anything can fail: loadProjectFromUtf8 puts this path into its failure message,
    // and loadProject stores it as the project's filePath.
    lastFile = source;
    juce::MemoryBlock data;
    if (! readSourceData (source, data))
        return nullptr;
    // Text as the studio writes it is read where it lies: made a string first, a large project's
    // text took a tenth of its load to be copied a character at a time.
    if (const auto utf8 = readAsUtf8 (data))
        return loadProjectFromUtf8 (*utf8);
    return loadProjectFromText (readText (data));
}

std::unique_ptr<Project> QLPProjectFormat::loadProjectFromText (const juce::String& text)
{
    return loadProjectFromUtf8 ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
}

std::unique_ptr<Project> QLPProjectFormat::loadProjectFromUtf8 (std::string_view text)
{
    // Text that is no JSON reads as null and is reported as such; a text the reader refuses says why.
    BoundsCounter counter;
    auto parsed = JsonReader::read (text, JsonReader::documentLimits, &counter);
    // Tested ahead of `refused`, so that a project over a bound is reported by the bound's own
    // sentence and not by describeFailure.
    if (counter.exceeded.isNotEmpty())
    {
        error = counter.exceeded;
        return nullptr;
    }
    if (parsed.refused)
    {
        error = parsed.describeFailure (lastFile == juce::File() ? juce::String ("The project") : "\"" + lastFile.getFullPathName() + "\"");
        return nullptr;
    }
    // The parsed tree has to stay whole while loadProject reads from it, so it is given away
    // afterwards, whether or not a project came out. Without a releaseParsedDocument it is
    // destroyed on return.
    auto project = loadProject (parsed.value);
    if (releaseParsedDocument)
        releaseParsedDocument (std::move (parsed.value));
    return project;
}

std::unique_ptr<Project> QLPProjectFormat::loadProject (const juce::var& value)
{
    if (! isObject (value))
    {
        setExpectedObjectError ("Project", value);
        return nullptr;
    }

    auto project = Project::createEmpty();
    project->filePath = lastFile.getFullPathName();

    // Held back until the end, wherever its key stands in the file: its offset is in seconds and
    // needs the finished time axis, and its track is appended after the ordinary ones.
    juce::var instrumentalTrack;
    bool tooNew = false;
    // `version` steers how loadTimeAxis, loadTrack and loadNoteGroupReference read, so it has to
    // come ahead of `time`; writeProject sets it first. A time axis or render configuration that
    // cannot be read leaves its message in `error` without stopping the load, so a project can
    // come back together with a message.
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (tooNew)
            return;
        if (name == key::version)
        {
            version = toInt32 (v);
            // Version 149 still loads; 150 sets the flag, and the properties after it are skipped.
            tooNew = version > newestReadableVersion;
        }
        else if (name == key::time)
            loadTimeAxis (project->getTimeAxis(), v);
        else if (name == key::instTrack)
            instrumentalTrack = v;
        else if (name == key::renderConfig)
            loadRenderConfiguration (project->getRenderConfig(), v);
        else if (name == key::instantModeEnabled)
            project->instantModeEnabled = toBool (v);
    });

    if (tooNew)
    {
        error = "This project is created with a newer version of Quillora Studio.\n\nPlease check for updates.";
        return nullptr;
    }

    // A value handed straight to loadProject has not passed BoundsCounter, so the bounds are
    // tested here as well, before any group or track is built.
    if (! checkArrayBound (value, key::library, ProjectBounds::maximumLibraryGroups, ProjectBounds::tooManyLibraryGroups())
        || ! checkArrayBound (value, key::tracks, ProjectBounds::maximumTracks, ProjectBounds::tooManyTracks()))
        return nullptr;

    // Counted before any is read: reading them first would take the memory the bound keeps.
    int64_t numNotes = 0;
    const auto addNotes = [&] (const juce::var& group) {
        if (const auto* notes = isObject (group) ? group[key::notes].getArray() : nullptr)
            numNotes += notes->size();
    };
    // A library element is itself a group, whereas a track keeps its group under `mainGroup`.
    // Library groups of 10 and 20 notes and a track with 5 give 35, however many references point
    // to the library groups.
    for (const auto* arrayKey : { &key::library, &key::tracks })
        if (const auto* elements = value[*arrayKey].getArray())
            for (const auto& element : *elements)
                addNotes (arrayKey == &key::library ? element : (isObject (element) ? element[key::mainGroup] : juce::var()));
    if (numNotes > ProjectBounds::maximumNotes)
    {
        error = ProjectBounds::tooManyNotes();
        return nullptr;
    }

    // The library comes before the tracks because loadTrack looks up the groups its references
    // name. A group joins the project once it has been read; one that fails is destroyed here and
    // ends the load.
    const auto libraryRead = loadArray (value, key::library, [&] (const juce::var& element) {
        auto group = std::make_unique<NoteGroup> (element[key::name].toString());
        if (! loadNoteGroup (*project, group.get(), element))
            return false;
        project->appendNoteGroup (std::move (group));
        return true;
    });
    if (! libraryRead)
        return nullptr;

    const auto tracksRead = loadArray (value, key::tracks, [&] (const juce::var& element) {
        auto track = loadTrack (*project, element);
        if (track == nullptr)
            return false;
        project->appendTrack (std::move (track));
        return true;
    });
    if (! tracksRead)
        return nullptr;

    // The result is not used: when the reading fails, the project loads without this track.
    if (! instrumentalTrack.isVoid())
        loadInstrumentalTrack (*project, instrumentalTrack);

    // Comes last so that an instrumental track, appended just before, is covered too.
    project->normalizeDisplayOrders();
    return project;
}

// Stops at the first element that fails; what the callback stored for earlier ones stays, and the
// caller has to discard it. For [a, null, b] the callback runs twice. An `object` that is no
// object reads as an empty array.
bool QLPProjectFormat::loadArray (const juce::var& object, const juce::Identifier& arrayKey, const std::function<bool (const juce::var&)>& readElement)
{
    const auto value = isObject (object) ? object[arrayKey] : juce::var();
    if (value.isVoid())
        return true;
    if (! value.isArray())
        return setError ("Expected Array on property '_', got: _", { arrayKey.toString(), describe (value) });

    for (const auto& element : *value.getArray())
        if (! element.isVoid() && ! readElement (element))
            return false;
    return true;
}

// Passes when there is no array to measure; loadArray reports a value of the wrong kind. Null
// elements count toward the size although loadArray skips them, and exactly `maximum` elements
// still pass.
bool QLPProjectFormat::checkArrayBound (const juce::var& object, const juce::Identifier& arrayKey, int maximum, const juce::String& message)
{
    const auto* array = isObject (object) ? object[arrayKey].getArray() : nullptr;
    if (array == nullptr || array->size() <= maximum)
        return true;
    error = message;
    return false;
}

//==============================================================================
bool QLPProjectFormat::loadTimeAxis (TimeAxis& axis, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("TimeAxis", value);

    // Marks that cannot convert time (a tempo that is not positive, a signature below 1/1) and
    // marks at a position already taken are dropped; the rest are kept sorted.
    bool ok = true;
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& marks) {
        if (! ok || (name != key::meter && name != key::tempo))
            return;
        if (! marks.isArray())
        {
            ok = setNotArrayError (name.toString(), marks);
            return;
        }

        for (const auto& element : *marks.getArray())
        {
            if (! isObject (element))
            {
                // A bad element costs just itself: its message stays in `error`, the mark is left
                // out and the next one is read. A value that is no array, above, fails the whole
                // axis.
                setExpectedObjectError (name == key::meter ? "MeasureMark" : "TempoMark", element);
                continue;
            }

            if (name == key::meter)
            {
                // Keys the element lacks keep the values a new MeasureMark starts with. Up to
                // version 112 the numerator may stand under `nominator`; from 113 on that key is
                // ignored.
                MeasureMark mark;
                forEachProperty (element, [&] (const juce::Identifier& k, const juce::var& v) {
                    if (k == key::index)
                        mark.position = toInt32 (v);
                    else if (k == key::numerator)
                        mark.numerator = toInt32 (v);
                    else if (k == key::nominator && version <= 112)
                        mark.numerator = toInt32 (v);
                    else if (k == key::denominator)
                        mark.denominator = toInt32 (v);
                });
                axis.loadMeasureMark (mark);
            }
            else
            {
                TempoMark mark;
                forEachProperty (element, [&] (const juce::Identifier& k, const juce::var& v) {
                    if (k == key::position)
                        mark.position = toBlick (v);
                    else if (k == key::bpm)
                        mark.bpm = toDouble (v);
                });
                axis.loadTempoMark (mark);
            }
        }
    });

    if (! ok)
        return false;
    axis.updateTempoTimes();
    axis.updateMeasurePositions();
    return true;
}

bool QLPProjectFormat::loadRenderConfiguration (Project::RenderConfiguration& config, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("RenderConfiguration", value);

    // Keys the object lacks leave `config` as it came in, so the caller's starting values serve as
    // defaults.
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (name == key::destination)
            config.destination = v.toString();
        else if (name == key::filename)
            config.filename = v.toString();
        else if (name == key::numChannels)
            config.numChannels = toInt32 (v);
        else if (name == key::aspirationFormat)
            config.aspirationFormat = aspirationFormatFromName (v.toString());
        else if (name == key::bitDepth)
            config.bitDepth = toInt32 (v);
        else if (name == key::sampleRate)
            config.sampleRate = toInt32 (v);
        else if (name == key::exportMixDown)
            config.exportMixDown = toBool (v);
        else if (name == key::exportPitch)
            config.exportPitch = toBool (v);
    });
    return true;
}

//==============================================================================
std::unique_ptr<Track> QLPProjectFormat::loadTrack (Project& project, const juce::var& value)
{
    if (! isObject (value))
    {
        setExpectedObjectError ("Track", value);
        return nullptr;
    }

    // Built detached, so that reading posts nothing; the caller adds it to the project.
    auto track = std::make_unique<Track>();
    bool ok = true;
    // Of these keys, only a version 100 `database` can fail the track. A mixer, main group or main
    // reference that cannot be read leaves its message in `error` and the reading goes on. In
    // version 100 the database belongs to the track; it is put into mainRef, from where the
    // references below copy it.
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (! ok)
            return;
        if (name == key::name)
            track->name = v.toString();
        else if (name == key::dispColor)
            track->dispColor = readColour (v.toString());
        else if (name == key::dispOrder)
            track->dispOrder = toInt32 (v);
        else if (name == key::renderEnabled)
            track->renderEnabled = toBool (v);
        else if (name == key::mixer)
            loadTrackMixer (track->mixer, v);
        else if (name == key::database && version == 100)
            ok = loadDBInfo (project, track->mainRef.database, v);
        else if (name == key::mainGroup)
            loadNoteGroup (project, &track->mainGroup, v);
        else if (name == key::mainRef)
            loadNoteGroupReference (project, track->mainRef, v);
    });
    if (! ok)
        return nullptr;
    track->mainRef.setTarget (&track->mainGroup); // its groupID always names the main group

    // Version 101 and older give the group's identifier under `name`, 102 and newer under
    // `groupID`; either is looked up in the same way.
    const auto& identifyingKey = version > 101 ? key::groupID : key::name;
    // Read after the other properties, because the version 100 copy below needs mainRef.database
    // filled, wherever `database` stands in the file.
    const auto referencesRead = loadArray (value, key::groups, [&] (const juce::var& element) {
        const auto identifier = element[identifyingKey].toString();
        auto* group = project.findNoteGroupByUUID (identifier);
        if (group == nullptr)
            return setError ("Note group '_' is not found in the library.", { identifier });

        auto reference = std::make_unique<NoteGroupReference> (group, track.get());
        // loadNoteGroupReference skips `database` in version 100, so this copy is what the
        // reference keeps.
        if (version == 100)
            reference->database = track->mainRef.database;
        loadNoteGroupReference (project, *reference, element);
        reference->setTarget (group); // a stray "groupID" key cannot part the id from the target
        track->appendGroupReference (std::move (reference));
        return true;
    });
    // The references were given track.get(). Moving the unique_ptr hands over ownership but leaves
    // the Track at its address, so that pointer stays valid.
    return referencesRead ? std::move (track) : nullptr;
}

bool QLPProjectFormat::loadTrackMixer (TrackMixer& mixer, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("TrackMixer", value);

    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (name == key::gainDecibel)
            mixer.gainDecibel = toDouble (v);
        else if (name == key::pan)
            mixer.pan = toDouble (v);
        else if (name == key::mute)
            mixer.mute = toBool (v);
        else if (name == key::solo)
            mixer.solo = toBool (v);
        else if (name == key::display)
            mixer.display = toBool (v);
    });
    return true;
}

bool QLPProjectFormat::loadNoteGroupReference (Project& project, NoteGroupReference& reference, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("NoteGroupReference", value);

    bool ok = true;
    // After the first failure the remaining properties are skipped, so `error` keeps the message
    // that names the cause; what was read up to then stays in `reference`. replaceAudio runs
    // before loadEmbeddedAudio, so a new EmbeddedAudio is in place even if filling it fails.
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (! ok)
            return;
        if (name == key::groupID)
            reference.groupID = v.toString();
        else if (name == key::blickOffset)
            reference.blickOffset = toBlick (v);
        else if (name == key::pitchOffset)
            reference.pitchOffset = toInt32 (v);
        else if (name == key::isInstrumental)
            reference.isInstrumental = toBool (v);
        else if (name == key::systemPitchDelta)
            ok = loadAutomation (reference.systemPitchDelta, v);
        else if (name == key::database && version > 100)
            ok = loadDBInfo (project, reference.database, v);
        else if (name == key::audio)
            ok = loadEmbeddedAudio (project, reference.replaceAudio (std::make_unique<EmbeddedAudio>()), v);
        else if (name == key::dictionary)
            reference.dictionary = v.toString();
        else if (name == key::voice)
            ok = loadVoiceInfo (project, reference.voice, &reference, v);
        else if (name == key::pitchTakes)
            ok = loadRetakeList (reference.pitchTakes, v);
        else if (name == key::timbreTakes)
            ok = loadRetakeList (reference.timbreTakes, v);
    });
    return ok;
}

bool QLPProjectFormat::loadDBInfo (Project&, DBInfo& info, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("DBInfo", value);

    // Each row ties a key to the string member it fills, so a further string field takes one more
    // row here and one more key in writeNoteGroupReference. `version` in this table is the
    // DBInfo's own string, apart from the format's number.
    const std::pair<const juce::Identifier&, juce::String DBInfo::*> fields[] = {
        { key::name, &DBInfo::name },
        { key::language, &DBInfo::language },
        { key::phoneset, &DBInfo::phoneset },
        { key::languageOverride, &DBInfo::languageOverride },
        { key::phonesetOverride, &DBInfo::phonesetOverride },
        { key::backendType, &DBInfo::backendType },
        { key::version, &DBInfo::version },
    };
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        for (const auto& [fieldKey, member] : fields)
            if (name == fieldKey)
                info.*member = v.toString();
    });
    return true;
}

bool QLPProjectFormat::loadEmbeddedAudio (Project&, EmbeddedAudio& audio, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("EmbeddedAudio", value);

    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (name == key::filename)
            audio.filename = v.toString();
        else if (name == key::duration)
            audio.duration = toDouble (v);
    });
    return true;
}

bool QLPProjectFormat::loadInstrumentalTrack (Project& project, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("InstrumentalTrack", value);

    TrackMixer mixer;
    juce::String filename;
    double timeOffset = 0.0;
    bool ok = true;
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (name == key::mixer)
            ok = ok && loadTrackMixer (mixer, v);
        else if (name == key::filename)
            filename = v.toString();
        else if (name == key::timeOffset)
            timeOffset = toDouble (v);
    });
    if (! ok)
        return false;
    // No filename means no instrumental track: a success with nothing added.
    if (filename.isEmpty())
        return true;

    auto track = std::make_unique<Track>();
    track->mixer.assignValues (mixer);
    track->name = "Instrumental";
    track->mainRef.isInstrumental = true;
    track->mainRef.blickOffset = project.getTimeAxis().getBlickFromSeconds (timeOffset);
    // Taken while `track` still owns the object. The move passes on ownership and leaves the Track
    // where it is, so `main` can be used after the append.
    auto& main = track->mainRef;
    project.appendTrack (std::move (track));

    EmbeddedAudio named;
    named.filename = filename;
    main.setAudio (named.getFile (juce::File (project.filePath).getParentDirectory()), false);
    return true;
}
