/*
 * Feeds small JSON texts to the project reader and checks either the objects it builds or the
 * exact message it reports. Most tests build a text, often with withTrack or readNote to wrap one
 * track or note, and pass it to loadText, which leaves the project null and sets the error on
 * failure. Tests that need a path write a file into a ScratchFolder and call
 * ProjectFormat::loadProject, while readText shows what the reader yields before a faulty result
 * is refused. Several cases depend on the file's version number, since older files store the same
 * facts under other keys.
 */
#include "formats/JsonReader.h"
#include "formats/tests/FormatTestSupport.h"
#include "formats/tests/HostileJson.h"
#include "model/tests/TestDocument.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace format_test;

namespace
{
// Shared by the empty, non-JSON and missing files: all three end up as a null value, so they fail
// with the same message as a document that is literally null.
const juce::String expectedProject = "Expected Project object, got: null";

// Flattens the tempo marks into pairs, so that one comparison checks count, order and values
// together.
std::vector<std::pair<int64_t, double>> tempoMarks (const Project& project)
{
    std::vector<std::pair<int64_t, double>> marks;
    for (const auto& mark : project.getTimeAxis().getTempoMarks())
        marks.emplace_back (mark.position, mark.bpm);
    return marks;
}

// The first number is the measure index, not a time; the mark's time in blicks is kept apart in
// positionBlick.
std::vector<std::tuple<int, int, int>> measureMarks (const Project& project)
{
    std::vector<std::tuple<int, int, int>> marks;
    for (const auto& mark : project.getTimeAxis().getMeasureMarks())
        marks.emplace_back (mark.position, mark.numerator, mark.denominator);
    return marks;
}

// A project with one main-group note whose object is `noteJson`; the note as read.
const Note* readNote (Loaded& loaded, const juce::String& noteJson, const juce::String& extra = {})
{
    // The project is stored in the caller's `loaded`, which owns the note, so the returned pointer
    // holds only as long as `loaded` does. `extra` goes among the project's own properties and
    // must end in a comma, as in "version":106, for the text to stay valid.
    loaded = loadText (withTrack (R"({"mainGroup":{"notes":[)" + noteJson + "]}}", extra));
    // Callers check for null with ASSERT_NE and print loaded.error, so a failed load shows its
    // reason instead of crashing the test.
    if (loaded.project == nullptr)
        return nullptr;
    return loaded.project->getTrack (0)->mainGroup.getNote (0);
}
} // namespace

TEST (QLPProjectFormat, FilesWithoutAProjectObjectFail)
{
    const ScratchFolder scratch;
    // Four ways of not being a project: no text, text that isn't JSON, no file at all
    // (scratch.file only names a path) and valid JSON of the wrong type. The array alone parses to
    // a value, so its message quotes the opening bracket.
    for (const auto& file : { scratch.write ("empty.qlp", ""), scratch.write ("plain.qlp", "just text"), scratch.file ("missing.qlp"),
                              scratch.write ("array.qlp", "[1,2]") })
    {
        QLPProjectFormat format;
        EXPECT_EQ (ProjectFormat::loadProject (format, file), nullptr);
        EXPECT_TRUE (format.error.startsWith (file.getFileName() == "array.qlp" ? "Expected Project object, got: [" : expectedProject)) << format.error;
    }
}

TEST (QLPProjectFormat, HostileNestingAndNumbersDoNotCrash)
{
    // A million open brackets would exhaust the stack of a reader that recursed without limit.
    // With 256 levels allowed, the 257th bracket is the first refused, hence column 257.
    const auto deep = juce::String::repeatedString ("[", 1000000);
    EXPECT_TRUE (loadText (deep).error.endsWith ("could not be read: it exceeds the studio's bound of 256 levels of nesting (line 1, column 257)."));

    Loaded loaded;
    // None of these numbers fits its field comfortably: 1e300 is beyond int64_t, the duration is
    // the largest int64_t, and 1e20 is beyond int32_t. The load must still succeed.
    const auto* note = readNote (loaded, R"({"onset":1e300,"duration":9223372036854775807,"pitch":1e20})");
    ASSERT_NE (note, nullptr) << loaded.error;
    // Adding an unbounded onset and duration would overflow and could put the end before the
    // start, so this holds only if the values are limited on reading. The pitch is likewise held
    // at the largest int32_t rather than wrapped.
    EXPECT_GT (note->getEnd(), note->onset);
    EXPECT_EQ (note->pitch, std::numeric_limits<int32_t>::max());
}

