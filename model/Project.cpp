/*
 * Owns the tracks and the library of note groups, and keeps parent links, events and undo actions
 * in step as they are added, moved or removed. Tracks place library groups through references that
 * point at them without owning them, so groups must exist before references are set and outlive
 * them on removal. Undo actions find the project again by path and call the same public methods
 * with undoable set to false. A removed object stays alive through its event and is then handed to
 * CompoundChange::retire.
 */
#include "model/Project.h"

#include "model/CompoundChange.h"
#include "model/ProjectActions.h"

#include <algorithm>

namespace
{
// Compares addresses, not contents, so two equal groups keep distinct positions; the cost grows
// with the length of the list.
template <typename List>
int32_t positionIn (const List& list, const NestedObject* object)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == object)
            return (int32_t) i;
    return -1;
}

// An index out of range gives null, which lets the getters and the undo actions pass on an index
// without checking it first.
template <typename List>
auto* elementAt (const List& list, int index)
{
    return index >= 0 && (size_t) index < list.size() ? list[(size_t) index].get() : nullptr;
}
} // namespace

//==============================================================================
Project::Project (EmptyTag)
{
    timeAxis.setParent (this);
    renderConfig.setParent (this);
}

Project::Project() : Project (EmptyTag {})
{
    const auto colour = pickTrackColour();
    tracks.push_back (std::make_unique<Track> (this));
    tracks.back()->setDisplayColor ((int32_t) colour.getARGB(), false);
    tracks.back()->setName ("Unnamed Track", false);
    normalizeDisplayOrders(); // shown first, as the file will keep it

    // Both marks sit at position 0, so a new project has a tempo of 120 and a 4/4 measure from its
    // very start.
    timeAxis.addTempoMark (true, TempoMark { 0, 120.0 });
    timeAxis.addMeasureMark (true, MeasureMark { 0, 4, 4 });
}

// Leaves out the default track and the marks at position 0 that the public constructor adds; the
// caller has to supply them.
std::unique_ptr<Project> Project::createEmpty()
{
    auto project = std::unique_ptr<Project> (new Project (EmptyTag {}));
    project->instantModeEnabled = false;
    return project;
}

Project::Project (const Project& other) : TopLevelObject (other)
{
    timeAxis = other.timeAxis;
    // The parent link must name this project and not the source, since events and paths climb
    // through it.
    timeAxis.setParent (this);
    renderConfig = other.renderConfig; // copies the settings, not the parent link
    renderConfig.setParent (this);
    filePath = other.filePath;
    instantModeEnabled = other.instantModeEnabled;

    // The library is copied before the tracks, because their references are matched against the
    // groups of this project.
    for (const auto& source : other.library)
    {
        auto group = std::make_unique<NoteGroup> (*source);
        // The copy takes over the identifier of its source; without it the search by UUID below
        // would find no group and the placements would be lost.
        group->loadUuid (source->getUuid());
        appendNoteGroup (std::move (group));
    }

    for (const auto& source : other.tracks)
    {
        auto track = std::make_unique<Track> (*source);
        // The references that came with the track are dropped and built anew below, so that none
        // still points into the library of the other project.
        track->discardGroupReferences();
        track->setParent (this);

        // References are numbered from 1 up to and including their count, unlike tracks and
        // groups, which count from 0.
        for (int number = 1; number <= source->getNumGroupReferences(); ++number)
        {
            const auto* reference = source->getGroupReference (number);
            auto* group = reference->getTarget() != nullptr ? findNoteGroupByUUID (reference->getTarget()->getUuid()) : nullptr;
            // A reference without a target, or with one that is not in the library, is left out of
            // the copy.
            if (group == nullptr)
                continue;

            auto copy = std::make_unique<NoteGroupReference> (*reference);
            copy->setTarget (group);
            track->appendGroupReference (std::move (copy));
        }
        tracks.push_back (std::move (track));
    }
}

