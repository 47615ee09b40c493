#include "model/NoteGroup.h"
#include "render/output/WriteSession.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/PianoRollNoteArea.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

#include <algorithm>
#include <random>

using namespace trackeditor_test;

namespace
{
struct PitchedNote
{
    double onset, duration; // quarters
    int32_t pitch;
};

struct RenderedOverlay : EditedTrack
{
    void addNotes (std::initializer_list<PitchedNote> notes)
    {
        for (const auto& n : notes)
        {
            auto note = project_test::makeNote ((int64_t) (n.onset * Q), (int64_t) (n.duration * Q));
            note->pitch = n.pitch;
            group().addNote (std::move (note), -1, false);
        }
    }

    std::vector<PianoRollRenderedOverlay::Phrase> phrasesInQuarters (double from, double to)
    {
        return PianoRollRenderedOverlay::findPhrases (group(), (int64_t) (from * Q), (int64_t) (to * Q));
    }
};

// A rendered group at 120 bpm (a quarter note is half a second) on a piano roll of 100 px per
// quarter note and 10 px per semitone: notes 60 and 62 over quarters 1 to 3, sung at level 0.5
// from 0.4 s to 1.6 s; note 72 over quarter 5, silent. Its phrases' base lines lie 25 px below
// their lowest notes: y 225 for the first (x 100 to 300), y 105 for the silent one (x 500 to 600).
struct RenderedGroup : RenderedOverlay
{
    static constexpr int blockSize = 4410, sampleRate = 44100; // 0.1 s blocks
    static constexpr int window = 64, blocks = 40;

    void SetUp() override
    {
        RenderedOverlay::SetUp();
        addNotes ({ { 1, 1, 60 }, { 2, 1, 62 }, { 5, 1, 72 } });
        showPianoRoll (view);
        area.setSize (800, 400);

        buffer = LRS::OutputBuffer::create ({ 0, blockSize, sampleRate, 2 });
        buffer->setNumBlocks (blocks);
        writeSinging (*buffer, 4, 16);
        cache = LRS::VisualizationBuffer::create (buffer, window);
        cache->setVisibleRange (0.0, 4.0);
        const auto allCached = [this] { return cache->getWaveformPoints().size() == blocks * (blockSize / window); };
        ASSERT_TRUE (ql::testing::runMessageLoopUntil (allCached));
        // The last block's stamp: on a loaded machine the sung blocks are written over many
        // milliseconds, and "faded" must hold for every one of them.
        for (int i = 4; i < 16; ++i)
            renderedAt = std::max (renderedAt, buffer->readBlock (i)->writeTime);
    }

    // Blocks [first, end) sung at level 0.5, with the phoneme marks of "la" and "li", and with
    // `pitched` a pitch of A4 throughout.
    static void writeSinging (LRS::OutputBuffer& target, int first, int end, bool pitched = false)
    {
        const auto singing = [pitched] (int index) {
            LRS::OutputBuffer::Block block;
            block.audio.setSize (2, blockSize);
            block.audio.clear();
            for (int k = 0; k < blockSize; ++k)
                block.audio.setSample (0, k, k % 2 == 0 ? 0.5f : -0.5f);
            for (int k = 0; pitched && k < 20; ++k)
                block.pitchPoints.add ({ (double) (index * blockSize) / sampleRate + k * 0.005, 440.0f });
            return block;
        };
        auto session = target.createWriteSession (first);
        bool finished = false;
        LRS::OutputBuffer::Block before;
        auto block = singing (first);
        for (const auto& [time, text] : { std::pair (0.45, "sil l"), std::pair (0.55, "l a"), std::pair (1.0, "a i"), std::pair (1.5, "i sil") })
            block.phonemeMarks.add ({ time, text });
        ASSERT_TRUE (session->begin (before, block, finished, 100));
        for (int i = first + 1; i < end; ++i)
        {
            auto next = singing (i);
            ASSERT_EQ (session->writeNext (next, 100), LRS::OutputBuffer::WriteSession::WriteResult::stored);
        }
    }