// Each bound is checked as its elements are read: null elements (skipped) make the texts cheap.
TEST (QLPProjectFormat, ProjectsBeyondWhatAProjectMayHoldAreRefusedSayingWhich)
{
    // Builds an array of `count` nulls, the last one without a comma: nulls (3) gives
    // [null,null,null]. The count must be at least 1.
    const auto nulls = [] (int count) { return "[" + juce::String::repeatedString ("null,", count - 1) + "null]"; };
    // Builds `count` groups of `notesEach` null notes. Skipped elements still count towards the
    // bounds, which is what makes them usable here.
    const auto groups = [&] (int count, int notesEach) { return "[" + juce::String::repeatedString ("{\"notes\":" + nulls (notesEach) + "},", count - 1) + "{\"notes\":" + nulls (notesEach) + "}]"; };
    struct Case
    {
        const char* what;
        juce::String within, beyond;
        const char* error;
    };
    // Each pair sits exactly on a bound and one past it. For the total, five groups of 100,000
    // notes reach 500,000 with each group still within its own bound; the single null note in the
    // track is number 500,001, so only the overall bound can refuse it.
    const Case cases[] = {
        { "tracks", "{\"tracks\":" + nulls (1000) + "}", "{\"tracks\":" + nulls (1001) + "}", "The project exceeds the studio's bound of 1,000 tracks." },
        { "library groups", "{\"library\":" + nulls (10000) + "}", "{\"library\":" + nulls (10001) + "}",
          "The project's library exceeds the studio's bound of 10,000 note groups." },
        { "notes of a group", withTrack ("{\"mainGroup\":{\"notes\":" + nulls (100000) + "}}"), withTrack ("{\"mainGroup\":{\"notes\":" + nulls (100001) + "}}"),
          "A note group exceeds the studio's bound of 100,000 notes." },
        { "notes in all", "{\"library\":" + groups (5, 100000) + "}", "{\"library\":" + groups (5, 100000) + ",\"tracks\":[{\"mainGroup\":{\"notes\":[null]}}]}",
          "The project exceeds the studio's bound of 500,000 notes in all." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto within = loadText (c.within);
        EXPECT_NE (within.project.get(), nullptr) << within.error;
        const auto beyond = loadText (c.beyond);
        EXPECT_EQ (beyond.project.get(), nullptr);
        EXPECT_EQ (beyond.error, c.error);
        // Counted while read: the reading stops at the first element past the bound, before the
        // damage at the end is reached.
        EXPECT_EQ (loadText (c.beyond.dropLastCharacters (1)).error, c.error);
    }

    // A file longer than the reader takes is refused before it is read.
    const ScratchFolder scratch;
    const auto file = scratch.write ("huge.qlp", "");
    // resize_file needs an existing file, so an empty one is written first and then stretched to
    // 268,435,457 bytes, one more than 256 MB, without building such a text in memory.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (256 << 20) + 1);
    QLPProjectFormat format;
    EXPECT_EQ (ProjectFormat::loadProject (format, file), nullptr);
    EXPECT_EQ (format.error, "\"" + file.getFullPathName() + "\" could not be read: it exceeds the studio's bound of 256 MB for a file of its kind.");
}

TEST (QLPProjectFormat, DeeplyNestedFilesAreRefusedNamingTheFileWhileQuotesAndEscapesRead)
{
    const ScratchFolder scratch;
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        // The same name is reused, so each document replaces the one before it.
        const auto file = scratch.write ("deep.qlp", c.text);
        QLPProjectFormat format;
        EXPECT_EQ (ProjectFormat::loadProject (format, file), nullptr);
        EXPECT_TRUE (format.error.startsWith ("\"" + file.getFullPathName() + "\" could not be read: it exceeds the studio's bound of 256 levels of nesting")) << format.error;
        // Read from text there is no file to name, so the message opens with "The project" and is
        // otherwise the same.
        EXPECT_TRUE (readText (c.text).error.startsWith ("The project could not be read: it exceeds the studio's bound of 256 levels of nesting")) << readText (c.text).error;
    }

    // The reader takes strings in single quotes too. Inside them a double quote stands bare and
    // the single quote is escaped; inside double quotes it is the other way round, and \/ reads as
    // a plain slash.
    const auto loaded = loadText (withTrack (R"({"name":'Lead \'A\' "1"',"mainGroup":{"notes":[{"lyrics":"say \"hi\" \\ \/","duration":1}]}})"));
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    EXPECT_EQ (loaded.project->getTrack (0)->name, "Lead 'A' \"1\"");
    EXPECT_EQ (loaded.project->getTrack (0)->mainGroup.getNote (0)->lyrics, "say \"hi\" \\ /");
}