Project::~Project()
{
    // Listeners are told first, while tracks and groups can still be read.
    endListeners.call ([this] (EndListener& listener) { listener.projectEnding (*this); });
    filePath = {};
    // Tracks go before the library, since their references point at its groups.
    while (! tracks.empty())
        tracks.pop_back();
    while (! library.empty())
        library.pop_back();
}

//==============================================================================
int32_t Project::getChildKind (const NestedObject* child) const
{
    if (child == nullptr)
        return -1;
    // Tracks first: the path of every event of a track's notes asks, and a cast that fails walks
    // the hierarchy.
    if (dynamic_cast<const Track*> (child) != nullptr)
        return trackKind;
    if (dynamic_cast<const NoteGroup*> (child) != nullptr)
        return libraryKind;
    if (child == &timeAxis)
        return timeAxisKind;
    if (child == &renderConfig)
        return renderConfigKind;
    return -1;
}

int32_t Project::getChildIndex (const NestedObject* child) const
{
    switch (getChildKind (child))
    {
        case libraryKind: return positionIn (library, child);
        case trackKind: return positionIn (tracks, child);
        case timeAxisKind:
        // There is a single time axis and a single render configuration, so the index carries no
        // information; getChild ignores it for these kinds.
        case renderConfigKind: return 0;
        default: return -1;
    }
}

NestedObject* Project::getChild (int32_t index, int32_t kind) const
{
    // The inverse of getChildKind and getChildIndex: the pair they give for a child leads back to
    // that child here, as long as the lists have not changed in between.
    switch (kind)
    {
        case timeAxisKind: return const_cast<TimeAxis*> (&timeAxis);
        case libraryKind: return elementAt (library, index);
        case trackKind: return elementAt (tracks, index);
        case renderConfigKind: return const_cast<RenderConfiguration*> (&renderConfig);
        default: return nullptr;
    }
}

//==============================================================================
Track* Project::getTrack (int index) const
{
    return elementAt (tracks, index);
}

int Project::addTrack (std::unique_ptr<Track> track, int index, bool undoable)
{
    if (track->name.isEmpty())
        track->name = makeUniqueTrackName();
    // A brightness of zero means black, which is taken as no colour chosen yet.
    if (juce::Colour ((juce::uint32) track->dispColor).getBrightness() == 0.0f)
        track->dispColor = (int32_t) pickTrackColour().getARGB();

    track->setParent (this);
    // With three tracks, an index of -1 or 7 both give 3, the end of the list, while 1 stays 1.
    // The clamped value is the one used for the event, the action and the result.
    const auto used = index < 0 ? (int) tracks.size() : std::min (index, (int) tracks.size());
    tracks.insert (tracks.begin() + used, std::move (track));
    auto& inserted = *tracks[(size_t) used];

    sendEvent (std::make_unique<EventAddRemoveTrack> (used, -1, false, nullptr));
    // Recorded after the insertion, so the action receives the track with its final name and
    // colour.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveTrack> (*this, used, false, inserted));

    placeInDisplayOrder (inserted);
    return used;
}

void Project::removeTrack (int index, bool undoable)
{
    auto* track = getTrack (index);
    if (track == nullptr)
        return;

    // Recorded while the track is still in the list, because the action is built from it.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveTrack> (*this, index, true, *track));

    // Read now because normalizeDisplayOrders may renumber the tracks before anyone could ask for
    // it.
    const auto displayOrder = track->dispOrder;
    auto removed = std::move (tracks[(size_t) index]);
    tracks.erase (tracks.begin() + index);
    // Listeners that still point into the track read it while they hear of its removal.
    sendEvent (std::make_unique<EventAddRemoveTrack> (index, displayOrder, true, removed.get()));
    normalizeDisplayOrders();
    // Last: reactions held so far run here, on a whole project, before the track goes.
    CompoundChange::retire (std::move (removed));
}

