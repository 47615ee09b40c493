/*
 * Stores, evaluates and edits a parameter curve: a sorted map from blick positions to values, read
 * with linear, cosine or cubic interpolation. Sampling runs from getValueAt into interpolate, and
 * the effective variants then add the voice's own offset. Changes are announced by events, and
 * undoable ones also submit an action, which later looks the curve up through its target and
 * replays the change with undo turned off.
 */
#include "model/Automation.h"

#include "model/AutomationActions.h"
#include "model/CopyOnWrite.h"
#include "model/VoiceInfo.h"

#include <algorithm>
#include <cmath>

Automation::Automation (ParameterType kind, NestedObject* parentObject) : NestedObject (parentObject), type (std::move (kind)) {}

// Pending points are not taken over; only the settled points, the type and the method are.
Automation::Automation (const Automation& other)
    : NestedObject (other), interpolationMethod (other.interpolationMethod), type (other.type), points (other.points)
{
}

// Leaves the base object and the pending points of this curve as they are, and sends no event
// itself.
Automation& Automation::operator= (const Automation& other)
{
    interpolationMethod = other.interpolationMethod;
    type = other.type;
    points = other.points;
    return *this;
}

void Automation::detachPoints()
{
    toChange (points);
}

//==============================================================================
void Automation::setInterpolationMethod (int method, bool undoable)
{
    // Setting the current method again sends no event and leaves no undo step.
    if (method == interpolationMethod)
        return;

    const auto previous = interpolationMethod;
    interpolationMethod = method;

    // An empty map has no first or last point to read, so only the method event is sent then.
    if (! points->empty())
    {
        const auto first = points->begin()->first, last = points->rbegin()->first;
        postDataModified (BlickRange::between (first, last), BlickRange::between (0, last));
    }
    sendEvent (std::make_unique<EventInterpolationMethodChanged>());

    if (undoable)
        submitAction (std::make_unique<ActionAttributeChange> (*this, previous, method));
}

juce::String Automation::interpolationName (int method)
{
    switch (method)
    {
        case linear: return "linear";
        case cosine: return "cosine";
        case cubic: return "cubic";
        default: return {};
    }
}

// Matches exactly, and anything unknown falls back to linear, including the empty string that
// interpolationName gives for an unknown method.
int Automation::interpolationFromName (const juce::String& name)
{
    if (name == "cosine")
        return cosine;
    if (name == "cubic")
        return cubic;
    return linear;
}

const ParameterTypeInfo& Automation::getTableRow() const
{
    const auto& table = ParameterTypeInfo::getTable();
    for (const auto& candidate : table)
        if (candidate.index == type.index)
            return candidate;
    // A type without a row of its own borrows the first one, so callers get a valid reference as
    // long as the table isn't empty.
    return table[0];
}

ParameterTypeInfo Automation::getTypeInfo() const
{
    // Copied because the names are changed below, and the table row itself is shared.
    auto row = getTableRow();
    if (type.index == ParameterType::vocalMode)
    {
        row.displayName = type.name;
        row.typeName = "vocalMode_" + type.name;
    }
    return row;
}

float Automation::clampToRange (float x) const
{
    // The limits come from the table row; only a vocal mode's names differ from it.
    const auto& info = getTableRow();
    if (x < info.minimum)
        return info.minimum;
    if (x > info.maximum)
        return info.maximum;
    return x;
}

//==============================================================================
float Automation::getValueAt (int64_t blick, int method) const
{
    const auto& source = getEvaluatedPoints();
    if (source.empty())
        return getTableRow().defaultValue; // read per sample: no copy of the row's texts

    return interpolate (source, blick, method);
}