TEST (QLPProjectFormat, VersionsAbove149AreRefused)
{
    // 149 is the last version accepted and 150 the first refused, so raising the supported version
    // means moving both numbers and the name of this test.
    EXPECT_NE (loadText (R"({"version":149})").project, nullptr);

    const auto refused = loadText (R"({"version":150})");
    EXPECT_EQ (refused.project, nullptr);
    EXPECT_EQ (refused.error, "This project is created with a newer version of Quillora Studio.\n\nPlease check for updates.");

    // A file without a version counts as version 134, which decides how its older keys are
    // treated.
    const auto unversioned = loadText ("{}");
    EXPECT_EQ (unversioned.version, 134);
}

TEST (QLPProjectFormat, AnEmptyObjectIsAnEmptyProject)
{
    const auto loaded = loadText ("{}");
    ASSERT_NE (loaded.project, nullptr);
    const auto& project = *loaded.project;
    // A Project constructed directly already has a track, so a load has to end without it for the
    // count to be 0.
    EXPECT_EQ (project.getNumTracks(), 0);
    EXPECT_EQ (project.getNumNoteGroups(), 0);
    EXPECT_TRUE (project.getTimeAxis().getTempoMarks().empty());
    EXPECT_TRUE (project.getTimeAxis().getMeasureMarks().empty());
    EXPECT_EQ (project.getRenderConfig().filename, "untitled");
    EXPECT_FALSE (project.instantModeEnabled);
}

TEST (QLPProjectFormat, ArraysAreCheckedAndNullElementsSkipped)
{
    // A null array counts as an empty one, and null elements leave no gap: of three entries only
    // "a" becomes a track. Any other type, such as the number 5, fails the load and is quoted in
    // the message.
    EXPECT_EQ (loadText (R"({"tracks":null})").project->getNumTracks(), 0);
    EXPECT_EQ (loadText (R"({"tracks":[null,{"name":"a"},null]})").project->getNumTracks(), 1);

    const auto notArray = loadText (R"({"tracks":5})");
    EXPECT_EQ (notArray.project, nullptr);
    EXPECT_EQ (notArray.error, "Expected Array on property 'tracks', got: 5");
}

TEST (QLPProjectFormat, ReferencesFindTheirGroupWhereverTheLibraryStands)
{
    // The tracks stand before the library here, so "g1" is named before its group has been met in
    // the text. The reference must still point at the group object itself.
    const auto loaded = loadText (R"({"tracks":[{"groups":[{"groupID":"g1","blickOffset":480}]}],"library":[{"name":"verse","uuid":"g1"}]})");
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    // Index 1 is the first entry of "groups"; the track's main reference is reached through
    // mainRef.
    const auto* reference = loaded.project->getTrack (0)->getGroupReference (1);
    EXPECT_EQ (reference->getTarget(), loaded.project->getNoteGroup (0));
    EXPECT_EQ (reference->blickOffset, 480);

    // A reference whose group can't be found fails the whole load rather than being dropped.
    const auto missing = loadText (R"({"tracks":[{"groups":[{"groupID":"nowhere"}]}]})");
    EXPECT_EQ (missing.project, nullptr);
    EXPECT_EQ (missing.error, "Note group 'nowhere' is not found in the library.");
}

