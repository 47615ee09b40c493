// What the main window's listeners did in answer to edits of many notes, counted where it costs:
// overlap reports heard, notes the piano roll's overlay walked, notes instant mode asked to
// regenerate, scans of the main group's notes by its arrangement block, note bars placed, entries
// the lyrics processor moved to follow the notes, the piano roll's steps to follow notes added and
// removed. Tests of edits of every note bound it by a few passes over the notes (one pass per
// note is the square).
#pragma once

#include "app/tests/StudioWindowFixture.h"
#include "appmodel/AutomaticPitchSession.h"
#include "editing/InstantModeProcessor.h"
#include "ui/arrangement/NotePreviewPainter.h"
#include "ui/trackeditor/NoteBar.h"
#include "ui/trackeditor/PianoRollNoteArea.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"

namespace window_test
{
struct ListenerWork
{
    int overlapEvents = 0;
    uint64_t overlayNotes = 0;
    int64_t instantNotes = 0;
    int arrangementScans = 0;
    uint64_t barsPlaced = 0; // note bars placed (each may ask the display server a question)
    uint64_t lyricsEntries = 0; // entries the lyrics processor moved or rebuilt to follow the notes
    uint64_t barSteps = 0; // the piano roll's children searched or shifted, bars created or destroyed

    ListenerWork operator- (const ListenerWork& o) const
    {
        return { overlapEvents - o.overlapEvents, overlayNotes - o.overlayNotes, instantNotes - o.instantNotes, arrangementScans - o.arrangementScans,
                 barsPlaced - o.barsPlaced, lyricsEntries - o.lyricsEntries, barSteps - o.barSteps };
    }

    // A few passes over `notes` notes, and no more than `overlapReports` overlap reports. The
    // piano roll places the bars in view (a few dozen) a few times over, not every bar.
    void expectProportionate (int notes, int overlapReports) const
    {
        EXPECT_LE (overlapEvents, overlapReports);
        EXPECT_LE (overlayNotes, 2u * (uint64_t) notes);
        EXPECT_LE (instantNotes, 3 * (int64_t) notes);
        EXPECT_LE (arrangementScans, 2);
        EXPECT_LT (barsPlaced, (uint64_t) notes);
        EXPECT_LE (lyricsEntries, 4u * (uint64_t) notes);
        EXPECT_LE (barSteps, 6u * (uint64_t) notes);
    }
};

// Counts the overlap reports the window's model hears, from construction on.
class ListenerWorkCounter : private ApplicationModel::Listener
{
public:
    ListenerWorkCounter (ApplicationModel& m, ArrangementView& a) : model (m), arrangement (a) { model.addListener (this); }
    ~ListenerWorkCounter() override { model.removeListener (this); }

    ListenerWork soFar() const
    {
        const auto* block = arrangement.getLanes().getBlock (0, 0);
        const auto* preview = block != nullptr ? block->getNotePreview() : nullptr;
        return { overlapReports, PianoRollRenderedOverlay::getNumNotesWalkedForRepaints(),
                 model.getAutomaticPitch().getInstantModeProcessor()->getNumNotesAskedFor(),
                 preview != nullptr ? preview->getMeasure().getNumScans() : 0, NoteBar::getNumBoundsUpdates(),
                 model.getLyricsProcessor().getEntryWork(), PianoRollNoteArea::getNumBarSteps() };
    }

private:
    void modelEventReceived (const ObjectPath&, const juce::Message& event) override
    {
        if (dynamic_cast<const NoteGroup::EventOverlapStatusUpdate*> (&event) != nullptr)
            ++overlapReports;
    }

    ApplicationModel& model;
    ArrangementView& arrangement;
    int overlapReports = 0;
};
} // namespace window_test
