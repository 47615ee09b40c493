/*
 * Copies a group reference's state by value and later matches the copy to the live object again.
 * take() tolerates a reference without a target, track or project and leaves the matching fields
 * at their defaults. vibratoAt() works from the copied curves alone, whereas resolve() goes back
 * to the model.
 */
#include "editing/ReferenceSnapshot.h"

#include "model/NoteGroupReference.h"
#include "model/Project.h"

ReferenceSnapshot ReferenceSnapshot::take (const NoteGroupReference& reference)
{
    ReferenceSnapshot s;
    s.reference = const_cast<NoteGroupReference*> (&reference);
    s.group = reference.getTarget();
    s.path = reference.getPath();
    s.isMain = reference.isMain;
    s.blickOffset = reference.blickOffset;
    s.pitchOffset = reference.pitchOffset;
    s.contentLength = reference.getDuration();
    s.improviseAttackRelease = reference.getEffectiveVoice().improviseAttackRelease;
    s.database = reference.getEffectiveDatabase();
    s.defaultNoteAttributes = reference.getDefaultNoteAttributes();
    if (const auto* take = reference.pitchTakes.getActiveTake())
        s.activeTake = *take;

    if (s.group != nullptr)
        if (const auto* curve = s.group->getParameter ({ ParameterType::vibratoEnv, {} }))
            s.vibratoEnvelope = *curve;

    if (auto* track = reference.getTrack())
    {
        s.referenceIndex = reference.getIndexInParent();
        if (! reference.isMain)
            if (const auto* curve = track->mainGroup.getParameter ({ ParameterType::vibratoEnv, {} }))
                s.mainVibratoEnvelope = *curve;
        if (auto* project = track->getProject())
        {
            s.trackIndex = project->getChildIndex (track);
            s.timeAxis = project->getTimeAxis();
        }
    }
    return s;
}

NoteGroupReference* ReferenceSnapshot::resolve() const
{
    // The address comparison comes before reference is dereferenced, so a pointer to a deleted
    // object is not followed. Comparing the target as well rejects a reference that has since been
    // pointed at another group.
    auto* found = ObjectPath::resolve (path);
    return found == reference && reference != nullptr && reference->getTarget() == group ? reference : nullptr;
}

float ReferenceSnapshot::vibratoAt (int64_t projectBlick) const
{
    // The group's curve is read in group time, the track's in project time: with an offset of
    // 1000, project blick 1500 reads them at 500 and 1500. Values of 0.5 and 1.2 give 0.6.
    auto value = vibratoEnvelope.getValueAt (projectBlick - blickOffset, vibratoEnvelope.getInterpolationMethod());
    if (mainVibratoEnvelope.has_value() && ! isMain)
        value *= mainVibratoEnvelope->getValueAt (projectBlick, mainVibratoEnvelope->getInterpolationMethod());
    return value;
}
