// One expression curve of a note group or group reference: its points, interpolation and
// value at any blick, and the lift/move/commit editing of selected points with merged undo.
// Message thread only; the curve has no lock.
#pragma once

#include "model/NestedObject.h"
#include "model/ParameterType.h"

#include <limits>
#include <map>
#include <memory>
#include <vector>

class VoiceInfo;

class Automation : public NestedObject
{
public:
    using PointMap = std::map<int64_t, float>;
    using PointList = std::vector<std::pair<int64_t, float>>;

    enum Interpolation
    {
        linear = 0,
        cosine = 1,
        cubic = 2
    };

    // The end of the blick range a change reports when values up to the end of time changed
    // (a curve holds its last value beyond its last point).
    static constexpr int64_t endOfTime = std::numeric_limits<int64_t>::max();

    struct BlickRange
    {
        int64_t start = 0;
        int64_t end = 0;
        static BlickRange between (int64_t a, int64_t b) noexcept { return { a, std::max (a, b) }; }
        bool operator== (const BlickRange& o) const noexcept { return start == o.start && end == o.end; }
    };

    struct EventDataModified : juce::Message
    {
        EventDataModified() = default; // the whole curve may have changed
        EventDataModified (BlickRange points, BlickRange affected) : hasRange (true), pointRange (points), affectedRange (affected) {}
        bool hasRange = false;
        BlickRange pointRange, affectedRange;
    };

    struct EventInterpolationMethodChanged : juce::Message
    {
    };

    class ActionAttributeChange;
    class ActionEditingFinalize;

    explicit Automation (ParameterType kind, NestedObject* parentObject = nullptr);
    Automation (const Automation& other);
    Automation& operator= (const Automation& other);
    ~Automation() override = default;

    int getInterpolationMethod() const noexcept { return interpolationMethod; }
    const ParameterType& getType() const noexcept { return type; }
    const PointMap& getPoints() const noexcept { return *points; }
    bool isEditing() const noexcept { return ! pendingOrigins.empty(); }
    // Where the points of the unfinished edit are now.
    const PointMap& getPendingPoints() const noexcept { return pendingPoints; }

    void setInterpolationMethod (int method, bool undoable);
    static juce::String interpolationName (int method);
    static int interpolationFromName (const juce::String& name);

    ParameterTypeInfo getTypeInfo() const;
    // The parameter-kind table's row of this curve's kind (a vocal mode's row without its name).
    const ParameterTypeInfo& getTableRow() const;
    float clampToRange (float x) const;

    float getValueAt (int64_t blick, int method) const;
    float toEffectiveValue (const VoiceInfo& voice, float x) const;
    float fromEffectiveValue (const VoiceInfo& voice, float x) const;
    float getEffectiveValueAt (const VoiceInfo& voice, int64_t blick) const;
    float getEffectiveValueAt (const VoiceInfo& voice, int64_t blick, int method) const;

    PointList getPointsInRange (int64_t from, int64_t to, bool includePending) const;
    PointList getAllPoints (bool includePending) const;

    // Point changes; each posts EventDataModified and, when undoable, records one action.
    int addPoints (const PointList& list, bool undoable);
    bool addPoint (int64_t blick, float value, bool undoable);
    int removePoints (const std::vector<int64_t>& blicks, bool undoable);
    bool removePoint (int64_t blick, bool undoable);
    bool removePointsInRange (int64_t from, int64_t to, bool undoable);
    void removeAll (bool undoable);

    // Lifts the points at the given blicks out of the curve, moves them by a total offset from
    // where they were lifted, and commits them.
    void beginEdit (const std::vector<int64_t>& blicks);
    void updatePendingEdit (int64_t blickOffset, float valueOffset);
    void finishEdit (bool undoable);

    // For readers of files: store without clamping, event or undo. A point already standing at
    // the blick is kept; returns whether the point was stored.
    void loadInterpolationMethod (int method) noexcept { interpolationMethod = method; }
    bool loadPoint (int64_t blick, float value)
    {
        detachPoints();
        return points->emplace (blick, value).second;
    }

    // Thinning of [from, to) (the whole curve when from == to); first and last points stay.
    bool simplify (int64_t from, int64_t to, bool undoable, double timeTolerance, double smoothing);
    bool simplifyByDeviation (int64_t from, int64_t to, bool undoable, double tolerance);

private:
    const PointMap& getEvaluatedPoints() const noexcept { return previewPoints.empty() ? *points : previewPoints; }
    // Gives the curve a map of its own before its points change, while a copy still shares them.
    void detachPoints();
    float interpolate (const PointMap& source, int64_t t, int method) const;
    float getVoiceOffset (const VoiceInfo& voice) const;

    // Reach of a change around a point (one point each side, two for cubic), clipped to the curve.
    int64_t neighbourBefore (const PointMap& map, PointMap::const_iterator p) const;
    int64_t neighbourAfter (const PointMap& map, PointMap::const_iterator p) const;

    std::vector<std::pair<int64_t, float>> rangeForThinning (int64_t from, int64_t to) const;
    bool removeThinnedPoints (const PointList& removed, bool undoable);
    void postDataModified (BlickRange points, BlickRange affected) const;
    void submitPointChange (PointList after, PointList before);

    int interpolationMethod = cubic;
    ParameterType type;
    std::shared_ptr<PointMap> points = std::make_shared<PointMap>(); // shared with copies until either changes
    PointMap pendingPoints, pendingOrigins, previewPoints;
};
