// Shared by the piano-roll tests: the canvas over an edited track with two placed library groups.
#pragma once

#include "model/Project.h"
#include "ui/trackeditor/PianoRollComponent.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

namespace trackeditor_test
{
// A canvas 800 x 400 px over a track with its main group and two placed library groups
// ("verse" at quarter 2, "chorus" at quarter 6); 100 px per quarter note, so a quarter
// starts at x 51 + 100 q of the canvas.
struct PianoRoll : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        showQuarters();
        placeVerseAndChorus();
        editor.setCurrentTrack (&track(), false);
        roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched());
        roll.handleMessage ({}, BlickBasedEditorModel::EventGroupSwitched());
        roll.setSize (800, 400);
        // The view's event reaches the canvas through the editor frame.
        roll.handleMessage ({}, CoordinateSystem::EventUpdate (system, false));
    }

    juce::DragAndDropTarget::SourceDetails drop (const juce::var& type, NoteGroup* group, int x)
    {
        auto* description = new juce::DynamicObject();
        description->setProperty ("type", type);
        description->setProperty ("ptr", (juce::int64) (juce::pointer_sized_int) group);
        return { juce::var (description), nullptr, { x, 100 } };
    }

    CoordinateSystem& system = editor.getCoordinateSystem();
    PianoRollComponent roll { &editor };
};

} // namespace trackeditor_test