    PianoRollRenderedOverlay::Scene scene()
    {
        return { reference(), view, project().getTimeAxis(), cache->getWaveformPoints(), cache->getPhonemeMarks(), true, true, renderedAt + 1000 };
    }

    juce::Image paint (const PianoRollRenderedOverlay::Scene& s)
    {
        juce::Image image (juce::Image::ARGB, 800, 400, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        PianoRollRenderedOverlay::paint (g, area, s);
        return image;
    }

    static int countDifferences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region = { 0, 0, 800, 400 })
    {
        int differences = 0;
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                differences += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differences;
    }

    CoordinateState view { CoordinateState::linkEverything };
    juce::Component area;
    std::shared_ptr<LRS::OutputBuffer> buffer;
    std::shared_ptr<LRS::VisualizationBuffer> cache;
    int64_t renderedAt = 0;
};
} // namespace

TEST_F (RenderedOverlay, PhrasesGroupNearbyPitchesOfTheVisibleRuns)
{
    struct Phrase
    {
        double start, end;
        int32_t lowest;
    };
    struct Case
    {
        const char* name;
        std::initializer_list<PitchedNote> notes;
        double from, to;
        std::vector<Phrase> phrases;
    };
    const Case cases[] = {
        { "steps of 2 within 3 semitones stay one phrase", { { 0, 1, 61 }, { 1, 1, 63 }, { 2, 1, 62 }, { 3, 1, 60 } }, 0, 8, { { 0, 4, 60 } } },
        { "a step of 3 always cuts", { { 0, 1, 60 }, { 1, 1, 63 } }, 0, 8, { { 0, 1, 60 }, { 1, 2, 63 } } },
        { "a climb beyond 3 semitones splits where the ranges narrow most",
          { { 0, 1, 60 }, { 1, 1, 62 }, { 2, 1, 64 }, { 3, 1, 66 } }, 0, 8, { { 0, 2, 60 }, { 2, 4, 64 } } },
        { "a rest ends a phrase", { { 0, 1, 60 }, { 2, 1, 60 } }, 0, 8, { { 0, 1, 60 }, { 2, 3, 60 } } },
        { "overlapping notes neither widen nor lower a phrase",
          { { 0, 1, 60 }, { 1, 1, 61 }, { 1.5, 1.5, 40 }, { 4, 1, 62 } }, 0, 8, { { 0, 1, 60 }, { 4, 5, 62 } } },
        { "runs out of view are left out, runs reaching into it taken whole",
          { { 0, 1, 60 }, { 1, 1, 61 }, { 4, 1, 62 }, { 8, 1, 64 } }, 1.5, 4.5, { { 0, 2, 60 }, { 4, 5, 62 } } },
        { "a long note before a run's first reaches over it", { { 0, 5.5, 40 }, { 1, 1, 60 }, { 5, 1, 62 }, { 6, 1, 63 } }, 6, 7,
          { { 6, 7, 63 } } },
        { "a long note ending where a run starts does not", { { 0, 5, 40 }, { 1, 1, 60 }, { 5, 1, 62 }, { 6, 1, 63 } }, 5, 6,
          { { 5, 7, 62 } } },
        { "twins of one onset", { { 0, 1, 60 }, { 0, 1, 61 }, { 1, 1, 62 } }, 0, 8, { { 1, 2, 62 } } },
        { "no notes", {}, 0, 8, {} },
        { "pitches of a damaged file leap without overflowing",
          { { 0, 1, 2'000'000'000 }, { 1, 1, -2'000'000'000 } }, 0, 8, { { 0, 1, 2'000'000'000 }, { 1, 2, -2'000'000'000 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        while (group().getNumNotes() > 0)
            group().removeNote (0, false);
        addNotes (c.notes);
        const auto found = phrasesInQuarters (c.from, c.to);
        ASSERT_EQ (found.size(), c.phrases.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].start, (int64_t) (c.phrases[i].start * Q)) << i;
            EXPECT_EQ (found[i].end, (int64_t) (c.phrases[i].end * Q)) << i;
            EXPECT_EQ (found[i].lowestPitch, c.phrases[i].lowest) << i;
        }
    }
}

// Every leap cuts, so a long run of leaping notes is as many phrases as notes: found without
// recursing once per cut (which overflowed the stack) or rescanning the run per cut, and telling
// the overlapped notes by the walk, not by a search of the group for every note.
TEST_F (RenderedOverlay, ALongRunOfLeapingNotesIsCutWithoutRecursionOrASearchPerNote)
{
    constexpr int count = 20'000;
    for (int i = 0; i < count; ++i)
    {
        auto note = project_test::makeNote ((int64_t) i * Q, Q);
        note->pitch = i % 2 == 0 ? 40 : 80;
        group().addNote (std::move (note), -1, false);
    }
    const auto searchesBefore = group().getIndexSteps();
    const auto found = phrasesInQuarters (0, count);
    EXPECT_LE (group().getIndexSteps() - searchesBefore, 8u);
    ASSERT_EQ (found.size(), (size_t) count);
    EXPECT_EQ (found.back().start, (int64_t) (count - 1) * Q);
    EXPECT_EQ (found.back().lowestPitch, 80);
}

// A view of a long passage without rests groups only the notes between the nearest leaps of sung
// notes around it, each phrase as the whole run has it: random scores of leaps, rests, long notes
// over their neighbours and twins of one onset, each view checked against the whole group, and
// a view of a 20,000-note passage walking what it shows.
TEST_F (RenderedOverlay, AViewOfALongRunGroupsWhatItReachesAsTheWholeRunDoes)
{
    const auto same = [] (const PianoRollRenderedOverlay::Phrase& a, const PianoRollRenderedOverlay::Phrase& b) {
        return a.start == b.start && a.end == b.end && a.lowestPitch == b.lowestPitch;
    };
    std::mt19937 random (7);
    for (int score = 0; score < 40; ++score)
    {
        SCOPED_TRACE (score);
        while (group().getNumNotes() > 0)
            group().removeNote (0, false);
        double onset = 0.0;
        for (int i = 0; i < 60; ++i)
        {
            const auto kind = random() % 10; // 0: over the next two notes, 1: a twin follows, 2: a rest follows
            addNotes ({ { onset, kind == 0 ? 1.5 : 0.5, (int32_t) (60 + random() % 7) } });
            onset += kind == 1 ? 0.0 : kind == 2 ? 1.0 : 0.5;
        }
        const auto whole = phrasesInQuarters (-1.0, onset + 2.0);
        for (double from = 0.0; from < onset; from += 1.25)
        {
            SCOPED_TRACE (from);
            const auto to = from + 2.0;
            const auto found = phrasesInQuarters (from, to);
            if (! found.empty())
            {
                const auto at = std::find_if (whole.begin(), whole.end(), [&] (const auto& p) { return same (p, found.front()); });
                ASSERT_LE (found.size(), (size_t) (whole.end() - at)) << "a phrase the whole group does not have";
                EXPECT_TRUE (std::equal (found.begin(), found.end(), at, same)) << "cut otherwise than the whole run";
            }
            for (const auto& phrase : whole)
            {
                if (phrase.start < (int64_t) (to * Q) && phrase.end > (int64_t) (from * Q))
                {
                    EXPECT_TRUE (std::any_of (found.begin(), found.end(), [&] (const auto& p) { return same (p, phrase); }))
                        << "left out a phrase in view at " << (double) phrase.start / Q;
                }
            }
        }
    }

    while (group().getNumNotes() > 0)
        group().removeNote (0, false);
    constexpr int count = 20'000;
    for (int i = 0; i < count; ++i)
        addNotes ({ { i * 0.5, 0.5, 60 + i % 5 } });
    uint64_t walked = 0;
    PianoRollRenderedOverlay::findPhrases (group(), 5000 * Q, 5002 * Q, walked);
    EXPECT_LE (walked, 20u);

    // A passage of touching chords is all overlapped notes, so it has no cut: it is walked
    // whole, but its leaps are told from the neighbours without a search.
    while (group().getNumNotes() > 0)
        group().removeNote (0, false);
    for (int i = 0; i < count; ++i)
        addNotes ({ { (i / 4) * 0.5, 0.5, 60 + (i % 4) * 4 } });
    const auto stepsBefore = group().getIndexSteps();
    PianoRollRenderedOverlay::findPhrases (group(), 1000 * Q, 1002 * Q);
    EXPECT_LE (group().getIndexSteps() - stepsBefore, 8u);
}

// Phrases are what was rendered: notes under an open edit count where they were, and a drag that
// moves some notes of a phrase apart from the others cuts it, each part moved as its notes are.
TEST_F (RenderedOverlay, PhrasesTakeThePlacesBeforeAnOpenEditAndMoveWithIt)
{
    addNotes ({ { 0, 1, 60 }, { 1, 1, 61 }, { 2, 1, 62 } });
    for (const int i : { 1, 2 })
    {
        group().beginNoteEdit (i);
        group().getNote (i)->pitch += 9;
        group().getNote (i)->onset += Q / 2;
    }
    const auto found = phrasesInQuarters (0, 8);
    for (const int i : { 1, 2 })
        group().finishNoteEdit (i, -1, false);
    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0].end, Q);
    EXPECT_EQ (found[0].moved, 0);
    EXPECT_EQ (found[1].start, Q) << "where it was rendered";
    EXPECT_EQ (found[1].lowestPitch, 61);
    EXPECT_EQ (found[1].moved, Q / 2);
    EXPECT_EQ (found[1].movedPitch, 9);
}

