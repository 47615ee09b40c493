/*
 * Builds projects in memory, writes them as text or to a file, reads them back and checks that
 * nothing changed. The fill functions give fields recognisable values, and makeRichProject joins
 * them into one project with a library, a sung track and an instrumental track. Equality is judged
 * mostly by writing the result again and comparing texts; links between objects, which a text
 * holds only as ids, are checked separately by pointer. Further tests cover who owns the parsed
 * JSON after a load, the order of equal notes, copies of a project, and single values such as
 * colours.
 */
#include "formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace format_test;

namespace
{
// Each float is 0.1 above the one before, so two fields swapped in writing or reading would change
// the text. A float field added to NoteAttributes has to be added to this list to be covered.
void fillAttributes (NoteAttributes& a, float base)
{
    for (auto* value : { &a.tF0Offset, &a.tF0Left, &a.tF0Right, &a.dF0Left, &a.dF0Right, &a.tF0VbrStart, &a.tF0VbrLeft, &a.tF0VbrRight,
                         &a.dF0Vbr, &a.pF0Vbr, &a.fF0Vbr, &a.dF0Jitter, &a.tNoteOffset, &a.rTone, &a.rIntonation, &a.dF0VbrMod })
        *value = (base += 0.1f);
    a.dur = { 0.5f, 1.5f };
    a.alt = { 1, -2 };
    a.strength = { 0.25f };
    a.exprGroup = "soft";
    a.languageOverride = "japanese";
    a.phonesetOverride = "romaji";
}

// A list starts with one take, so these two make three and index 1 is the first one added.
// modifyTake is given a whole take, which is why the lambda copies one, changes it and returns it.
void addTakes (RetakeList& takes)
{
    takes.newTake (0, false);
    takes.newTake (77, false);
    takes.modifyTake ([&] { auto t = takes.getTake (1); t.liked = true; t.expr = 0.75f; return t; }(), false);
    takes.switchTake (2, false);
}

std::unique_ptr<Note> makeNote (int64_t onset, const juce::String& lyric)
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = 480000;
    note->lyrics = lyric;
    note->phonemes = "l aa";
    note->accent = "up";
    note->musicalType = Note::rap;
    note->pitch = 67;
    note->detune = -12;
    note->setInstantMode (false);
    fillAttributes (note->attributes, 0.0f);
    note->systemAttributes.tF0Left = 0.125f;
    addTakes (note->pitchTakes);
    note->timbreTakes.newTake (5, false);
    return note;
}

// Notes start 960000 apart and last 480000, so they don't overlap and their order is clear.
void fillGroup (NoteGroup& group, int notes)
{
    for (int i = 0; i < notes; ++i)
        group.addNote (makeNote (i * 960000, "la" + juce::String (i)), -1, false);
    for (int kind = 0; kind < ParameterType::numBaseKinds; ++kind)
    {
        auto* curve = group.getParameter ({ kind, {} });
        // Cycles through methods 0, 1 and 2, so that each of them is written by some curve.
        curve->setInterpolationMethod (kind % 3, false);
        curve->addPoints ({ { 0, 0.1f * (float) kind }, { 705600000, 0.3f } }, false);
    }
    // A vocal mode is known by its name and is not one of the base kinds, so the loop above
    // doesn't reach it and its curve is added on its own.
    auto mode = std::make_unique<Automation> (ParameterType { ParameterType::vocalMode, "Power" });
    mode->addPoint (1000, 12.5f, false);
    group.addVocalMode (std::move (mode), -1, false);
}

void fillReference (NoteGroupReference& reference, const juce::String& database)
{
    reference.pitchOffset = -3;
    reference.database = { database, "english", "arpabet", "mandarin", "xsampa", "neural", "5" };
    reference.dictionary = "mine";
    auto& v = reference.voice;
    // The same voice is passed for both sides because only the first is written. The counter lives
    // in the lambda, giving the floats 0.5, 1.0, 1.5 and so on in the order they are visited.
    VoiceInfo::forEachFloat (v, v, [base = 0.0f] (float& mine, float) mutable { mine = (base += 0.5f); });
    v.renderMode = 2;
    v.relaxedPronunciation = VoiceInfo::triFalse;
    v.improviseAttackRelease = VoiceInfo::triTrue;
    v.vocalModeInherited = false;
    v.vocalModePreset = "bright";
    v.vocalModeParams = { { "Power", 0.5f }, { "Soft", -1.0f } };
    reference.systemPitchDelta.addPoints ({ { 0, 10.0f }, { 480, -20.0f } }, false);
    addTakes (reference.pitchTakes);
    reference.timbreTakes.newTake (9, false);
}

