// Shared by the piano-roll tests: the canvas over an edited track with two placed library groups,
// and a variant that hears the document's and the editor's events as the studio routes them.
#pragma once

#include "appmodel/ApplicationModel.h"
#include "appmodel/tests/ViewModelTestSupport.h"
#include "model/Project.h"
#include "model/TopLevelMessageListener.h"
#include "tools/testing/MessageLoop.h"
#include "ui/trackeditor/PianoRollComponent.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

namespace trackeditor_test
{
using view_model_tests::EditorOwner;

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

// Hands the canvas the edited track's events (below the track), the library groups' events and
// the editor's own events, and keeps the status texts posted.
struct PianoRollRouter : TopLevelMessageListener
{
    PianoRollRouter (Project& p, EditorOwner& o, BlickBasedEditorModel& e, PianoRollComponent& r)
        : TopLevelMessageListener (1), project (p), owner (o), editor (e), roll (r)
    {
    }

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event))
            statusTexts.add (status->text);
        if (path.getNumLevels() == 0)
            return;
        if (path.getIndex (-1) == owner.getId())
        {
            path.descend (1);
            roll.handleMessage (path, event);
            return;
        }
        if (path.getNumLevels() < 2 || path.getIndex (-1) != project.getId())
            return;
        path.descend (1);
        const auto kind = path.getKind (-1), index = path.getIndex (-1);
        // The canvas finds a library group by the path's top level.
        if (kind == Project::libraryKind)
            return roll.handleLibraryGroupEvent (path, event);
        path.descend (1);
        if (kind == Project::trackKind)
        {
            // The editor's model first: it drops removed notes from the selection.
            if (index == 0)
                editor.handleTrackMessage (path, event);
            roll.handleTrackEvent (path, event, index != 0);
        }
    }

    Project& project;
    EditorOwner& owner;
    BlickBasedEditorModel& editor;
    PianoRollComponent& roll;
    juce::StringArray statusTexts;
};

struct RoutedPianoRoll : PianoRoll
{
    void SetUp() override
    {
        owner.editor = &editor;
        editor.setParent (&owner);
        PianoRoll::SetUp();
        router = std::make_unique<PianoRollRouter> (project(), owner, editor, roll);
    }
    void TearDown() override
    {
        router.reset();
        editor.setParent (nullptr);
        PianoRoll::TearDown();
    }

    // The last status text posted, once the message loop delivered it.
    juce::String lastStatusText()
    {
        router->statusTexts.clear();
        ql::testing::runMessageLoopUntil ([this] { return ! router->statusTexts.isEmpty(); });
        ql::testing::dispatchPostedMessages(); // any posted with it
        return router->statusTexts.isEmpty() ? juce::String() : router->statusTexts[router->statusTexts.size() - 1];
    }

    EditorOwner owner;
    std::unique_ptr<PianoRollRouter> router;
};
} // namespace trackeditor_test