TEST_F (RenderedGroup, WaveformLiesBelowItsPhraseAndSilencesDrawNothing)
{
    auto glowing = scene();
    glowing.now = renderedAt + 50;
    toolkit_test::saveScreenshot (paint (glowing), "piano-roll-rendered-overlay");

    auto waveformOnly = scene();
    waveformOnly.showPhonemes = false;
    const auto image = paint (waveformOnly);
    const auto black = juce::Colours::black.getARGB();
    for (const int x : { 150, 200, 250 })
    {
        SCOPED_TRACE (x);
        EXPECT_NE (toolkit_test::pixelAt (image, x, 220), black) << "upper half";
        EXPECT_NE (toolkit_test::pixelAt (image, x, 230), black) << "lower half";
        EXPECT_EQ (toolkit_test::pixelAt (image, x, 212), black) << "above the peaks of 0.5";
        EXPECT_EQ (toolkit_test::pixelAt (image, x, 238), black) << "below the troughs";
    }
    EXPECT_NE (toolkit_test::pixelAt (image, 220, 220), toolkit_test::pixelAt (image, 220, 230)) << "the halves differ";
    EXPECT_LT (juce::Colour (toolkit_test::pixelAt (image, 90, 220)).getBrightness(),
               juce::Colour (toolkit_test::pixelAt (image, 150, 220)).getBrightness()) << "fading in before the phrase";
    auto silent = waveformOnly;
    silent.waveform.clear();
    EXPECT_EQ (countDifferences (image, paint (silent), { 400, 60, 300, 100 }), 0) << "nothing at the silent note";
}

