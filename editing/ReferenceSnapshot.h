// What the automatic pitch tools' worker threads need of a group reference, copied on the message
// thread: placement, voice settings, database, tempo map, Vibrato Envelope curves and active take,
// with the reference's path so that results find out on the message thread whether it still
// exists. A plain value; any thread may read a copy.
#pragma once

#include "model/Automation.h"
#include "model/DBInfo.h"
#include "model/NoteAttributes.h"
#include "model/ObjectPath.h"
#include "model/RetakeList.h"
#include "model/TimeAxis.h"

#include <optional>

class NoteGroup;
class NoteGroupReference;

struct ReferenceSnapshot
{
    // Message thread.
    static ReferenceSnapshot take (const NoteGroupReference& reference);
    // Message thread: the reference, when the object at its path is still the one copied.
    NoteGroupReference* resolve() const;

    // Identity only; never dereferenced off the message thread.
    NoteGroupReference* reference = nullptr;
    NoteGroup* group = nullptr;
    ObjectPath path;
    int trackIndex = -1;
    int referenceIndex = -1; // 0: the track's main reference
    bool isMain = false;
    int64_t blickOffset = 0;
    int32_t pitchOffset = 0;
    int64_t contentLength = 0;
    int32_t improviseAttackRelease = 2; // the voice's tri-state
    DBInfo database;                    // effective
    NoteAttributes defaultNoteAttributes;
    RetakeList::Take activeTake;
    TimeAxis timeAxis;
    Automation vibratoEnvelope { ParameterType { ParameterType::vibratoEnv, {} } };
    // The track main group's curve, a second factor for references other than the main one.
    std::optional<Automation> mainVibratoEnvelope;

    // The envelope at a project blick, both factors applied.
    float vibratoAt (int64_t projectBlick) const;
};