// A project that holds every kind of object the file stores, none at its default value.
std::unique_ptr<Project> makeRichProject (const juce::File& file)
{
    auto project = std::make_unique<Project>();
    // saveProject is given no file, so the path must be set here before the project can be saved.
    project->filePath = file.getFullPathName();
    auto& axis = project->getTimeAxis();
    axis.addTempoMark (false, { 4 * Blicks::perQuarter, 90.5 });
    axis.addMeasureMark (false, { 8, 3, 4 });

    auto& config = project->getRenderConfig();
    config.destination = "out";
    config.filename = "song_%t";
    config.numChannels = 2;
    config.aspirationFormat = Project::RenderConfiguration::asIsolatedFiles;
    config.bitDepth = 24;
    config.sampleRate = 48000;
    config.exportMixDown = false;
    config.exportPitch = true;

    // The library groups must exist before the sung track is filled, because its references are
    // built from pointers to them.
    for (const auto* name : { "verse", "chorus" })
    {
        auto group = std::make_unique<NoteGroup> (name);
        fillGroup (*group, 3);
        project->addNoteGroup (std::move (group), -1, false);
    }

    // A new project already has this track, so it is filled in place, and the instrumental one
    // added later gets index 1.
    auto& sung = *project->getTrack (0);
    sung.name = "Lead";
    sung.renderEnabled = true;
    sung.mixer.gainDecibel = -6.5;
    sung.mixer.pan = 0.25;
    sung.mixer.mute = true;
    sung.mixer.solo = true;
    sung.mixer.display = false;
    fillGroup (sung.mainGroup, 2);
    fillReference (sung.mainRef, "X");
    for (int i = 0; i < 2; ++i)
    {
        // The references stand at 10 and 20 quarters. Both are added with index 0, yet after
        // loading the earlier one is expected first.
        auto reference = std::make_unique<NoteGroupReference> (project->getNoteGroup (i), false);
        reference->blickOffset = (i + 1) * 10 * Blicks::perQuarter;
        fillReference (*reference, i == 0 ? "" : "Y");
        sung.addGroupReference (std::move (reference), 0, false);
    }

    auto instrumental = std::make_unique<Track>();
    instrumental->name = "Backing";
    instrumental->mainRef.isInstrumental = true;
    instrumental->mainRef.blickOffset = Blicks::perQuarter;
    // replaceAudio takes ownership and returns the stored object, so the audio is filled in
    // through that reference.
    auto& audio = instrumental->mainRef.replaceAudio (std::make_unique<EmbeddedAudio>());
    audio.filename = "audio/backing.wav";
    audio.duration = 12.25;
    project->addTrack (std::move (instrumental), -1, false);
    // Puts the second track first on display, so that display order and track order differ and a
    // mix-up of the two would show.
    project->setTrackDisplayOrder (1, 0, false);
    return project;
}
} // namespace