// A phrase beyond a leap just out of view still fades into it: with the second note a leap
// higher, the first note's phrase ends 10 px left of a view scrolled to quarter 2.1, and its
// waveform fades out over the 0.1 s (20 px) after it.
TEST_F (RenderedGroup, APhraseJustOutOfViewFadesIntoIt)
{
    group().beginNoteEdit (1);
    group().getNote (1)->pitch = 66;
    group().finishNoteEdit (1, -1, false);
    view.setTimeLeft (2.1 * Q);
    auto waveformOnly = scene();
    waveformOnly.showPhonemes = false;
    const auto image = paint (waveformOnly);
    EXPECT_NE (toolkit_test::pixelAt (image, 3, 220), juce::Colours::black.getARGB()) << "the first phrase's fade";
    EXPECT_EQ (toolkit_test::pixelAt (image, 15, 220), juce::Colours::black.getARGB()) << "past its fade";
}

TEST_F (RenderedGroup, FreshColumnsGlowOnlyWithTheAnimationAndOnlyBriefly)
{
    auto fresh = scene(), still = scene();
    fresh.now = renderedAt + 50;
    still.now = renderedAt + 50;
    still.showRenderingAnimation = false;
    EXPECT_GT (countDifferences (paint (fresh), paint (still)), 100) << "outlines of the fresh waveform";

    auto stale = scene();
    stale.now = renderedAt + 250;
    EXPECT_EQ (countDifferences (paint (stale), paint (still)), 0) << "faded after 200 ms";
}