TEST (QLPProjectFormat, OldFilesIdentifyGroupsByNameAndShareTheTrackDatabase)
{
    // In version 101 neither the group nor the reference has an id, so the name serves as both,
    // and the group's uuid becomes "verse".
    const auto byName = loadText (R"({"version":101,"library":[{"name":"verse"}],"tracks":[{"groups":[{"name":"verse"}]}]})");
    ASSERT_NE (byName.project, nullptr) << byName.error;
    EXPECT_EQ (byName.project->getNoteGroup (0)->getUuid(), "verse");

    // In version 100 the database belongs to the track. It is copied to the main reference and to
    // the placed group, which each have a database field of their own.
    const auto shared = loadText (R"({"version":100,"library":[{"name":"v"}],"tracks":[{"groups":[{"name":"v"}],"database":{"name":"X","version":"2"}}]})");
    ASSERT_NE (shared.project, nullptr) << shared.error;
    const auto& track = *shared.project->getTrack (0);
    EXPECT_EQ (track.mainRef.database.name, "X");
    EXPECT_EQ (track.getGroupReference (1)->database.name, "X");
    EXPECT_EQ (track.getGroupReference (1)->database.version, "2");
}

TEST (QLPProjectFormat, TimeAxisMarksAreSortedAndUnusableMarksDropped)
{
    // Of two marks at one place the first in the file stays: 90 bpm beats 60 at position 960, and
    // 3/8 beats the later entry at measure 4. Tempos of 0 and -3 and meters with a numerator of 0
    // or a denominator of -4 are dropped, and missing parts of a meter default to 4.
    const auto loaded = loadText (R"({"time":{
        "tempo":[{"position":960,"bpm":90},{"position":0,"bpm":100},{"position":960,"bpm":60},{"position":480,"bpm":0},{"position":240,"bpm":-3}],
        "meter":[{"index":4,"numerator":3,"denominator":8},{"index":0},{"index":2,"numerator":0},{"index":3,"denominator":-4},{"index":4,"numerator":5}]}})");
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    EXPECT_EQ (tempoMarks (*loaded.project), (std::vector<std::pair<int64_t, double>> { { 0, 100.0 }, { 960, 90.0 } }));
    EXPECT_EQ (measureMarks (*loaded.project), (std::vector<std::tuple<int, int, int>> { { 0, 4, 4 }, { 4, 3, 8 } }));
    // The mark at measure 4 lies after four measures of 4/4, each one whole note long. This shows
    // that times are worked out from the sorted marks.
    EXPECT_EQ (loaded.project->getTimeAxis().getMeasureMarks()[1].positionBlick, 4 * Blicks::perWhole);
}

TEST (QLPProjectFormat, TheOldNumeratorKeyCountsOnlyUpToVersion112)
{
    // The old key is "nominator". Version 112 reads it and gets 3; version 113 ignores it, so the
    // numerator falls back to 4. The trailing comma is cut off below because the meter is the last
    // property.
    const auto meter = juce::String (R"("time":{"meter":[{"index":0,"nominator":3}]},)");
    EXPECT_EQ (std::get<1> (measureMarks (*loadText (R"({"version":112,)" + meter.dropLastCharacters (1) + "}").project)[0]), 3);
    EXPECT_EQ (std::get<1> (measureMarks (*loadText (R"({"version":113,)" + meter.dropLastCharacters (1) + "}").project)[0]), 4);
}