// Sends no event and records no action, in contrast to addTrack; name, colour and display order
// are also left as they came.
void Project::appendTrack (std::unique_ptr<Track> track)
{
    track->setParent (this);
    tracks.push_back (std::move (track));
}

int Project::countVocalTracks() const
{
    return (int) std::count_if (tracks.begin(), tracks.end(), [] (const auto& t) { return ! t->mainRef.isInstrumental; });
}

int64_t Project::getDuration() const
{
    int64_t duration = 0;
    for (const auto& track : tracks)
        duration = std::max (duration, track->getDuration());
    return duration;
}

bool Project::hasPitchDeviationPoints() const
{
    const auto hasPoints = [] (const NoteGroup& group) {
        return ! group.getParameter (ParameterType { ParameterType::pitchDelta, {} })->getPoints().empty();
    };
    // The main group of a track is held by the track and not by the library, so both places are
    // searched.
    return std::any_of (tracks.begin(), tracks.end(), [&] (const auto& t) { return hasPoints (t->mainGroup); })
           || std::any_of (library.begin(), library.end(), [&] (const auto& g) { return hasPoints (*g); });
}

//==============================================================================
NoteGroup* Project::getNoteGroup (int index) const
{
    return elementAt (library, index);
}

int Project::addNoteGroup (std::unique_ptr<NoteGroup> group, int index, bool undoable)
{
    group->setParent (this);
    const auto used = index < 0 ? (int) library.size() : std::min (index, (int) library.size());
    library.insert (library.begin() + used, std::move (group));

    sendEvent (std::make_unique<EventAddRemoveNoteGroup> (used, false, nullptr));
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveNoteGroup> (*this, used, false, *library[(size_t) used]));
    return used;
}

void Project::removeNoteGroup (int index, bool undoable)
{
    auto* group = getNoteGroup (index);
    if (group == nullptr)
        return;

    // Its placements go first; listeners hear the whole removal before they react.
    const CompoundChange removal;
    // Numbers run downwards so that a removal does not shift those still to be visited: after
    // number 3 goes, 2 and 1 keep their places.
    for (auto& track : tracks)
        for (auto number = track->getNumGroupReferences(); number >= 1; --number)
            if (track->getGroupReference (number)->getTarget() == group)
                track->removeGroupReference (number, undoable);

    // Recorded after the removal of the placements, so that undoing in reverse order brings the
    // group back before the references that need it.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveNoteGroup> (*this, index, true, *group));

    auto removed = std::move (library[(size_t) index]);
    library.erase (library.begin() + index);
    sendEvent (std::make_unique<EventAddRemoveNoteGroup> (index, true, removed.get()));
    CompoundChange::retire (std::move (removed));
}

void Project::moveNoteGroup (int from, int to, bool undoable)
{
    const auto size = (int) library.size();
    const auto fromIsValid = from >= 0 && from < size;
    // A target outside the list means the last place: with four groups, -1 and 9 both become 3.
    const auto clampedTo = (to < 0 || to >= size) ? size - 1 : to;

    // The indices actually used are recorded, so that undo moves the group back.
    if (undoable && fromIsValid)
        submitAction (std::make_unique<ActionMoveNoteGroup> (*this, from, clampedTo));

    if (fromIsValid && from != clampedTo)
    {
        auto group = std::move (library[(size_t) from]);
        library.erase (library.begin() + from);
        // The target counts positions after the erase. Moving A from 0 to 2 in A B C D leaves B C
        // D and then gives B C A D; moving it from 2 to 0 restores the first order.
        library.insert (library.begin() + clampedTo, std::move (group));
    }
    sendEvent (std::make_unique<EventNoteGroupIndexChange> (from, to));
}

NoteGroup* Project::findNoteGroupByUUID (const juce::String& uuid) const
{
    for (const auto& group : library)
        if (group->getUuid() == uuid)
            return group.get();
    return nullptr;
}