TEST_F (RenderedGroup, PhonemeMarksFollowZoomSettingAndReach)
{
    struct Case
    {
        double pixelsPerQuarter;
        bool showPhonemes;
        float fade;
    };
    for (const auto& c : { Case { 100, true, 1.0f }, Case { 25, true, 0.5f }, Case { 19, true, 0.0f }, Case { 100, false, 0.0f } })
    {
        SCOPED_TRACE (c.pixelsPerQuarter);
        EXPECT_EQ (PianoRollRenderedOverlay::phonemeMarkFade (c.pixelsPerQuarter, c.showPhonemes), c.fade);
        view.setTimeScale (c.pixelsPerQuarter / (double) Q);
        auto withMarks = scene(), without = scene();
        withMarks.showPhonemes = c.showPhonemes;
        without.phonemeMarks.clear();
        EXPECT_EQ (countDifferences (paint (withMarks), paint (without)) > 0, c.fade > 0.0f);
    }
    showPianoRoll (view);

    // The phrase starts at 0.5 s; a mark a sixteenth note (0.125 s) before it still belongs to it.
    for (const auto& [at, drawn] : { std::pair (0.4, true), std::pair (0.3, false) })
    {
        SCOPED_TRACE (at);
        auto early = scene();
        early.phonemeMarks.add ({ at, "x sil" });
        EXPECT_EQ (countDifferences (paint (early), paint (scene())) > 0, drawn);
    }
}

TEST_F (RenderedGroup, NoteAreasDrawItUnderTheirNotesWhenTheWaveformIsShown)
{
    LRS::Scheduler scheduler (0); // nothing renders: the test writes the output itself
    LRS::ProjectManager renders (&scheduler, project(), { 0, blockSize, sampleRate, 2 });
    auto* groupRender = renders.getGroupManager (0, 0);
    ASSERT_NE (groupRender, nullptr);
    writeSinging (*groupRender->getOutputBuffer(), 4, 16);

    auto& system = editor.getCoordinateSystem();
    showPianoRoll (system);
    PianoRollNoteArea noteArea (&reference(), nullptr, &editor, groupRender);
    noteArea.setBounds (0, 0, 800, 400);
    noteArea.handleCoordinateUpdate (CoordinateSystem::EventUpdate (system, false));
    // The lower half of the first phrase's waveform, where nothing else is drawn.
    const auto waveformShown = [&] { return toolkit_test::pixelAt (toolkit_test::paint (noteArea), 200, 230) != juce::Colours::black.getARGB(); };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (waveformShown)) << "once the cache has read the blocks";
    editor.getPianoRollModel().showWaveform = false;
    EXPECT_FALSE (waveformShown());
}

