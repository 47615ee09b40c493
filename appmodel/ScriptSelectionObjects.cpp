// The script types of the editors' selections: what every selection answers, the group
// selection both editors have, and the track editor's notes and curve points. Selecting is
// not undoable; finishing an open edit on the way submits that edit's own action.

#include "appmodel/ScriptViewObjects.h"
#include "editing/ArrangementSelectionState.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "scripting/objects/ScriptMethods.h"
#include "scripting/objects/ScriptingHost.h"

#include <optional>

namespace
{
using ScriptMethods::Args;
using Factory = ScriptableObjectFactory;
using GroupSelection = NoteGroupReferenceSelectable;

// The name passed with each self check. It has to go with the class given as the template argument
// of the same call: baseName with SelectionStateBase, and so on.
constexpr auto baseName = "SelectionStateBase";
constexpr auto groupSelectionName = "NoteGroupReferenceSelectable";
constexpr auto trackSelectionName = "TrackInnerSelectionState";

// Takes any range of pointers and keeps its order. An empty selection gives the script an empty
// array, not an empty var, so a script can loop over the result without a test.
template <typename Items>
juce::var wrapAll (ScriptCall& call, const Items& items)
{
    juce::Array<juce::var> list;
    for (auto* item : items)
        list.add (call.wrap (item));
    return list;
}

// A method taking one object of the document: the selection and the object, then the work.
template <typename Selection, typename Item, typename Act>
juce::var withItem (Factory& f, const Args& args, const char* name, const char* selectionName, const char* itemName, Act act)
{
    // The selection and the item are both looked up before the one failure test, and they are
    // dereferenced only after it.
    ScriptCall call (f, args, name);
    call.expectCount (1);
    auto* selection = call.self<Selection> (selectionName);
    auto* item = call.objectArgument<Item> (0, itemName);
    // `act` also gets the call, so it can refuse the item with a message of its own; what fail()
    // returns then goes back as the result. Wrapping in juce::var lets `act` return either a var
    // or a plain value.
    return call.hasFailed() ? call.result() : juce::var (act (*selection, *item, call));
}

// The positions as blicks; none when one of them is out of range.
std::optional<std::vector<int64_t>> positionsOf (const juce::Array<juce::var>& values)
{
    std::vector<int64_t> positions;
    for (const auto& value : values)
    {
        const auto position = ScriptNumbers::toBlick (value);
        // One bad position drops the whole list, including those already converted. An empty array
        // is not a failure: it gives an empty vector, which the caller can tell from nullopt.
        if (! position.has_value())
            return std::nullopt;
        positions.push_back (*position);
    }
    return positions;
}

// selectPoints and unselectPoints: a name and an array of positions; anything else as the
// second argument changes nothing.
template <typename Act>
juce::var withPoints (Factory& f, const Args& args, const char* name, Act act)
{
    ScriptCall call (f, args, name);
    call.expectCount (2);
    auto* selection = call.self<TrackInnerSelectionState> (trackSelectionName);
    if (call.hasFailed())
        return call.result();
    // getArray() gives null for anything that is not an array. That case, and a selection with no
    // current reference, end in an empty result without an error.
    if (auto* positions = call[1].getArray(); positions != nullptr && selection->getCurrentReference() != nullptr)
    {
        const auto blicks = positionsOf (*positions);
        // All positions are converted before `act` runs, so a list with one bad entry selects or
        // unselects none of them. The message counts arguments from 0, as call[1] does.
        if (! blicks.has_value())
            return call.fail ("argument 1 holds a position outside the blick range.");
        act (*selection, ScriptMethods::parameterTypeFromName (call[0].toString()), *blicks);
    }
    return {};
}

// This and the next two methods look up the object as the base class, so one handler serves both
// the arrangement's and the track editor's selection.
juce::var selectionHasUnfinishedEdits (Factory& f, const Args& a)
{
    return ScriptMethods::ask<SelectionStateBase> (f, a, "hasUnfinishedEdits", baseName, [] (SelectionStateBase& s, ScriptCall&) { return s.hasUnfinishedEdits(); });
}
juce::var selectionHasSelectedContent (Factory& f, const Args& a)
{
    return ScriptMethods::ask<SelectionStateBase> (f, a, "hasSelectedContent", baseName, [] (SelectionStateBase& s, ScriptCall&) { return s.hasSelectedContent(); });
}
juce::var selectionClearAll (Factory& f, const Args& a)
{
    return ScriptMethods::ask<SelectionStateBase> (f, a, "clearAll", baseName, [] (SelectionStateBase& s, ScriptCall&) { return s.clearAll (true); });
}

juce::var groupsHasSelectedGroups (Factory& f, const Args& a)
{
    // The script gets a bool made from the count, so no group has to be wrapped for the answer.
    return ScriptMethods::ask<GroupSelection> (f, a, "hasSelectedGroups", groupSelectionName, [] (GroupSelection& s, ScriptCall&) { return s.getNumSelectedGroups() > 0; });
}
juce::var groupsGetSelectedGroups (Factory& f, const Args& a)
{
    return ScriptMethods::ask<GroupSelection> (f, a, "getSelectedGroups", groupSelectionName,
                                [] (GroupSelection& s, ScriptCall& c) { return wrapAll (c, s.getSelectedGroupArray()); });
}
juce::var groupsClearGroups (Factory& f, const Args& a)
{
    return ScriptMethods::ask<GroupSelection> (f, a, "clearGroups", groupSelectionName, [] (GroupSelection& s, ScriptCall&) { return s.clearGroups (true); });
}

// Only references on the open project's tracks can be selected: the selection keeps plain
// pointers, and it hears of removals from that project alone (one a script owns is deleted
// silently when the script lets go of it).
juce::var groupsSelectGroup (Factory& f, const Args& a)
{
    // The factory is captured because the host, and through it the open project, is reached from
    // there and not from the call.
    return withItem<GroupSelection, NoteGroupReference> (f, a, "selectGroup", groupSelectionName, "NoteGroupReference",
                                                         [&f] (GroupSelection& s, NoteGroupReference& r, ScriptCall& c)
                                                         {
                                                             // Only a main reference that is not instrumental is
                                                             // refused here; an instrumental one goes on to the
                                                             // project test.
                                                             if (r.isMain && ! r.isInstrumental)
                                                                 return c.fail ("the main group cannot be selected.");
                                                             // The host is tested before it is used. Without a
                                                             // host there is no open project to compare with, so
                                                             // the reference is refused like one from elsewhere.
                                                             if (f.getHost() == nullptr || r.getProject() != f.getHost()->getProject())
                                                                 return c.fail ("can't select a group outside of the current project.");
                                                             // Reached only after both refusals, so a failed call
                                                             // leaves the selection as it was. The script gets an
                                                             // empty var on success.
                                                             s.selectGroup (&r);
                                                             return juce::var();
                                                         });
}
// Has neither of the refusals of selectGroup, and hands the selection's own answer back to the
// script instead of an empty var.
juce::var groupsUnselectGroup (Factory& f, const Args& a)
{
    return withItem<GroupSelection, NoteGroupReference> (f, a, "unselectGroup", groupSelectionName, "NoteGroupReference",
                                                         [] (GroupSelection& s, NoteGroupReference& r, ScriptCall&) { return s.unselectGroup (&r, false); });
}

juce::var notesHasSelectedNotes (Factory& f, const Args& a)
{
    return ScriptMethods::ask<TrackInnerSelectionState> (f, a, "hasSelectedNotes", trackSelectionName,
                                          [] (TrackInnerSelectionState& s, ScriptCall&) { return s.getNumSelectedNotes() > 0; });
}
juce::var notesGetSelectedNotes (Factory& f, const Args& a)
{
    // The lambda needs its second parameter here, since wrapAll() wraps each note through the
    // call.
    return ScriptMethods::ask<TrackInnerSelectionState> (f, a, "getSelectedNotes", trackSelectionName,
                                          [] (TrackInnerSelectionState& s, ScriptCall& c) { return wrapAll (c, s.getSelectedNoteArray()); });
}
juce::var notesSelectNote (Factory& f, const Args& a)
{
    return withItem<TrackInnerSelectionState, Note> (f, a, "selectNote", trackSelectionName, "Note",
                                                     [] (TrackInnerSelectionState& s, Note& n, ScriptCall& c)
                                                     {
                                                         // The null test has to stay: with no group open, a
                                                         // note without a parent would compare equal to the
                                                         // missing group and pass. The parent test then
                                                         // limits the selection to notes of the group being
                                                         // edited.
                                                         if (s.getCurrentGroup() == nullptr || n.getParent() != s.getCurrentGroup())
                                                             return c.fail ("can't select a note outside of the current scope.");
                                                         s.selectNote (&n);
                                                         return juce::var();
                                                     });
}
// The note's parent is not compared with the current group here; the selection's answer is passed
// on as it is.
juce::var notesUnselectNote (Factory& f, const Args& a)
{
    return withItem<TrackInnerSelectionState, Note> (f, a, "unselectNote", trackSelectionName, "Note",
                                                     [] (TrackInnerSelectionState& s, Note& n, ScriptCall&) { return s.unselectNote (&n, false); });
}
juce::var notesClearNotes (Factory& f, const Args& a)
{
    return ScriptMethods::ask<TrackInnerSelectionState> (f, a, "clearNotes", trackSelectionName, [] (TrackInnerSelectionState& s, ScriptCall&) { return s.clearNotes (true); });
}

juce::var pointsGetSelectedPoints (Factory& f, const Args& args)
{
    // Written out because ask() is used for methods without arguments, and this one takes the name
    // of a parameter type.
    ScriptCall call (f, args, "getSelectedPoints");
    call.expectCount (1);
    auto* selection = call.self<TrackInnerSelectionState> (trackSelectionName);
    if (call.hasFailed())
        return call.result();
    // The name is turned into a type only after the failure test, when the argument count is known
    // to be right.
    const auto type = ScriptMethods::parameterTypeFromName (call[0].toString());
    juce::Array<juce::var> positions;
    // Positions are collected from the entries of the wanted type, in stored order. With times 0
    // and 100 under that type and 50 under another, the result is [0, 100]; with no matching entry
    // it is an empty array.
    for (const auto& entry : selection->getPointSelections())
        if (entry.type == type)
            for (const auto position : entry.times)
                positions.add ((juce::int64) position);
    return positions;
}
juce::var pointsSelectPoints (Factory& f, const Args& a)
{
    // The lambda returns nothing: withPoints() ignores what `act` gives and answers with an empty
    // var itself.
    return withPoints (f, a, "selectPoints", [] (TrackInnerSelectionState& s, const ParameterType& t, const std::vector<int64_t>& p) { s.selectPoints (t, p); });
}
juce::var pointsUnselectPoints (Factory& f, const Args& a)
{
    return withPoints (f, a, "unselectPoints", [] (TrackInnerSelectionState& s, const ParameterType& t, const std::vector<int64_t>& p) { s.unselectPoints (t, p); });
}

// The three setup functions below each add one layer of methods and make no type check;
// setupSelection() decides which layers an object gets.
void setupSelectionStateBase (Factory& f, juce::DynamicObject& o)
{
    f.addMethod (o, "hasUnfinishedEdits", selectionHasUnfinishedEdits);
    f.addMethod (o, "hasSelectedContent", selectionHasSelectedContent);
    f.addMethod (o, "clearAll", selectionClearAll);
}

// Used for both editors' selections, so a method added here appears on both script objects.
void setupGroupSelection (Factory& f, juce::DynamicObject& o)
{
    f.addMethod (o, "hasSelectedGroups", groupsHasSelectedGroups);
    f.addMethod (o, "getSelectedGroups", groupsGetSelectedGroups);
    f.addMethod (o, "selectGroup", groupsSelectGroup);
    f.addMethod (o, "unselectGroup", groupsUnselectGroup);
    f.addMethod (o, "clearGroups", groupsClearGroups);
}

// The handlers added here look up the object as a TrackInnerSelectionState, so they belong on that
// type alone.
void setupTrackInnerSelectionState (Factory& f, juce::DynamicObject& o)
{
    f.addMethod (o, "hasSelectedNotes", notesHasSelectedNotes);
    f.addMethod (o, "getSelectedNotes", notesGetSelectedNotes);
    f.addMethod (o, "selectNote", notesSelectNote);
    f.addMethod (o, "unselectNote", notesUnselectNote);
    f.addMethod (o, "clearNotes", notesClearNotes);
    f.addMethod (o, "getSelectedPoints", pointsGetSelectedPoints);
    f.addMethod (o, "selectPoints", pointsSelectPoints);
    f.addMethod (o, "unselectPoints", pointsUnselectPoints);
}
} // namespace

bool ScriptViewObjects::setupSelection (Factory& factory, PartiallyManagedObject& object, juce::DynamicObject& o)
{
    // The result is kept because it is needed twice: to accept the object, and to decide on the
    // third layer of methods.
    const bool isTrackSelection = dynamic_cast<TrackInnerSelectionState*> (&object) != nullptr;
    // An object of neither class leaves here before `o` is changed, which lets the caller try its
    // other types.
    if (! isTrackSelection && dynamic_cast<ArrangementSelectionState*> (&object) == nullptr)
        return false;
    factory.setupNestedObject (o, false);
    setupSelectionStateBase (factory, o);
    setupGroupSelection (factory, o);
    // An arrangement selection ends with 8 methods, 3 of the base and 5 for groups; a track
    // selection gets 8 more for notes and points.
    if (isTrackSelection)
        setupTrackInnerSelectionState (factory, o);
    return true;
}