// Every hexadecimal digit counts, the last eight of them; eight digits keep their alpha, fewer
// are opaque. Written, a colour has eight.
TEST (QLPProjectFormat, ColoursReadEveryHexDigit)
{
    struct Case
    {
        const char* text;
        uint32_t colour;
        const char* written;
    };
    // "0xa1b2c3" yields the digits 0a1b2c3, and being fewer than eight they get alpha ff.
    // "1:80a1b2c3" has nine digits, so the leading 1 falls away and alpha 80 stays. Eight zeros
    // keep alpha 0, whereas a single 0 is opaque black.
    const Case cases[] = {
        { "#a1b2c3", 0xffa1b2c3u, "ffa1b2c3" },
        { "80a1b2c3", 0x80a1b2c3u, "80a1b2c3" },
        { "0xa1b2c3", 0xffa1b2c3u, "ffa1b2c3" }, // the x is skipped: seven digits
        { "1:80a1b2c3", 0x80a1b2c3u, "80a1b2c3" },
        { "0", 0xff000000u, "ff000000" },
        { "00000000", 0, "00000000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto loaded = loadText (withTrack (R"({"dispColor":")" + juce::String (c.text) + R"("})"));
        ASSERT_NE (loaded.project, nullptr);
        const auto& track = *loaded.project->getTrack (0);
        EXPECT_EQ ((uint32_t) track.dispColor, c.colour);
        EXPECT_EQ (QLPProjectFormat().writeTrack (track)["dispColor"].toString(), c.written);
    }
}

TEST (QLPProjectFormat, CurvePointsAreCheckedKeptFirstAndShiftedInOldFiles)
{
    struct Case
    {
        const char* what;
        // `extra` holds project properties such as the version, and `curve` is the JSON of the
        // vibratoEnv parameter.
        juce::String extra, curve;
        std::map<int64_t, float> points;
        // Null when the load should succeed, in which case `points` is compared; otherwise the
        // start of the expected message.
        const char* error;
    };
    // Points are stored flat as position, value, position, value, so three numbers can't be
    // paired. In version 103 the vibrato envelope is raised by 1, turning 0.5 into 1.5, while from
    // version 104 the value is taken as written.
    const Case cases[] = {
        { "odd count", {}, R"({"points":[0,1,480]})", {}, "Automation point array has odd points." },
        { "no array", {}, R"({"points":7})", {}, R"(Property 'points' is not an array ({)" },
        { "first value at a blick stays", {}, R"({"points":[0,1,0,2,480,3]})", { { 0, 1.0f }, { 480, 3.0f } }, nullptr },
        { "version 103 shifts the envelope", R"("version":103,)", R"({"points":[0,0.5]})", { { 0, 1.5f } }, nullptr },
        { "version 104 does not", R"("version":104,)", R"({"points":[0,0.5]})", { { 0, 0.5f } }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto loaded = loadText (withTrack (R"({"mainGroup":{"parameters":{"vibratoEnv":)" + c.curve + "}}}", c.extra));
        if (c.error != nullptr)
        {
            EXPECT_EQ (loaded.project, nullptr);
            EXPECT_TRUE (loaded.error.startsWith (c.error)) << loaded.error;
            // A failed load has no project, so the checks below must not be reached.
            continue;
        }
        ASSERT_NE (loaded.project, nullptr) << loaded.error;
        const auto& points = loaded.project->getTrack (0)->mainGroup.getParameter ({ ParameterType::vibratoEnv, {} })->getPoints();
        const std::map<int64_t, float> read (points.begin(), points.end());
        EXPECT_EQ (read, c.points);
    }
}

TEST (QLPProjectFormat, InterpolationAndMusicalTypeNamesReadStrictly)
{
    // Names match by exact case. "Cosine" is not recognised and gives linear, and "RAP" gives
    // singing.
    const auto loaded = loadText (withTrack (R"({"mainGroup":{"parameters":{"loudness":{"mode":"Cosine"},"tension":{"mode":"cosine"},"rapIntonation":{"mode":"linear"}},
        "notes":[{"musicalType":"RAP","duration":1},{"musicalType":"rap","duration":1}]}})"));
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    const auto& group = loaded.project->getTrack (0)->mainGroup;
    EXPECT_EQ (group.getParameter ({ ParameterType::loudness, {} })->getInterpolationMethod(), Automation::linear);
    EXPECT_EQ (group.getParameter ({ ParameterType::tension, {} })->getInterpolationMethod(), Automation::cosine);
    // The text has no gender curve, so this shows the default, cubic. An unknown name therefore
    // differs from a missing one.
    EXPECT_EQ (group.getParameter ({ ParameterType::gender, {} })->getInterpolationMethod(), Automation::cubic);
    EXPECT_EQ (group.getNote (0)->musicalType, Note::singing);
    EXPECT_EQ (group.getNote (1)->musicalType, Note::rap);
}

TEST (QLPProjectFormat, FilesBelowVersion107KeepPhonemesInTheLyrics)
{
    struct Case
    {
        int version;
        const char* comment;
        const char* lyrics;
        const char* phonemes;
    };
    // Below 107 a lyric starting with a dot holds phonemes, and the comment holds the sung word:
    // ".l aa" with comment "la" becomes lyric "la" and phonemes "l aa". With an empty comment the
    // lyric keeps its dotted text, though the phonemes are still taken. At 107 the lyric is kept
    // as it stands.
    for (const auto& c : { Case { 106, "la", "la", "l aa" }, Case { 106, "", ".l aa", "l aa" }, Case { 107, "la", ".l aa", "" } })
    {
        SCOPED_TRACE (c.version);
        Loaded loaded;
        const auto* note = readNote (loaded, juce::String (R"({"lyrics":".l aa","duration":1,"comment":")") + c.comment + "\"}",
                                     "\"version\":" + juce::String (c.version) + ",");
        ASSERT_NE (note, nullptr) << loaded.error;
        EXPECT_EQ (note->lyrics, c.lyrics);
        EXPECT_EQ (note->phonemes, c.phonemes);
    }
}

TEST (QLPProjectFormat, TakeListsKeepTheirTakesAndAValidActiveTake)
{
    Loaded loaded;
    // The takes get ids 0, 4 and 5 but are reached by index, so getTake (1) is the take with id 4.
    // The timbre list shows that an active id is matched against ids, not positions: 5 is valid in
    // a list of one take.
    const auto* note = readNote (loaded, R"({"duration":1,"pitchTakes":{"activeTakeId":9,"takes":[{"id":0,"expr":0.5,"liked":true},{"id":4,"expr":2,"liked":false,"seed":4},{"id":5,"expr":1,"liked":false,"seed":77}]},
        "timbreTakes":{"activeTakeId":5,"takes":[{"id":5,"expr":1,"liked":false}]}})");
    ASSERT_NE (note, nullptr) << loaded.error;
    const auto& takes = note->pitchTakes;
    ASSERT_EQ (takes.getNumTakes(), 3);
    EXPECT_EQ (takes.getActiveTakeId(), 0); // 9 names no take
    EXPECT_EQ (takes.getTake (0).expr, 0.5f);
    EXPECT_TRUE (takes.getTake (0).liked);
    EXPECT_EQ (takes.getTake (1).seed, 4);
    EXPECT_EQ (note->timbreTakes.getActiveTakeId(), 5);

    // A seed is written only when it differs from the take's id, so a take read without one must
    // get its id as seed for the two directions to agree.
    const auto written = QLPProjectFormat().writeRetakeList (takes);
    const auto* writtenTakes = written["takes"].getArray();
    EXPECT_FALSE (writtenTakes->getReference (1).hasProperty ("seed")); // equal to its id
    EXPECT_EQ ((int) writtenTakes->getReference (2)["seed"], 77);
}