TEST (QLPRoundTrip, AProjectWithEveryKindOfObjectComesBackWhole)
{
    const ScratchFolder scratch;
    const auto file = scratch.file ("song.qlp");
    auto original = makeRichProject (file);
    // The text is taken before saving, so it would also reveal a save that altered the project.
    const auto text = QLPProjectFormat().writeProjectToString (*original);

    QLPProjectFormat saver;
    ASSERT_TRUE (ProjectFormat::saveProject (saver, *original));

    QLPProjectFormat loader;
    auto loaded = ProjectFormat::loadProject (loader, file);
    ASSERT_NE (loaded, nullptr) << loader.error;
    EXPECT_TRUE (loader.error.isEmpty());
    EXPECT_EQ (loaded->filePath, file.getFullPathName());

    // The written text covers every stored value; equal texts mean an equal document.
    EXPECT_EQ (QLPProjectFormat().writeProjectToString (*loaded), text);

    // Links that the text names only by identity.
    const auto& track = *loaded->getTrack (0);
    // The count leaves out the main reference, while the indices of the placed groups start at 1.
    ASSERT_EQ (track.getNumGroupReferences(), 2);
    EXPECT_EQ (track.getGroupReference (1)->getTarget(), loaded->getNoteGroup (0));
    EXPECT_EQ (track.getGroupReference (2)->getTarget(), loaded->getNoteGroup (1));
    EXPECT_EQ (track.getGroupReference (1)->getTrack(), &track);
    EXPECT_EQ (track.mainRef.getTarget(), &track.mainGroup);
    EXPECT_EQ (track.mainGroup.getNote (0)->getParent(), &track.mainGroup);
    EXPECT_EQ (loaded->getTrack (1)->mainRef.getAudioFile(), scratch.file ("audio/backing.wav"));
    EXPECT_EQ (loaded->getTracksInDisplayOrder()[0]->name, "Backing");
    EXPECT_EQ (loaded->getDuration(), original->getDuration());
}

// Notes that compare equal (one onset, one length) come back in the order they were saved, in
// the library and in a track, however often the project is saved and opened again.
// A load hands the values it parsed to the caller once the project is built, and nothing else
// holds them: freed on another thread, they leave the project as it was read.
TEST (QLPRoundTrip, TheParsedValuesGoToTheCallerHeldByNothingElse)
{
    const ScratchFolder scratch;
    const auto file = scratch.file ("song.qlp");
    auto original = makeRichProject (file);
    QLPProjectFormat saver;
    ASSERT_TRUE (ProjectFormat::saveProject (saver, *original));
    const auto text = QLPProjectFormat().writeProjectToString (*original);

    QLPProjectFormat loader;
    juce::var handed;
    int handovers = 0;
    // Moving the value keeps its reference count at 1. A copy here would share the object and make
    // the count check below fail.
    loader.releaseParsedDocument = [&] (juce::var document) {
        handed = std::move (document);
        ++handovers;
    };
    auto loaded = ProjectFormat::loadProject (loader, file);
    ASSERT_NE (loaded, nullptr) << loader.error;
    EXPECT_EQ (handovers, 1);
    ASSERT_NE (handed.getDynamicObject(), nullptr);
    EXPECT_TRUE (handed.hasProperty ("tracks"));
    EXPECT_EQ (handed.getDynamicObject()->getReferenceCount(), 1);

    // The thread's lambda holds the last reference and clears it there. It is mutable so that it
    // can change its capture, and join makes sure the values are gone before the project is
    // written again.
    std::thread ([held = std::move (handed)]() mutable { held = juce::var(); }).join();
    EXPECT_EQ (QLPProjectFormat().writeProjectToString (*loaded), text);
}