// Adds without event or undo action; the copy constructor fills the library this way.
void Project::appendNoteGroup (std::unique_ptr<NoteGroup> group)
{
    group->setParent (this);
    library.push_back (std::move (group));
}

//==============================================================================
namespace
{
bool isAbsolutePath (const juce::String& path)
{
    return path.startsWithChar ('/') || path.startsWithChar ('~');
}

// Gives an empty file when the configuration has no project as parent or the project has no path
// yet; both callers test for that.
juce::File getProjectFolder (const NestedObject* config)
{
    auto* project = dynamic_cast<const Project*> (config->getParent());
    return project != nullptr && project->filePath.isNotEmpty() ? juce::File (project->filePath).getParentDirectory() : juce::File();
}
} // namespace

juce::File Project::RenderConfiguration::getDestinationFolder() const
{
    // A relative destination is resolved on each call: "out" beside a project in /music gives
    // /music/out, and follows the project if its path changes.
    if (isAbsolutePath (destination))
        return juce::File (destination);

    // Never the working directory, which is wherever the studio happened to be started from.
    const auto folder = getProjectFolder (this);
    return folder == juce::File() ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (destination)
                                  : folder.getChildFile (destination);
}

void Project::RenderConfiguration::setDestinationFolder (const juce::File& folder)
{
    // Without a project file there is nothing to measure from: the full path is kept.
    const auto projectFolder = getProjectFolder (this);
    destination = projectFolder == juce::File() ? folder.getFullPathName() : folder.getRelativePathFrom (projectFolder);
    sendEvent (std::make_unique<EventChanged>());
}

//==============================================================================
bool Project::ActionAddRemoveTrack::doAdd()
{
    auto* project = resolveTarget<Project>();
    if (project == nullptr)
        return false;
    // The action keeps its own track and hands out a copy, so it can be undone and redone
    // repeatedly.
    auto restored = std::make_unique<Track> (track);
    // The original identifier is put back so that the restored main group can still be recognised
    // by it.
    restored->mainGroup.loadUuid (mainGroupUuid);
    // The main reference has to point at the group inside this very track, not at the one in the
    // stored track.
    restored->mainRef.setTarget (&restored->mainGroup);
    // Not undoable, since replaying an action must not record another one.
    project->addTrack (std::move (restored), index, false);
    return true;
}

bool Project::ActionAddRemoveTrack::doRemove()
{
    auto* project = resolveTarget<Project>();
    // Checked beforehand because removeTrack returns silently on a bad index, and the action has
    // to report failure.
    if (project == nullptr || project->getTrack (index) == nullptr)
        return false;
    project->removeTrack (index, false);
    return true;
}

bool Project::ActionAddRemoveNoteGroup::doAdd()
{
    auto* project = resolveTarget<Project>();
    if (project == nullptr)
        return false;
    auto copy = std::make_unique<NoteGroup> (group);
    // Keeps the identifier the group had, so findNoteGroupByUUID finds it again after the undo.
    copy->loadUuid (uuid);
    project->addNoteGroup (std::move (copy), index, false);
    return true;
}

bool Project::ActionAddRemoveNoteGroup::doRemove()
{
    auto* project = resolveTarget<Project>();
    if (project == nullptr || project->getNoteGroup (index) == nullptr)
        return false;
    project->removeNoteGroup (index, false);
    return true;
}

bool Project::ActionMoveNoteGroup::apply (int32_t a, int32_t b) const
{
    auto* project = resolveTarget<Project>();
    if (project == nullptr)
        return false;
    // Serves both directions: the recorded indices are already clamped, so swapping a and b
    // exactly reverses the move.
    project->moveNoteGroup (a, b, false);
    return true;
}

bool Project::ActionChangeDisplayOrder::apply (const std::vector<int32_t>& orders) const
{
    auto* project = resolveTarget<Project>();
    if (project == nullptr)
        return false;
    // Takes the complete list of orders, so the same call can apply the old or the new
    // arrangement.
    project->setDisplayOrders (orders);
    return true;
}