float Automation::interpolate (const PointMap& source, int64_t t, int method) const
{
    // Needs at least one point. Outside the points the curve holds its end values. These returns
    // also ensure that t lies strictly between the first and last point below, so p1 is a real
    // point and has one before it.
    if (t <= source.begin()->first)
        return source.begin()->second;
    if (t >= source.rbegin()->first)
        return source.rbegin()->second;

    // A t that falls exactly on a point makes that point p1, which gives m = 1 and so its own
    // value. Map keys are unique, so t1 - t0 can't be zero.
    const auto p1 = source.lower_bound (t);
    const auto p0 = std::prev (p1);
    const auto [t0, y0] = *p0;
    const auto [t1, y1] = *p1;
    const float m = (float) (t - t0) / (float) (t1 - t0);

    if (method == cosine)
    {
        // Eases in and out of each point: m = 0.25 gives u of about 0.146, while m = 0.5 stays at
        // 0.5.
        const auto u = (float) ((1.0 - std::cos (juce::MathConstants<double>::pi * m)) * 0.5);
        return (1.0f - u) * y0 + u * y1;
    }

    // Two points offer no outer neighbours to shape a cubic, so they get a straight line, as does
    // any method not handled here.
    if (method != cubic || source.size() == 2)
        return (1.0f - m) * y0 + m * y1;

    // Cubic Hermite with Catmull-Rom tangents, damped as the segment grows longer.
    using Point = std::pair<int64_t, float>;
    const auto next = std::next (p1);
    // Where there is no outer neighbour, one is made up a single blick away with the end point's
    // value, which keeps the divisors below above zero.
    const auto [tp, yp] = p0 == source.begin() ? Point { t0 - 1, y0 } : Point (*std::prev (p0));
    const auto [tn, yn] = next == source.end() ? Point { t1 + 1, y1 } : Point (*next);

    const auto L = (float) (t1 - t0);
    const float s = (float) (t - t0) / L;
    float m0 = (y1 - yp) / (float) (t1 - tp) * L;
    float m1 = (yn - y0) / (float) (tn - t0) * L;
    // Segments up to 0.25 × 705600000 blicks give q <= 0 and keep full tangents. Above 4.25 times
    // that length m0 and m1 are zero. In between k shrinks them: a length of exactly 705600000
    // gives q = 0.75 and k = 1 / 8.5, about 0.118.
    const float q = L / 705600000.0f - 0.25f;

    float D;
    if (q <= 0.0f)
        D = 0.0f;
    else if (q > 4.0f)
    {
        D = 1.0f;
        m0 = m1 = 0.0f;
    }
    else
    {
        const auto k = (float) (1.0 / (10.0 * (double) q + 1.0));
        D = 1.0f - k;
        m0 = m0 * k;
        m1 = m1 * k;
    }

    const float F = (y1 - y0) / L * D;
    const float s2 = s * s, s3 = s2 * s;
    const float tangent0 = m0 + F, tangent1 = m1 + F;
    // The tangent weights are 0 at s = 0 and s = 1, so whatever the damping does, the curve still
    // meets y0 and y1.
    const double value = (double) (2.0f * s3 - 3.0f * s2 + 1.0f) * y0 + (double) (s3 - 2.0f * s2 + s) * tangent0
                         + (double) (3.0f * s2 - 2.0f * s3) * y1 + (double) (s3 - s2) * tangent1;
    return (float) value;
}

float Automation::getVoiceOffset (const VoiceInfo& voice) const
{
    // NaN marks "no offset": it remains for types not listed and for vocal modes the voice lacks,
    // and a voice field may itself be NaN. All of these end as 0.
    float offset = NAN;
    switch (type.index)
    {
        case ParameterType::loudness: offset = voice.paramLoudness; break;
        case ParameterType::tension: offset = voice.paramTension; break;
        case ParameterType::breathiness: offset = voice.paramBreathiness; break;
        case ParameterType::gender: offset = voice.paramGender; break;
        case ParameterType::toneShift: offset = voice.paramToneShift; break;
        case ParameterType::vocalMode:
        {
            const auto it = voice.vocalModeParams.find (type.name);
            if (it != voice.vocalModeParams.end())
                offset = it->second;
            break;
        }
        default: break;
    }
    return std::isnan (offset) ? 0.0f : offset;
}

// These two undo each other up to float rounding. Neither clamps, so a result may lie outside the
// type's range.
float Automation::toEffectiveValue (const VoiceInfo& voice, float x) const { return x + getVoiceOffset (voice); }
float Automation::fromEffectiveValue (const VoiceInfo& voice, float x) const { return x - getVoiceOffset (voice); }

float Automation::getEffectiveValueAt (const VoiceInfo& voice, int64_t blick) const
{
    return getEffectiveValueAt (voice, blick, interpolationMethod);
}

float Automation::getEffectiveValueAt (const VoiceInfo& voice, int64_t blick, int method) const
{
    return toEffectiveValue (voice, getValueAt (blick, method));
}

