// Operations that turn placements into groups: merging a reference into the track's main group
// and giving a reference a group of its own.
#include "model/Project.h"
#include "model/ProjectBounds.h"

namespace
{
// Vibrato envelope and voicing are factors; every other kind, vocal modes included, is an offset.
float combine (const ParameterType& type, float a, float b)
{
    // As a factor, 0.5 with 1.5 gives 0.75; as an offset, -6 with 3 gives -3.
    const auto isFactor = type.index == ParameterType::vibratoEnv || type.index == ParameterType::voicing;
    return isFactor ? a * b : a + b;
}
} // namespace

// Returns the message of a crossed limit, or an empty string both on success and when there is
// nothing to merge. Index 0 is refused. The limit is checked before the first change, so a refused
// merge leaves the track as it was.
juce::String Track::mergeGroupReferenceIntoMainGroup (int index)
{
    auto* reference = getGroupReference (index);
    auto* group = reference != nullptr && index >= 1 ? reference->getTarget() : nullptr;
    if (group == nullptr)
        return {};
    // The library keeps the group: its notes are added, not moved.
    if (auto crossed = ProjectBounds::findExcessOfNotesInto (mainGroup, group->getNumNotes()); crossed.isNotEmpty())
        return crossed;

    const auto offset = reference->blickOffset;
    const auto spanStart = reference->getOnset();
    const auto spanEnd = std::max (reference->getEnd(), spanStart);

    // New points are only collected here and added after the loop, so each curve is read as it was
    // before the merge.
    std::vector<std::pair<Automation*, Automation::PointList>> combined;
    for (const auto& type : group->getAllAutomations())
    {
        const auto* source = group->getParameter (type);
        auto* target = mainGroup.getParameter (type);
        // The main group may lack a vocal mode the other group has. The curve added for it is
        // empty and reads as the default 0, so the incoming offsets arrive unchanged.
        if (target == nullptr)
        {
            mainGroup.addVocalMode (std::make_unique<Automation> (type), -1, true);
            target = mainGroup.getParameter (type);
        }

        // Both sets of points are needed: each source point takes in the main curve's value at its
        // place, and each main point within the reference's span takes in the source's value.
        // Where both have a point at the same time, the two passes compute the same value.
        Automation::PointList points;
        for (const auto& [t, v] : source->getPoints())
            points.emplace_back (t + offset, combine (type, target->getValueAt (t + offset, target->getInterpolationMethod()), v));
        for (const auto& [t, w] : target->getPointsInRange (spanStart, spanEnd, false))
            points.emplace_back (t, combine (type, w, source->getValueAt (t - offset, source->getInterpolationMethod())));
        combined.emplace_back (target, std::move (points));
    }

    for (int i = 0; i < group->getNumNotes(); ++i)
    {
        auto note = std::make_unique<Note> (*group->getNote (i));
        note->onset += offset;
        note->pitch += reference->pitchOffset;
        mainGroup.addNote (std::move (note), -1, true);
    }

    for (const auto& [curve, points] : combined)
        curve->addPoints (points, true);

    // Comes last because the loop over the notes still reads the reference's pitch offset.
    removeGroupReference (index, true);
    return {};
}

juce::String Track::splitGroupReferenceToNewGroup (int number, const juce::String& newName)
{
    auto* project = getProject();
    auto* reference = number >= 1 ? getGroupReference (number) : nullptr;
    auto* source = reference != nullptr ? reference->getTarget() : nullptr;
    if (project == nullptr || source == nullptr)
        return {};
    // Asks for room for one more group and its notes before anything is copied or changed.
    if (auto crossed = ProjectBounds::findExcessOfLibraryGroups (*project, 1, source->getNumNotes()); crossed.isNotEmpty())
        return crossed;

    auto group = std::make_unique<NoteGroup> (*source);
    auto copy = std::make_unique<NoteGroupReference> (*reference);
    group->setName (newName.isNotEmpty() ? newName : source->getName() + "*", true);
    // The target is set while the local pointer still owns the group; the move into the project
    // below empties that pointer.
    copy->setTarget (group.get());

    project->addNoteGroup (std::move (group), -1, true);
    removeGroupReference (number, true);
    addGroupReference (std::move (copy), 0, true);
    return {};
}

// A group outside a project counts as singly referenced, and so does one that no track refers to.
bool NoteGroup::hasSingleReference() const
{
    auto* project = dynamic_cast<Project*> (getParent());
    if (project == nullptr)
        return true;

    int count = 0;
    for (int t = 0; t < project->getNumTracks(); ++t)
    {
        const auto* track = project->getTrack (t);
        for (int r = 0; r <= track->getNumGroupReferences(); ++r)
            if (track->getGroupReference (r)->getTarget() == this)
                ++count;
    }
    return count < 2;
}