// While a drag holds notes, what was rendered for them is drawn where the drag has put them, and
// nothing stays where they were.
TEST_F (RenderedGroup, WhatWasRenderedForDraggedNotesGoesWithThem)
{
    LRS::Scheduler scheduler (0); // nothing renders: the test writes the output itself
    LRS::ProjectManager renders (&scheduler, project(), { 0, blockSize, sampleRate, 2 });
    auto* groupRender = renders.getGroupManager (0, 0);
    ASSERT_NE (groupRender, nullptr);
    writeSinging (*groupRender->getOutputBuffer(), 4, 16, true);
    auto& system = editor.getCoordinateSystem();
    showPianoRoll (system);
    PianoRollNoteArea noteArea (&reference(), nullptr, &editor, groupRender);
    noteArea.setBounds (0, 0, 800, 400);
    noteArea.handleCoordinateUpdate (CoordinateSystem::EventUpdate (system, false));
    const auto black = juce::Colours::black.getARGB();
    // The lower half of the first phrase's waveform (x 100 to 300, base line y 225), and its
    // rendered pitch on A4 (y 110).
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        const auto image = toolkit_test::paint (noteArea);
        return toolkit_test::pixelAt (image, 200, 230) != black && toolkit_test::countNear (image, { 190, 108, 20, 4 }, juce::Colours::black, 4) < 80;
    }));

    // Both sung notes two quarters on and a tone up: the phrase is drawn 200 px right, 20 px up.
    auto& selection = editor.getSelection();
    selection.selectNote (group().getNote (0));
    selection.selectNote (group().getNote (1));
    selection.beginDrag();
    selection.moveDrag (2 * Q, 2, nullptr);
    const auto image = toolkit_test::paint (noteArea);
    toolkit_test::saveScreenshot (image, "piano-roll-rendered-overlay-dragged");
    selection.finishEdits();
    for (const int x : { 350, 400, 450 })
    {
        SCOPED_TRACE (x);
        EXPECT_NE (toolkit_test::pixelAt (image, x, 210), black) << "moved";
        EXPECT_EQ (toolkit_test::pixelAt (image, x - 200, 230), black) << "not where it was";
        const auto pitchAt = [&] (int column, int y) { return toolkit_test::countNear (image, { column, y - 2, 1, 4 }, juce::Colours::black, 4) < 4; };
        EXPECT_TRUE (pitchAt (x, 90)) << "the rendered pitch moved";
        EXPECT_FALSE (pitchAt (x - 200, 110)) << "and left where it was";
    }
}

// A repaint of only the columns a change can alter draws what a repaint of the whole area would:
// new waveform, glow and marks in a rendered stretch, and a note moved up a tone (its phrase's
// base line moves with its lowest note).
TEST_F (RenderedGroup, RepaintingTheChangedColumnsDrawsWhatAWholeRepaintWould)
{
    const auto secondsToPixel = [&] (double s) { return view.timeToPixel ((double) project().getTimeAxis().getBlickFromSeconds (s)); };
    const auto repaintColumns = [&] (const juce::Image& before, const PianoRollRenderedOverlay::Scene& after, juce::Range<int> columns) {
        auto image = before.createCopy();
        juce::Graphics g (image);
        g.reduceClipRegion (columns.getStart(), 0, columns.getLength(), image.getHeight());
        g.fillAll (juce::Colours::black);
        PianoRollRenderedOverlay::paint (g, area, after);
        return image;
    };

    auto before = scene();
    before.now = renderedAt + 150; // the first render's glow fading
    const auto beforeImage = paint (before);

    // The renderer rewrote 0.9 s to 1.1 s louder, a moment ago, with a mark moved in it; the
    // changed points run from the last point before them.
    auto rerendered = before;
    for (auto& point : rerendered.waveform)
        if (point.time >= 0.9 && point.time <= 1.1)
            point = { point.time, -0.8f, 0.8f, renderedAt + 140 };
    for (auto& mark : rerendered.phonemeMarks)
        if (mark.time == 1.0)
            mark.time = 1.05;
    const auto start = 0.9 - (double) window / sampleRate;
    const auto changed = juce::Range<int> ((int) std::floor (secondsToPixel (start)) - 2, (int) std::ceil (secondsToPixel (1.1)) + 3);
    const auto columns = PianoRollRenderedOverlay::changedColumns (rerendered, 800, changed, false);
    ASSERT_GT (countDifferences (beforeImage, paint (rerendered)), 0);
    EXPECT_LT (columns.getLength(), 400) << "the touched phrase, not the area";
    EXPECT_EQ (countDifferences (repaintColumns (beforeImage, rerendered, columns), paint (rerendered)), 0);

    // The second note (x 200 to 300) goes up a tone: its bar's columns change.
    group().getNote (1)->pitch = 64;
    const auto moved = PianoRollRenderedOverlay::changedColumns (before, 800, { 198, 302 }, true);
    const auto movedImage = paint (before);
    ASSERT_GT (countDifferences (beforeImage, movedImage), 0);
    EXPECT_LT (moved.getLength(), 500);
    EXPECT_EQ (countDifferences (repaintColumns (beforeImage, before, moved), movedImage), 0);
}