//==============================================================================
Automation::PointList Automation::getPointsInRange (int64_t from, int64_t to, bool includePending) const
{
    // Both ends are included, and a reversed range gives an empty list.
    PointList result;
    if (from > to)
        return result;

    for (auto it = points->lower_bound (from); it != points->end() && it->first <= to; ++it)
        result.push_back (*it);

    if (includePending && ! pendingPoints.empty())
    {
        for (auto it = pendingPoints.lower_bound (from); it != pendingPoints.end() && it->first <= to; ++it)
            result.push_back (*it);
        // A pending point may share its blick with a settled one. Both are kept, and the stable
        // sort leaves the settled one first.
        std::stable_sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    }
    return result;
}

Automation::PointList Automation::getAllPoints (bool includePending) const
{
    return getPointsInRange (std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), includePending);
}

//==============================================================================
int64_t Automation::neighbourBefore (const PointMap& map, PointMap::const_iterator p) const
{
    // The iterator must point at an element. A moved point affects the curve back to its
    // neighbour, or one point further for cubic, whose tangents use outer points. With points at
    // 0, 10, 20 and 30, the answer for 30 is 20, or 10 for cubic.
    if (p == map.begin())
        return p->first;
    auto before = std::prev (p);
    if (interpolationMethod == cubic && before != map.begin())
        --before;
    return before->first;
}

int64_t Automation::neighbourAfter (const PointMap& map, PointMap::const_iterator p) const
{
    // Mirrors neighbourBefore: the last point answers with itself, and cubic looks one point
    // further if there is one.
    auto after = std::next (p);
    if (after == map.end())
        return p->first;
    if (interpolationMethod == cubic && std::next (after) != map.end())
        ++after;
    return after->first;
}

void Automation::postDataModified (BlickRange pointRange, BlickRange affectedRange) const
{
    sendEvent (std::make_unique<EventDataModified> (pointRange, affectedRange));
}

// The new points come first and the old ones second, here and in the action.
void Automation::submitPointChange (PointList after, PointList before)
{
    submitAction (std::make_unique<ActionEditingFinalize> (*this, after, before));
}

//==============================================================================
bool Automation::ActionAttributeChange::apply (int method) const
{
    auto* curve = resolveTarget<Automation>();
    if (curve == nullptr)
        return false;
    // Passing false keeps undo and redo from submitting a further action.
    curve->setInterpolationMethod (method, false);
    return true;
}

Automation::ActionEditingFinalize::ActionEditingFinalize (const Automation& curve, const PointList& after, const PointList& before)
    : ActionBase (curve)
{
    // The lists become maps, so if a blick is repeated its first value is kept.
    afterPoints.insert (after.begin(), after.end());
    beforePoints.insert (before.begin(), before.end());
}

Automation::ActionEditingFinalize::ActionEditingFinalize (const ActionEditingFinalize& first, PointMap after, PointMap before)
    : ActionBase (first.target), afterPoints (std::move (after)), beforePoints (std::move (before))
{
    // JUCE's undo manager merges actions after performing them, so the merged one has no first
    // perform left to do.
    pendingInitialPerform = false;
}

bool Automation::ActionEditingFinalize::exchange (const PointMap& toRemove, const PointMap& toAdd) const
{
    auto* curve = resolveTarget<Automation>();
    if (curve == nullptr)
        return false;

    std::vector<int64_t> blicks;
    for (const auto& point : toRemove)
        blicks.push_back (point.first);
    // Removal has to come first: a blick present in both maps would otherwise lose the value just
    // added.
    curve->removePoints (blicks, false);
    curve->addPoints (PointList (toAdd.begin(), toAdd.end()), false);
    return true;
}

juce::UndoableAction* Automation::ActionEditingFinalize::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* second = dynamic_cast<ActionEditingFinalize*> (nextAction);
    // Returning null keeps the two actions as separate entries. That happens for another kind of
    // action, another curve, or a curve that can no longer be found.
    if (second == nullptr || second->target != target || resolveTarget<Automation>() == nullptr)
        return nullptr;

    auto after = afterPoints;
    auto before = beforePoints;
    // Points the first action added and the second removed were only a middle state, so they drop
    // out; others the second removed existed before both. Moving a point from 10 to 20 and then
    // from 20 to 30 erases 20 from after, leaving before = {10} and after = {30}.
    for (const auto& [blick, value] : second->beforePoints)
    {
        if (after.count (blick) != 0)
            after.erase (blick);
        else
            before[blick] = value;
    }
    // Runs after the erasing above, so where both actions set the same blick the later value
    // stands.
    for (const auto& [blick, value] : second->afterPoints)
        after[blick] = value;

    return new ActionEditingFinalize (*this, std::move (after), std::move (before));
}
