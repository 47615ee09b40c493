#include "editing/NoteGroupReferenceSelectable.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"

std::unique_ptr<NoteGroup> NoteGroupReferenceSelectable::copyNotesToNewGroup (NoteGroup& source, int first, int end, bool moveOut, int64_t& offset)
{
    auto group = std::make_unique<NoteGroup> (juce::String());
    offset = source.getNote (first)->getOnset();

    for (int i = first; i < end; ++i)
    {
        auto copy = std::make_unique<Note> (*source.getNote (i));
        copy->onset -= offset;
        group->addNote (std::move (copy), -1, true);
    }

    for (const auto& type : source.getAllAutomations())
    {
        auto* target = group->getParameter (type);
        if (target == nullptr)
        {
            group->addVocalMode (std::make_unique<Automation> (type, group.get()), -1, true);
            target = group->getParameter (type);
        }
        auto* curve = source.getParameter (type);
        for (const auto& [t, v] : curve->getAllPoints (false))
            target->addPoint (t - offset, v, true);
        if (moveOut)
            curve->removePoint (offset, true);
    }

    if (moveOut)
        for (int i = end - 1; i >= first; --i)
            source.removeNote (i, true);
    return group;
}

juce::String NoteGroupReferenceSelectable::splitGroupAt (NoteGroupReference& reference, int64_t position)
{
    auto* group = reference.getTarget();
    auto* track = reference.getTrack();
    auto* project = track != nullptr ? track->getProject() : nullptr;
    if (group == nullptr || project == nullptr || group->getNumNotes() == 0)
        return {};

    const auto offset = reference.blickOffset;
    const auto pitchOffset = reference.pitchOffset;
    const auto database = reference.database;
    const auto p = position - offset;

    const auto containing = group->findNotesAt (p);
    if (containing.empty())
        return {};
    const auto k = containing.front();
    const auto* clicked = group->getNote (k);
    if (! (clicked->getOnset() <= p && p < clicked->getEnd()))
        return {};
    // A group other references share stays whole: both parts are copies. Otherwise the right
    // part's notes move out of it.
    const auto shared = ! group->hasSingleReference();
    if (shared && k == 0)
        return {};
    if (auto crossed = ProjectBounds::findExcessOfLibraryGroups (*project, shared ? 2 : 1, shared ? group->getNumNotes() : 0); crossed.isNotEmpty())
        return crossed;

    // The split reference may be deleted before the new ones are made.
    const VoiceInfo voice (reference.voice);
    const auto place = [&] (std::unique_ptr<NoteGroup> part, const juce::String& suffix, int64_t shift) {
        part->setName (group->getName() + suffix, true);
        auto placed = std::make_unique<NoteGroupReference> (part.get(), false);
        placed->blickOffset = offset + shift;
        placed->pitchOffset = pitchOffset;
        placed->voice = voice;
        placed->database = database;
        project->addNoteGroup (std::move (part), -1, true);
        track->addGroupReference (std::move (placed), 0, true);
    };

    auto moveOut = true;
    if (shared)
    {
        // At the first note there is no left part to make (copying needs at least one note),
        // and the right part would be the whole group: nothing to split (refused above).
        int64_t leftShift = 0;
        auto left = copyNotesToNewGroup (*group, 0, k, false, leftShift);
        track->removeGroupReference (reference.getIndexInParent(), true);
        place (std::move (left), "_L", leftShift);
        moveOut = false; // the group stays whole for its other references
    }

    int64_t rightShift = 0;
    auto right = copyNotesToNewGroup (*group, k, group->getNumNotes(), moveOut, rightShift);
    place (std::move (right), "_R", rightShift);
    return {};
}