// A note joins its group only once it is read whole, so that its takes post nothing even in a
// group that is heard, about a note the group does not hold yet.
TEST (QLPProjectFormat, NotesAreReadWholeBeforeJoiningTheirGroup)
{
    // The holder stands in for a document whose changes are listened to, and the log below records
    // take events, so a take changed after its note had joined the group would leave a record.
    test_document::Holder<NoteGroup> document ("g");
    test_document::EventLog<RetakeList::EventTakeModified> takeEvents;
    // Sets takes by both routes, the old seed attribute and the take list, since either could post
    // an event.
    const juce::String stackedNote = R"({"duration":1,"attributes":{"apgLocalSeed":"ab"},"pitchTakes":{"takes":[{"id":0,"expr":0.5,"liked":true}]}})";
    Project project;
    QLPProjectFormat format;
    ASSERT_TRUE (format.loadNoteGroup (project, &document.child, juce::JSON::parse (R"({"notes":[)" + stackedNote + "," + stackedNote + "]}"))) << format.error;

    const auto& group = document.child;
    ASSERT_EQ (group.getNumNotes(), 2);
    EXPECT_EQ (group.getNote (1)->pitchTakes.getTake (0).expr, 0.5f);
    EXPECT_EQ (group.getNote (1)->getParent(), &group);
    EXPECT_TRUE (takeEvents.records.empty());
}