TEST (QLPRoundTrip, NotesOfOneOnsetAndLengthKeepTheirOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> notes; // onset and length in quarters, in the order added
    };
    // The numbers are onset and length in quarters. The second and third cases mix equal notes
    // with others, so equal ones are not simply next to each other when added.
    const Case cases[] = {
        { "three equal", { { 1, 1 }, { 1, 1 }, { 1, 1 } } },
        { "four equal among others", { { 2, 1 }, { 1, 1 }, { 1, 1 }, { 0, 1 }, { 1, 1 }, { 1, 2 }, { 1, 1 } } },
        { "two stacks", { { 1, 1 }, { 1, 2 }, { 1, 1 }, { 1, 2 }, { 1, 1 }, { 1, 2 } } },
    };
    const auto lyricsOf = [] (const NoteGroup& group) {
        juce::StringArray lyrics;
        for (int i = 0; i < group.getNumNotes(); ++i)
            lyrics.add (group.getNote (i)->lyrics);
        return lyrics.joinIntoString (" ");
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto project = std::make_unique<Project>();
        project->addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false);
        // The same notes go into a track's main group and a library group, since both are stored
        // in the file.
        for (auto* group : { &project->getTrack (0)->mainGroup, project->getNoteGroup (0) })
            for (size_t i = 0; i < c.notes.size(); ++i)
            {
                auto note = std::make_unique<Note>();
                note->onset = c.notes[i].first * Q;
                note->duration = c.notes[i].second * Q;
                // Letters follow the order of adding, a for the first note, b for the second, so
                // otherwise identical notes can be told apart.
                note->lyrics = juce::String::charToString ((juce::juce_wchar) ('a' + i));
                group->addNote (std::move (note), -1, false);
            }
        // The baseline is the order the group itself gives the notes, which need not be the order
        // they were added in.
        const auto added = lyricsOf (project->getTrack (0)->mainGroup);
        juce::String previousText;
        for (int round = 1; round <= 3; ++round)
        {
            SCOPED_TRACE (round);
            const auto text = QLPProjectFormat().writeProjectToString (*project);
            // Only the third text is compared with the one before it; the first two may differ.
            if (round > 2)
            {
                EXPECT_TRUE (text == previousText); // settled: saving again writes the same
            }
            previousText = text;

            auto loaded = readText (text);
            ASSERT_NE (loaded.project, nullptr) << loaded.error;
            // The loaded project replaces the saved one, so a shift in order at any round would
            // carry on into the next.
            project = std::move (loaded.project);
            EXPECT_EQ (lyricsOf (project->getTrack (0)->mainGroup), added);
            EXPECT_EQ (lyricsOf (*project->getNoteGroup (0)), added);
        }
    }
}

TEST (QLPRoundTrip, ACopyOfAProjectWritesTheSameText)
{
    const ScratchFolder scratch;
    const auto original = makeRichProject (scratch.file ("song.qlp"));
    Project copy (*original);

    // A copied track's main group gets an identity of its own; nothing else may differ.
    for (int i = 0; i < copy.getNumTracks(); ++i)
    {
        auto& track = *copy.getTrack (i);
        // The id is set back to the original's first, and only then is the main reference pointed
        // at the group again, because the reference keeps a groupID of its own that is also
        // written.
        EXPECT_NE (track.mainGroup.getUuid(), original->getTrack (i)->mainGroup.getUuid());
        track.mainGroup.loadUuid (original->getTrack (i)->mainGroup.getUuid());
        track.mainRef.setTarget (&track.mainGroup);
    }
    EXPECT_EQ (QLPProjectFormat().writeProjectToString (copy), QLPProjectFormat().writeProjectToString (*original));
}

// Values a round trip used to change, read back as they were saved.
TEST (QLPRoundTrip, SmallValuesComeBackAsSaved)
{
    // `change` prepares a fresh project and `value` reads the one number compared before and
    // after, so a new case needs no further code.
    struct Case
    {
        const char* what;
        std::function<void (Project&)> change;
        std::function<int64_t (const Project&)> value;
    };
    // Going through uint32_t keeps the number positive: 0xff7db235 compares as 4286427701, not as
    // a negative value.
    const auto colour = [] (const Project& p) { return (int64_t) (uint32_t) p.getTrack (0)->dispColor; };
    const auto setColour = [] (uint32_t argb) { return [argb] (Project& p) { p.getTrack (0)->setDisplayColor ((int32_t) argb, false); }; };
    // The colours with alpha 0 and 1 check that a low alpha survives and is not taken for a
    // missing one. Black of alpha 0 is the number 0, which must not turn into opaque black.
    const Case cases[] = {
        { "a new project's track's display order", [] (Project&) {}, [] (const Project& p) { return (int64_t) p.getTrack (0)->dispOrder; } },
        { "an opaque colour", setColour (0xff7db235u), colour },
        { "a translucent colour", setColour (0x80ff0000u), colour },
        { "a colour of alpha 0", setColour (0x00ff0000u), colour },
        { "a colour of alpha 1", setColour (0x01ff0000u), colour },
        { "black of alpha 0", setColour (0), colour },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Project project;
        c.change (project);
        const auto loaded = loadText (QLPProjectFormat().writeProjectToString (project));
        ASSERT_NE (loaded.project, nullptr) << loaded.error;
        EXPECT_EQ (c.value (*loaded.project), c.value (project));
    }
}
