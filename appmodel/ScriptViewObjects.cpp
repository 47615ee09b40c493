/*
 * Gives the application's view objects their script methods and holds the handlers of the two
 * editor views. setup() finds the type of an object by casts and fills the script object with the
 * methods of that type. When a script calls one, the handler checks the arguments and the object
 * through a ScriptCall, then reads the view or changes the current track or group. Changes of
 * track go through the ApplicationModel, which is reached from the factory's host.
 */
#include "appmodel/ScriptViewObjects.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationScriptingHost.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "editing/ArrangementSelectionState.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/PlaybackModel.h"
#include "scripting/objects/ScriptCall.h"

namespace
{
using Args = juce::var::NativeFunctionArgs;
using Factory = ScriptableObjectFactory;

// Null when there is no host or when the host is of another kind; a cast of a null pointer gives
// null as well. Callers have to test the result.
ApplicationModel* modelOf (Factory& f)
{
    auto* host = dynamic_cast<ApplicationScriptingHost*> (f.getHost());
    return host != nullptr ? &host->getModel() : nullptr;
}

// The answer goes through call.wrap(), which is why the lambdas return pointers: members that
// return a reference have their address taken, the others are passed on as they are.
template <typename View, typename Answer>
juce::var ask (Factory& f, const Args& args, const char* name, const char* typeName, Answer answer)
{
    ScriptCall call (f, args, name);
    call.expectCount (0);
    auto* view = call.self<View> (typeName);
    return call.hasFailed() ? call.result() : call.wrap (answer (*view));
}

juce::var editorGetSelection (Factory& f, const Args& a)
{
    return ask<BlickBasedEditorModel> (f, a, "getSelection", "MainEditorView", [] (BlickBasedEditorModel& e) { return &e.getSelection(); });
}
juce::var editorGetCurrentTrack (Factory& f, const Args& a)
{
    return ask<BlickBasedEditorModel> (f, a, "getCurrentTrack", "MainEditorView", [] (BlickBasedEditorModel& e) { return e.getCurrentTrack(); });
}
juce::var editorGetCurrentGroup (Factory& f, const Args& a)
{
    return ask<BlickBasedEditorModel> (f, a, "getCurrentGroup", "MainEditorView", [] (BlickBasedEditorModel& e) { return e.getCurrentReference(); });
}
juce::var editorGetNavigation (Factory& f, const Args& a)
{
    return ask<BlickBasedEditorModel> (f, a, "getNavigation", "MainEditorView", [] (BlickBasedEditorModel& e) { return &e.getCoordinateSystem(); });
}

juce::var editorSetCurrentTrack (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "setCurrentTrack");
    call.expectCount (1);
    // Called for its check alone. The editor itself is not needed, because the model changes the
    // track.
    call.self<BlickBasedEditorModel> ("MainEditorView");
    auto* track = call.objectArgument<Track> (0, "Track");
    if (call.hasFailed())
        return call.result();
    auto* model = modelOf (f);
    // A missing model gives the same error as a foreign track, and is tested first because its
    // project is read next.
    if (model == nullptr || track->getParent() != model->getProject())
        return call.fail ("can't set to a track outside of the current project.");
    model->setCurrentTrack (track, false);
    return {};
}

juce::var editorSetCurrentGroup (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "setCurrentGroup");
    call.expectCount (1);
    auto* editor = call.self<BlickBasedEditorModel> ("MainEditorView");
    auto* reference = call.objectArgument<NoteGroupReference> (0, "NoteGroupReference");
    if (call.hasFailed())
        return call.result();
    // Null when the parent is not a track; both branches below test for that, so such a reference
    // ends in the error.
    auto* track = dynamic_cast<Track*> (reference->getParent());
    const int index = reference->getIndexInParent();
    auto* model = modelOf (f);
    // On the track already shown only the group changes, and no model is needed.
    if (track != nullptr && track == editor->getCurrentTrack())
        editor->switchToGroup (index, false);
    else if (track != nullptr && model != nullptr && track->getParent() == model->getProject())
    {
        // The track has to change first: the index counts within the reference's own track, and on
        // the old one it would name another group.
        model->setCurrentTrack (track, false);
        editor->switchToGroup (index, false);
    }
    else
        return call.fail ("can't set to a group outside of the current project.");
    return {};
}

juce::var arrangementGetSelection (Factory& f, const Args& a)
{
    return ask<ArrangementViewModel> (f, a, "getSelection", "ArrangementView", [] (ArrangementViewModel& v) { return &v.getSelection(); });
}
juce::var arrangementGetNavigation (Factory& f, const Args& a)
{
    return ask<ArrangementViewModel> (f, a, "getNavigation", "ArrangementView", [] (ArrangementViewModel& v) { return &v.getCoordinateSystem(); });
}
} // namespace

// Returns false, with `o` unchanged, for an object of none of these types.
bool ScriptViewObjects::setup (Factory& factory, PartiallyManagedObject& object, juce::DynamicObject& o)
{
    if (dynamic_cast<PlaybackModel*> (&object) != nullptr)
    {
        factory.setupNestedObject (o, false);
        setupPlaybackControl (factory, o);
        return true;
    }
    // Both functions check the type themselves, and the second is tried only when the first has
    // refused the object.
    if (setupSelection (factory, object, o) || setupCoordinateSystem (factory, object, o))
        return true;
    if (dynamic_cast<BlickBasedEditorModel*> (&object) != nullptr)
    {
        factory.setupNestedObject (o, false);
        factory.addMethod (o, "getSelection", editorGetSelection);
        factory.addMethod (o, "getCurrentTrack", editorGetCurrentTrack);
        factory.addMethod (o, "getCurrentGroup", editorGetCurrentGroup);
        factory.addMethod (o, "getNavigation", editorGetNavigation);
        factory.addMethod (o, "setCurrentTrack", editorSetCurrentTrack);
        factory.addMethod (o, "setCurrentGroup", editorSetCurrentGroup);
        return true;
    }
    if (dynamic_cast<ArrangementViewModel*> (&object) != nullptr)
    {
        factory.setupNestedObject (o, false);
        factory.addMethod (o, "getSelection", arrangementGetSelection);
        factory.addMethod (o, "getNavigation", arrangementGetNavigation);
        return true;
    }
    return false;
}