TEST (QLPProjectFormat, LegacyTakeValuesLandInTheFirstTake)
{
    Loaded loaded;
    // The old seed was text and is hashed by multiplying by 101 and adding each character: 97 *
    // 101 + 98 = 9895 for "ab". The variation is rescaled on the way to expr, here from 0.25 to
    // 0.5.
    const auto* note = readNote (loaded, R"({"duration":1,"attributes":{"apgLocalSeed":"ab","apgLocalVariation":0.25}})");
    ASSERT_NE (note, nullptr) << loaded.error;
    EXPECT_EQ (note->pitchTakes.getTake (0).seed, 'a' * 101 + 'b');
    EXPECT_EQ (note->pitchTakes.getTake (0).expr, 0.5f);

    // The project-wide variation sits in the voice but ends up in the first pitch take of the
    // reference that owns the voice, 0.75 becoming 1.25.
    const auto viaVoice = loadText (withTrack (R"({"mainRef":{"voice":{"apgGlobalVariation":0.75}}})"));
    ASSERT_NE (viaVoice.project, nullptr) << viaVoice.error;
    EXPECT_EQ (viaVoice.project->getTrack (0)->mainRef.pitchTakes.getTake (0).expr, 1.25f);
}

TEST (QLPProjectFormat, VoiceValuesReadAsTheirNamesSay)
{
    // The three-state values accept only their own words: "yes" leaves the setting unset, while
    // "false" is a real choice and differs from unset.
    const auto loaded = loadText (withTrack (R"({"mainRef":{"voice":{"relaxedPronunciation":"yes","improviseAttackRelease":"false","renderMode":"modePreferQuality",
        "vocalModeParams":{"soft":1,"loud":2},"tF0Left":0.2}}})"));
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    const auto& voice = loaded.project->getTrack (0)->mainRef.voice;
    EXPECT_EQ (voice.relaxedPronunciation, VoiceInfo::triUnset);
    EXPECT_EQ (voice.improviseAttackRelease, VoiceInfo::triFalse);
    EXPECT_EQ (voice.renderMode, 2);
    EXPECT_EQ (voice.tF0Left, 0.2f);
    EXPECT_EQ (voice.vocalModeParams.size(), 2u);

    Project scratchProject;
    VoiceInfo preset;
    // Loading into a VoiceInfo that already has a value for "soft" keeps 9 and ignores the 1 from
    // the file. The null third argument must be accepted even with an old seed key present.
    preset.vocalModeParams["soft"] = 9.0f;
    QLPProjectFormat format;
    ASSERT_TRUE (format.loadVoiceInfo (scratchProject, preset, nullptr, JsonReader::read (R"({"vocalModeParams":{"soft":1},"apgGlobalSeed":"x"})").value));
    EXPECT_EQ (preset.vocalModeParams["soft"], 9.0f);
    // A wrong type for the mode parameters is not a failure.
    ASSERT_TRUE (format.loadVoiceInfo (scratchProject, preset, nullptr, JsonReader::read (R"({"vocalModeParams":3})").value));

    // Unset values are left out of the written voice, so they are still unset when it is read
    // again.
    const auto written = format.writeVoiceInfo (voice);
    EXPECT_FALSE (written.hasProperty ("relaxedPronunciation"));
    EXPECT_EQ (written["improviseAttackRelease"].toString(), "false");
    EXPECT_FALSE (written.hasProperty ("tF0Right"));
}

TEST (QLPProjectFormat, MessagesFillTheirBlanksAndCutLongValues)
{
    // When values run out, the last one fills the remaining blanks.
    EXPECT_EQ (QLPProjectFormat::fillTemplate ("_ and _ and _", { "a", "b" }), "a and b and b");
    // Each value goes into the first underscore left, even one brought in by an earlier value:
    // "x_" gives "x_ then _", "y" fills the one after x, and "y" again fills the last.
    EXPECT_EQ (QLPProjectFormat::fillTemplate ("_ then _", { "x_", "y" }), "xy then y");

    const auto loaded = loadText (R"({"tracks":")" + juce::String::repeatedString ("n", 200) + "\"}");
    // The quoted value is cut at 100 characters, counting the opening quote: the quote, 99 letters
    // and then three dots.
    const auto shown = "\"" + juce::String::repeatedString ("n", 99) + "...";
    EXPECT_EQ (loaded.error, "Expected Array on property 'tracks', got: " + shown);
}

