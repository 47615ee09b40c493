#include "render/scheduling/GroupManager.h"

#include "model/NoteGroup.h"
#include "model/NoteOverlapWindow.h"
#include "model/NoteSegmentIterator.h"
#include "model/ParameterType.h"
#include "model/Track.h"
#include "render/output/BlockIndex.h"
#include "render/runtimes/SilenceSkippingEngineWrapper.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/SkippedRestSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LRS
{
namespace GroupManagerInput
{
using Chunk = GroupManager::GroupRenderJob::InputDataChunk;

uint64_t answersGiven = 0; // message thread

const ParameterTypeInfo& rowOfKind (int kind)
{
    const auto& table = ParameterTypeInfo::getTable();
    return kind >= 0 && kind < (int) table.size() ? table[(size_t) kind] : table[0];
}

float clampToRow (const ParameterTypeInfo& row, double value)
{
    const auto v = (float) value;
    return std::isnan (v) ? row.minimum : juce::jlimit (row.minimum, row.maximum, v);
}

// The voice's global offset of a kind, NaN when the kind has none or it is unset.
float globalOffset (const VoiceInfo& voice, int kind)
{
    switch (kind)
    {
        case ParameterType::loudness: return voice.paramLoudness;
        case ParameterType::tension: return voice.paramTension;
        case ParameterType::breathiness: return voice.paramBreathiness;
        case ParameterType::gender: return voice.paramGender;
        case ParameterType::toneShift: return voice.paramToneShift;
        default: return NAN;
    }
}

double curveValue (const Automation* curve, int64_t blick)
{
    return curve != nullptr ? curve->getValueAt (blick, curve->getInterpolationMethod()) : 0.0;
}

// A missing curve reads 0 everywhere, and one without points (none being dragged either) its default.
bool holdsOneValue (const Automation* curve)
{
    return curve == nullptr || (curve->getPoints().empty() && ! curve->isEditing());
}

// Sets count values to one, by copies that double what is filled: a plain fill is compiled to a
// store a float, where the copies store many at once (a held curve of an answer runs to thousands).
void fillWith (juce::Array<float>& values, int count, float value)
{
    values.resize (count);
    auto* data = values.getRawDataPointer();
    if (count <= 0)
        return;
    data[0] = value;
    for (int filled = 1; filled < count; filled *= 2)
        std::memcpy (data + filled, data, sizeof (float) * (size_t) std::min (filled, count - filled));
}
} // namespace GroupManagerInput

using namespace GroupManagerInput;

GroupManager::GroupManager (ProjectManager& o, Scheduler* scheduler, NoteGroupReference& r)
    : JobManager (scheduler, o.getFormat().blockSize / (double) o.getFormat().sampleRate),
      owner (o),
      reference (r),
      pitchCurveBuilder (r),
      outputBuffer (OutputBuffer::create (o.getFormat()))
{
    // Before the first jobs exist: group jobs start without delay.
    setStartDelay (0);
    setPlaybackLookahead (5.0);
    updateLength();
    owner.groupManagerCame (*this);
}

GroupManager::~GroupManager()
{
    owner.groupManagerWent (*this);
    detachJobs();
    outputBuffer.reset();
}

RenderJob* GroupManager::createJob (Key key, juce::Range<int> chunks)
{
    return new GroupRenderJob (*this, key, chunks);
}

double GroupManager::secondsOf (int64_t projectBlick) const
{
    return owner.getTimeAxis()->getSecondsFromBlick (projectBlick);
}

int64_t GroupManager::blickOfChunk (int chunk) const
{
    return owner.getTimeAxis()->getBlickFromSeconds (chunk * chunkSeconds);
}

int GroupManager::chunkOfBlick (int64_t projectBlick) const
{
    return clampToBlockIndex (std::trunc (secondsOf (projectBlick) / chunkSeconds));
}

bool GroupManager::isOverlapped (const Note& note) const
{
    const auto* group = reference.getTarget();
    return group != nullptr && group->countNotesOver (note) != 1;
}

void GroupManager::chunksBecameRendered()
{
    owner.wakeBlockReaders();
}

void GroupManager::updateLength (bool invalidateAll)
{
    endBlick = std::max<int64_t> (0, reference.getOnset() + reference.getDuration());
    auto length = secondsOf (endBlick) + tailSeconds;
    // Output is kept for every block up to the group's end, however empty: a group reaching
    // further than the renderer goes is not sung at all, and the user is told why.
    const auto refused = ! (length <= longestSeconds);
    if (refused && ! refusedLength)
        owner.reportNote ({ nullptr, 0, {}, {}, refusalText(), {} });
    refusedLength = refused;
    if (refused)
        length = 0.0;
    outputBuffer->setNumBlocks (clampToBlockIndex (std::ceil (length / chunkSeconds)));
    setLength (length);
    if (invalidateAll)
        invalidate (0.0, std::max (length, 0.0));
    unchangedSinceDump = false;
}

juce::String GroupManager::refusalText() const
{
    const auto* group = reference.getTarget();
    const auto* track = reference.getTrack();
    return "The group \"" + (group != nullptr ? group->getName() : juce::String()) + "\"" + (track != nullptr ? " on track \"" + track->name + "\"" : juce::String())
           + " ends more than " + juce::String (longestSeconds / 3600.0) + " hours into the project: it is not sung. Move its notes closer to the start to hear it.";
}

//==============================================================================
void GroupManager::handleInputDataRequest (const RenderJob::InputDataRequest& request)
{
    if (request.job == nullptr)
        return;
    // The manager creates only group render jobs.
    const auto& job = static_cast<const GroupRenderJob&> (*request.job);
    ++answersGiven;
    request.job->deliverInput (answerInputRequest (request.inputEnd, request.demand, request.firstRequest, job.getCurvesCut()));
}

uint64_t GroupManager::getNumAnswersGiven() noexcept
{
    return answersGiven;
}

std::unique_ptr<RenderJob::InputDataChunk> GroupManager::answerInputRequest (int s, int demand, bool firstRequest, const std::optional<CurvesCut>& cut)
{
    auto chunk = std::make_unique<Chunk>();
    const auto* group = reference.getTarget();
    if (group == nullptr || group->getNumNotes() == 0)
    {
        chunk->final = true;
        chunk->end = s + 50;
        return chunk;
    }

    if (! firstRequest && cut.has_value())
    {
        continueCurves (*chunk, *cut, s);
        return chunk;
    }

    const auto offset = reference.blickOffset;
    const auto groupBegin = NoteSegmentIterator::begin (*group), groupEnd = NoteSegmentIterator::end (*group);
    auto from = NoteSegmentIterator::at (*group, blickOfChunk (s) - offset);
    auto to = from;
    NoteOverlapWindow overlaps (*group);

    // On the first request, reach back to where the phrase starts: the group's start or a rest
    // long enough that the engine restarts after it. The engine then starts where every render
    // of this phrase starts it, and sings the same samples whichever chunk the job begins at.
    // Notes silenced by an overlap are rests of the phrase like any other.
    if (firstRequest)
        while (from != groupBegin && ! isSkippedRest (from, overlaps))
            --from;

    // About five segments ahead, continuations and overlapped notes not counted, and on as far
    // as the chunks the job wants (its demand): one answer can then refill what it rendered.
    const auto wantedEnd = blickOfChunk (s + juce::jlimit (1, GroupRenderJob::inputAheadChunks, demand)) - offset;
    for (int counted = 0; (counted <= 4 || to.startBlick < wantedEnd) && to != groupEnd; ++to)
    {
        if (to.isGap)
            ++counted;
        else if (const auto note = to.getNote(); note != nullptr && ! Note::isDashLyric (note->lyrics) && ! overlaps.isOverlapped (to.index))
            ++counted;
    }

    if (to == groupEnd)
    {
        chunk->final = true;
        chunk->end = s;
    }
    else
    {
        auto clusterEnd = to.endBlick;
        for (const auto& overlapping : group->readNotesInRange (to.startBlick, std::max (to.startBlick + 1, to.endBlick)))
            clusterEnd = std::max (clusterEnd, overlapping.note->getEnd());
        chunk->end = juce::jmax (s + 1, chunkOfBlick (clusterEnd + offset));
        to = NoteSegmentIterator::at (*group, blickOfChunk (chunk->end) - offset);
    }

    if (! assembleInput (*chunk, from, to, overlaps))
    {
        chunk->stale = true;
        ++answersAwaitingLyrics;
    }
    else if (auto& cut = chunk->curvesCut)
    {
        // The job has the notes but not yet all their curves: input is complete only up to
        // where the curves stop.
        cut->endChunk = chunk->end;
        cut->final = chunk->final;
        chunk->end = juce::jmax (s + 1, chunkOfBlick (cut->curvesEnd));
        chunk->final = false;
    }
    return chunk;
}

void GroupManager::continueCurves (RenderJob::InputDataChunk& baseChunk, const CurvesCut& previous, int requestEnd)
{
    auto& chunk = static_cast<Chunk&> (baseChunk);
    NoteOverlapWindow overlaps (*reference.getTarget());
    assembleCurves (chunk, previous.curvesEnd, previous.notesEnd, overlaps);
    if (auto& cut = chunk.curvesCut)
    {
        cut->endChunk = previous.endChunk;
        cut->final = previous.final;
        chunk.end = juce::jmax (requestEnd + 1, chunkOfBlick (cut->curvesEnd));
    }
    else
    {
        chunk.end = previous.endChunk;
        chunk.final = previous.final;
    }
}

bool GroupManager::assembleInput (RenderJob::InputDataChunk& baseChunk, const NoteSegmentIterator& from, const NoteSegmentIterator& to, NoteOverlapWindow& overlaps)
{
    auto& chunk = static_cast<Chunk&> (baseChunk);
    const auto* group = reference.getTarget();
    if (group == nullptr)
        return true;

    const auto axisSnapshot = owner.getTimeAxis();
    const auto& axis = *axisSnapshot;
    const auto offset = reference.blickOffset;
    const auto groupEnd = NoteSegmentIterator::end (*group);

    // Time already covered is clipped off each segment (the part of a note overlapped by an
    // earlier one), counted from the group's start whichever segment the answer begins at: an
    // answer then goes on exactly where the one before it stopped, and a job starting inside the
    // group hands the engine the times a render from the start hands it.
    int64_t w = std::max<int64_t> (0, from.getReachBefore()), firstStart = 0;
    for (auto segment = from; segment != to && segment != groupEnd; ++segment)
    {
        const auto start = std::max (segment.startBlick, w);
        const auto end = std::max (segment.endBlick, w);
        w = std::max (w, end);
        if (end <= start)
            continue;

        auto note = segment.isGap ? nullptr : segment.getNote();
        if (note != nullptr && overlaps.isOverlapped (segment.index))
            note = nullptr; // overlapping notes are never sung

        const auto S = start + offset, E = std::max (end + offset, S);
        if (chunk.notes.empty())
            firstStart = S;
        NoteInput input;
        input.onset = axis.getSecondsFromBlick (S);
        input.duration = axis.getSecondsFromBlick (E) - input.onset;
        if (note != nullptr)
        {
            if (lyricsResult != nullptr)
            {
                // A note the results do not cover yet counts as still being converted.
                if (segment.index >= (int) lyricsResult->notes.size() || lyricsResult->notes[(size_t) segment.index].pending)
                    return false;
                input.phonemes = lyricsResult->notes[(size_t) segment.index].phonemes;
            }
            input.note = std::make_unique<Note> (note->getOriginal());
            input.noteIndex = segment.index;
        }
        chunk.notes.push_back (std::move (input));
    }

    if (! chunk.notes.empty())
        assembleCurves (chunk, firstStart, w, overlaps);
    return true;
}

void GroupManager::assembleCurves (RenderJob::InputDataChunk& baseChunk, int64_t notesStart, int64_t lastEnd, NoteOverlapWindow& overlaps)
{
    auto& chunk = static_cast<Chunk&> (baseChunk);
    // The curves are sampled on one grid for the whole project, whichever note a request begins
    // at, so that a re-render hands the engine the points the first render did.
    const auto stepsBefore = notesStart / curveStepBlicks - (notesStart % curveStepBlicks < 0 ? 1 : 0);
    const auto firstStart = stepsBefore * curveStepBlicks;
    const auto& group = *reference.getTarget();
    const auto offset = reference.blickOffset;

    auto steps = std::max<int64_t> (0, (lastEnd - (firstStart - offset)) / curveStepBlicks);
    const auto axis = owner.getTimeAxis();
    const auto capEnd = axis->getBlickFromSeconds (axis->getSecondsFromBlick (firstStart) + longestCurveSeconds);
    if (const auto capSteps = std::max<int64_t> (1, (capEnd - firstStart) / curveStepBlicks); steps > capSteps)
    {
        steps = capSteps;
        const auto curvesEnd = firstStart + steps * curveStepBlicks;
        chunk.curvesCut = CurvesCut { curvesEnd, axis->getSecondsFromBlick (curvesEnd), lastEnd };
    }
    const auto n = (int) steps;

    pitchCurveBuilder.rangeStart = firstStart;
    pitchCurveBuilder.rangeEnd = chunk.curvesCut.has_value() ? chunk.curvesCut->curvesEnd : std::max (lastEnd + offset, firstStart);
    pitchCurveBuilder.prepare (&overlaps);
    const auto voice = reference.getEffectiveVoice();
    const auto transpose = voice.getTransposeSemitones();

    auto types = group.getAllAutomations();
    const auto* track = reference.getTrack();
    const NoteGroup* mainGroup = track != nullptr && ! reference.isMain ? track->mainRef.getTarget() : nullptr;
    const auto mainOffset = track != nullptr ? track->mainRef.blickOffset : 0;
    if (mainGroup != nullptr)
        for (const auto& type : mainGroup->getAllAutomations())
            if (std::find (types.begin(), types.end(), type) == types.end())
                types.push_back (type);

    for (const auto& type : types)
    {
        GroupRenderJob::ParameterCurve curve;
        curve.type = type;
        curve.startBlick = firstStart;

        if (type == ParameterType { ParameterType::pitchDelta, {} })
        {
            curve.values.resize (n);
            // Sampled on the grid itself: over the whole range the steps would stretch with
            // where the range ends, and an edit far on would move every sample before it.
            chunk.pitchSource = pitchCurveBuilder.snapshot (firstStart, firstStart + (int64_t) n * curveStepBlicks, n, true);
            chunk.pitchCurveIndex = chunk.parameters.size();
            chunk.pitchTranspose = transpose;
        }
        else
        {
            const auto* own = group.getParameter (type);
            const auto* main = mainGroup != nullptr ? mainGroup->getParameter (type) : nullptr;
            const auto offsetValue = globalOffset (voice, type.index);
            const auto& row = rowOfKind (type.index);
            const auto valueAt = [&] (int64_t p) {
                auto v = curveValue (own, p - offset);
                if (main != nullptr)
                {
                    const auto m = curveValue (main, p - mainOffset);
                    v = type.index == ParameterType::voicing ? v * m : v + m;
                }
                if (! std::isnan (offsetValue))
                    v += offsetValue;
                return clampToRow (row, v);
            };
            // Most curves of a group have no points: they hold one value, worked out once.
            if (holdsOneValue (own) && holdsOneValue (main))
            {
                fillWith (curve.values, n, valueAt (firstStart));
            }
            else
            {
                curve.values.ensureStorageAllocated (n);
                for (int i = 0; i < n; ++i)
                    curve.values.add (valueAt (firstStart + (int64_t) i * curveStepBlicks));
            }
        }
        (type.index > ParameterType::toneShift ? chunk.extraParameters : chunk.parameters).add (std::move (curve));
    }
}

//==============================================================================
void GroupManager::invalidateWithMargin (double startSeconds, double endSeconds)
{
    auto rests = searchSkippedRests();
    const auto [from, to] = spanWithMargin (startSeconds, endSeconds, rests);
    invalidate (from, to);
    unchangedSinceDump = false;
}

std::pair<double, double> GroupManager::spanWithMargin (double startSeconds, double endSeconds, SkippedRestSearch& rests) const
{
    const auto end = editReach (std::max (endSeconds, startSeconds), rests, true);
    return { startSeconds - tailSeconds, std::max (end + tailSeconds, startSeconds - tailSeconds) };
}

double GroupManager::editReach (double endSeconds) const
{
    auto rests = searchSkippedRests();
    return editReach (endSeconds, rests, false);
}

double GroupManager::editReach (double endSeconds, SkippedRestSearch& rests, bool notesChanged) const
{
    const auto* group = reference.getTarget();
    if (! editsReachPhraseEnd->load() || group == nullptr || group->getNumNotes() == 0)
        return endSeconds;
    const auto offset = reference.blickOffset;
    auto rest = rests.from (owner.getTimeAxis()->getBlickFromSeconds (endSeconds) - offset);
    // The default pitch glides across a rest from the last note before it up to the onset of the
    // next sung note, and the engine hears that glide's end as it starts afresh before the note:
    // an edit of the notes reaching the rest changes the next phrase too, up to its own end.
    if (rest.has_value() && notesChanged && secondsOf (rest->startBlick + offset) <= endSeconds + sameInstantSeconds)
        rest = rests.from (nextSungOnset (*rest));
    if (rest.has_value())
        return std::max (endSeconds, secondsOf (rest->startBlick + offset) + SilenceSkippingEngineWrapper::restTail);
    return std::max (endSeconds, secondsOf (endBlick) + tailSeconds);
}

int64_t GroupManager::nextSungOnset (NoteSegmentIterator rest) const
{
    // Gaps and the notes silenced by overlaps beside them are one rest to the pitch curve.
    NoteOverlapWindow overlaps (*reference.getTarget());
    const auto end = NoteSegmentIterator::end (*reference.getTarget());
    while (rest != end && ! overlaps.isSung (rest))
        ++rest;
    return rest != end ? rest.startBlick : endBlick - reference.blickOffset;
}

SkippedRestSearch GroupManager::searchSkippedRests() const
{
    const auto* group = reference.getTarget();
    auto overlaps = group != nullptr ? std::make_shared<NoteOverlapWindow> (*group) : nullptr;
    return { group, [this, overlaps] (const NoteSegmentIterator& rest) { return isSkippedRest (rest, *overlaps); } };
}

bool GroupManager::isSkippedRest (const NoteSegmentIterator& segment, NoteOverlapWindow& overlaps) const
{
    if (overlaps.isSung (segment))
        return false;
    // Measured as the entry the engine is handed: without the time earlier notes reach over.
    const auto offset = reference.blickOffset;
    const auto reach = std::max<int64_t> (0, segment.getReachBefore());
    const auto start = std::max (segment.startBlick, reach), end = std::max (segment.endBlick, reach);
    return secondsOf (end + offset) - secondsOf (start + offset) > 2.0 * SilenceSkippingEngineWrapper::restTail;
}

std::pair<int64_t, int64_t> GroupManager::getRunExtent (int noteIndex) const
{
    const auto* group = reference.getTarget();
    const auto count = group != nullptr ? group->getNumNotes() : 0;
    if (count == 0)
        return { 0, 0 };
    noteIndex = juce::jlimit (0, count - 1, noteIndex);

    int64_t runStart = 0, runEnd = std::numeric_limits<int64_t>::lowest();
    for (int i = 0; i < count; ++i)
    {
        const auto note = group->readNote (i);
        if (note == nullptr)
            continue;
        if (i == 0 || note->getOnset() > runEnd)
        {
            if (i > noteIndex)
                break;
            runStart = note->getOnset();
        }
        runEnd = std::max (runEnd, note->getEnd());
    }
    return { runStart, std::max (runStart, runEnd) };
}

void GroupManager::invalidateRun (int noteIndex)
{
    const auto [start, end] = getRunExtent (noteIndex);
    invalidateWithMargin (secondsOf (start + reference.blickOffset), secondsOf (end + reference.blickOffset));
}

void GroupManager::invalidateCurveEdit (const Automation& curve, int64_t first, int64_t last, int64_t offset)
{
    auto a = first + offset;
    int64_t b;
    const auto& points = curve.getPoints();
    if (! points.empty() && points.rbegin()->first >= last)
    {
        b = std::max (last + offset, a);
    }
    else
    {
        // The curve holds its last value onwards: everything up to the group's end changed.
        b = endBlick;
        a = std::min (a, endBlick);
    }
    const auto startSeconds = secondsOf (a);
    invalidate (startSeconds, editReach (std::max (secondsOf (b), startSeconds)));
    unchangedSinceDump = false;
}

void GroupManager::invalidateFrom (int64_t projectBlick)
{
    const auto* group = reference.getTarget();
    const auto local = projectBlick - reference.blickOffset;
    int index = 0;
    if (group != nullptr)
    {
        const auto containing = group->readNotesAt (local);
        if (! containing.empty())
        {
            index = containing.front().index;
        }
        else
        {
            for (int i = 0; i < group->getNumNotes(); ++i)
                if (const auto note = group->readNote (i); note != nullptr && note->getOnset() <= local)
                    index = i;
        }
    }
    const auto runStart = getRunExtent (index).first;
    invalidateWithMargin (secondsOf (runStart + reference.blickOffset), secondsOf (endBlick));
}

void GroupManager::invalidateFromSeconds (double seconds)
{
    invalidateWithMargin (seconds, secondsOf (endBlick));
}

void GroupManager::handleNoteGroupEvent (const ObjectPath& path, const juce::Message& event)
{
    auto* group = reference.getTarget();
    if (group == nullptr)
        return;
    const auto offset = reference.blickOffset;
    const auto spanOf = [] (const Note& note) { return std::pair (note.getOnset(), std::max (note.getOnset(), note.getEnd())); };

    if (path.getNumLevels() == 0)
    {
        if (const auto* change = dynamic_cast<const NoteGroup::EventNotesChanged*> (&event))
            holdNoteEdits (*change);
        return;
    }

    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    if (const auto* modified = dynamic_cast<const Automation::EventDataModified*> (&event); modified != nullptr && path.getNumLevels() == 1)
    {
        const Automation* curve = kind == NoteGroup::parameterKind ? group->getParameter ({ index, {} })
                                  : kind == NoteGroup::vocalModeKind ? group->getVocalModeAt (index)
                                                                     : nullptr;
        if (curve == nullptr)
            return;
        if (modified->hasRange)
            invalidateCurveEdit (*curve, modified->affectedRange.start, modified->affectedRange.end, offset);
        else
            invalidateGroup(); // the whole curve may have changed
        return;
    }

    if (kind != NoteGroup::noteKind || index < 0 || index >= group->getNumNotes())
        return;
    if (const auto* take = dynamic_cast<const RetakeList::EventTakeModified*> (&event);
             take != nullptr && take->isActive && path.getNumLevels() == 2 && path.getKind (-2) == 1)
        holdNoteEdit (spanOf (*group->getNote (index)), false);
}

void GroupManager::handleReferenceEvent (const ObjectPath& path, const juce::Message& event)
{
    if (path.getNumLevels() == 0)
    {
        if (const auto* reposition = dynamic_cast<const NoteGroupReference::EventReposition*> (&event))
        {
            if (reposition->isFinal)
                updateLength (true);
        }
        else if (const auto* voiceChange = dynamic_cast<const NoteGroupReference::EventVoiceChange*> (&event))
        {
            if (voiceChange->isFinal)
                invalidateGroup();
        }
        else if (dynamic_cast<const NoteGroupReference::EventDictionaryChange*> (&event) != nullptr
                 || dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr)
        {
            invalidateGroup();
        }
        return;
    }

    const auto kind = path.getKind (-1);
    if (const auto* modified = dynamic_cast<const Automation::EventDataModified*> (&event);
        modified != nullptr && kind == NoteGroupReference::systemPitchDeltaKind)
    {
        if (modified->hasRange)
            invalidateCurveEdit (reference.systemPitchDelta, modified->affectedRange.start, modified->affectedRange.end, reference.blickOffset);
        else
            invalidateGroup();
    }
    else if (const auto* take = dynamic_cast<const RetakeList::EventTakeModified*> (&event);
             take != nullptr && take->isActive && kind == NoteGroupReference::timbreTakesKind)
    {
        invalidateGroup();
    }
}
} // namespace LRS
