// What the main window's listeners did in answer to edits of many notes, counted where it costs:
// overlap reports heard, notes the piano roll's overlay walked, notes instant mode asked to
// regenerate, scans of the main group's notes by its arrangement block, note bars placed, entries
// the lyrics processor moved to follow the notes, the piano roll's steps to follow notes added and
// removed. Tests of edits of every note bound it by a few passes over the notes (one pass per note
// is the square). Besides, every receiver of the project's events, taken from the model's route
// and the window's, with the events it heard and the work it reports: a receiver added to either
// route is counted without a change here.
#pragma once

#include "app/tests/StudioWindowFixture.h"
#include "appmodel/AutomaticPitchSession.h"
#include "editing/InstantModeProcessor.h"
#include "ui/arrangement/NotePreviewPainter.h"
#include "ui/trackeditor/NoteBar.h"
#include "ui/trackeditor/PianoRollNoteArea.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"

#include <functional>
#include <string>
#include <vector>

namespace window_test
{
// One receiver's share of the project's events: how many reached it and the work it reports.
struct RouteShare
{
    std::string name;
    uint64_t deliveries = 0;
    uint64_t work = 0;
};

struct ListenerWork
{
    int overlapEvents = 0;
    uint64_t overlayNotes = 0;
    int64_t instantNotes = 0;
    int arrangementScans = 0;
    uint64_t barsPlaced = 0; // note bars placed (each may ask the display server a question)
    uint64_t lyricsEntries = 0; // entries the lyrics processor moved, rebuilt or marked to follow the notes
    uint64_t barSteps = 0; // the piano roll's children searched or shifted, bars created or destroyed
    std::vector<RouteShare> routed; // the model's receivers, then the window's, in route order

    ListenerWork operator- (const ListenerWork& o) const
    {
        ListenerWork d { overlapEvents - o.overlapEvents, overlayNotes - o.overlayNotes, instantNotes - o.instantNotes, arrangementScans - o.arrangementScans,
                         barsPlaced - o.barsPlaced, lyricsEntries - o.lyricsEntries, barSteps - o.barSteps, routed };
        for (size_t i = 0; i < d.routed.size() && i < o.routed.size(); ++i)
        {
            d.routed[i].deliveries -= o.routed[i].deliveries;
            d.routed[i].work -= o.routed[i].work;
        }
        return d;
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
        EXPECT_LE (lyricsEntries, 6u * (uint64_t) notes); // a paste over the notes doubles them
        EXPECT_LE (barSteps, 6u * (uint64_t) notes);
    }

    // Every receiver of the project's events hears a gesture on many notes as a few events,
    // however many notes it changed (the notes of each change arrive as one summary per group),
    // and answers with a few passes over the notes at most: a receiver that hears one event per
    // note, or walks every note for each event, fails.
    void expectLinearForEveryReceiver (int notes) const
    {
        constexpr uint64_t eventsPerGesture = 16, passesOverTheNotes = 8;
        ASSERT_FALSE (routed.empty());
        for (const auto& share : routed)
        {
            EXPECT_LE (share.deliveries, eventsPerGesture) << share.name;
            EXPECT_LE (share.work, passesOverTheNotes * (uint64_t) notes) << share.name;
        }
    }
};

// Counts the overlap reports the window's model hears, from construction on.
class ListenerWorkCounter : private ApplicationModel::Listener
{
public:
    ListenerWorkCounter (ApplicationModel& m, MainComponent& w) : model (m), window (w) { model.addListener (this); }
    ~ListenerWorkCounter() override { model.removeListener (this); }

    // What the listeners did while the step ran.
    ListenerWork during (const std::function<void()>& step) const
    {
        const auto before = soFar();
        step();
        return soFar() - before;
    }

    ListenerWork soFar() const
    {
        const auto* block = window.getArrangementView()->getLanes().getBlock (0, 0);
        const auto* preview = block != nullptr ? block->getNotePreview() : nullptr;
        return { overlapReports, PianoRollRenderedOverlay::getNumNotesWalkedForRepaints(),
                 model.getAutomaticPitch().getInstantModeProcessor()->getNumNotesAskedFor(),
                 preview != nullptr ? preview->getMeasure().getNumScans() : 0, NoteBar::getNumBoundsUpdates(),
                 model.getLyricsProcessor().getEntryWork(), PianoRollNoteArea::getNumBarSteps(), shares() };
    }

private:
    std::vector<RouteShare> shares() const
    {
        std::vector<RouteShare> all;
        for (const auto* route : { &model.getProjectRoute(), &window.getProjectRoute() })
            for (const auto& receiver : route->getReceivers())
                all.push_back ({ receiver.name, receiver.deliveries, receiver.work() });
        return all;
    }

    void modelEventReceived (const ObjectPath&, const juce::Message& event) override
    {
        if (dynamic_cast<const NoteGroup::EventOverlapStatusUpdate*> (&event) != nullptr)
            ++overlapReports;
    }

    ApplicationModel& model;
    MainComponent& window;
    int overlapReports = 0;
};
} // namespace window_test