TEST (QLPProjectFormat, TheOldInstrumentalTrackBecomesAnInstrumentalMainReference)
{
    const ScratchFolder scratch;
    QLPProjectFormat format;
    // A real file is used because the relative audio path is resolved against the project's
    // folder.
    auto project = ProjectFormat::loadProject (format, scratch.write ("old.qlp", R"({"time":{"tempo":[{"position":0,"bpm":60}]},
        "instTrack":{"filename":"audio/backing.wav","timeOffset":2.0,"mixer":{"gainDecibel":-3}},"tracks":[{"name":"Lead"}]})"));
    ASSERT_NE (project, nullptr) << format.error;
    ASSERT_EQ (project->getNumTracks(), 2);

    // The instrumental track comes after the file's own tracks, so "Lead" keeps index 0.
    const auto& track = *project->getTrack (1);
    EXPECT_EQ (track.name, "Instrumental");
    EXPECT_EQ (track.mixer.gainDecibel, -3.0);
    EXPECT_TRUE (track.mainRef.isInstrumental);
    // The old offset is in seconds. At 60 bpm a quarter note lasts one second, so 2.0 becomes two
    // quarters, which means the tempo marks must be read before the offset is converted.
    EXPECT_EQ (track.mainRef.blickOffset, 2 * Blicks::perQuarter);
    ASSERT_NE (track.mainRef.getAudio(), nullptr);
    EXPECT_EQ (track.mainRef.getAudio()->filename, "audio/backing.wav");
    EXPECT_EQ (track.mainRef.getAudioFile(), scratch.file ("audio/backing.wav"));

    // An empty filename means there was no backing audio, so no track is made.
    EXPECT_EQ (loadText (R"({"instTrack":{"filename":""}})").project->getNumTracks(), 0);
}

TEST (QLPProjectFormat, TheReaderGoesOnPastDamageButTheLoadWrapperRefusesTheResult)
{
    // A meter of the wrong type is damage the reader can pass over: it notes the error and still
    // reads the tracks. A non-null project from the reader alone is thus no proof of success; the
    // error has to be checked as well.
    const auto text = R"({"time":{"meter":{}},"tracks":[{"name":"kept"}]})";
    const auto read = readText (text);
    ASSERT_NE (read.project, nullptr);
    EXPECT_EQ (read.project->getNumTracks(), 1);
    EXPECT_TRUE (read.error.startsWith ("Property 'meter' is not an array")) << read.error;

    const auto loaded = loadText (text);
    EXPECT_EQ (loaded.project, nullptr);
    EXPECT_EQ (loaded.error, read.error);
}

TEST (QLPProjectFormat, ReferencesKeepTheIdOfTheGroupTheyPlace)
{
    // The main reference belongs to its own track's main group, so the group's uuid "m" wins over
    // the id written in the file.
    const auto loaded = loadText (R"({"library":[{"uuid":"g1"}],"tracks":[{"mainGroup":{"uuid":"m"},"mainRef":{"groupID":"elsewhere"},
        "groups":[{"groupID":"g1"}]}]})");
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    const auto& track = *loaded.project->getTrack (0);
    EXPECT_EQ (track.mainRef.groupID, "m");
    EXPECT_EQ (track.getGroupReference (1)->groupID, "g1");

    // Version 101 matches by name, so the stray groupID "other" is ignored and the reference takes
    // the id of the group it found.
    const auto old = loadText (R"({"version":101,"library":[{"name":"v"}],"tracks":[{"groups":[{"name":"v","groupID":"other"}]}]})");
    ASSERT_NE (old.project, nullptr) << old.error;
    EXPECT_EQ (old.project->getTrack (0)->getGroupReference (1)->groupID, "v");
}
