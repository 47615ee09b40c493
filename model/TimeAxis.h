// The tempo map and meter map of a project: converts blicks to seconds, quarters and measures
// and back. Marks change only through the operations below, which keep the cached columns
// current, post events and record undo. Message thread only; other threads use a copy.
#pragma once

#include "model/Blicks.h"
#include "model/NestedObject.h"

#include <cstdint>
#include <utility>
#include <vector>

struct TempoMark
{
    int64_t position = 0;
    double bpm = 120.0;
    double positionSeconds = 0.0; // cache owned by the time axis

    // A tempo that can convert time: positive and finite.
    bool isValid() const noexcept;
};

struct MeasureMark
{
    int32_t position = 0; // measure number, counted from 0
    int32_t numerator = 4;
    int32_t denominator = 4;
    int64_t positionBlick = 0; // cache owned by the time axis

    // Beyond these bounds the blick positions of measures would overflow 64 bits; no real score
    // comes near them, so marks outside are refused like a zero denominator.
    static constexpr int32_t maximumMeasure = 1 << 20;
    static constexpr int32_t maximumMeterValue = 1024;

    bool isValid() const noexcept
    {
        return position >= -maximumMeasure && position <= maximumMeasure
            && numerator >= 1 && numerator <= maximumMeterValue
            && denominator >= 1 && denominator <= maximumMeterValue;
    }
};

class TimeAxis : public NestedObject
{
public:
    enum ChangeKind
    {
        markAdded = 0,
        markEdited = 1,
        markRemoved = 2
    };

    struct EventTempoUpdate : juce::Message
    {
        EventTempoUpdate (int64_t p, int32_t k, int32_t o, int32_t n) : position (p), changeKind (k), oldIndex (o), newIndex (n) {}
        int64_t position;
        int32_t changeKind, oldIndex, newIndex;
    };

    struct EventMeasureMarkUpdate : juce::Message
    {
        EventMeasureMarkUpdate (int32_t m, int32_t k, int32_t o, int32_t n) : measure (m), changeKind (k), oldIndex (o), newIndex (n) {}
        int32_t measure, changeKind, oldIndex, newIndex;
    };

    class ActionAddRemoveTempoMark;
    class ActionAddRemoveMeasureMark;
    class ActionEditTempoMark;
    class ActionEditMeasureMark;

    TimeAxis() = default;
    explicit TimeAxis (NestedObject* parentObject) : NestedObject (parentObject) {}
    TimeAxis (const TimeAxis& other);
    TimeAxis& operator= (const TimeAxis& other);
    ~TimeAxis() override = default;

    // Marks with a tempo that is not positive and finite, or with a numerator or denominator
    // below 1, are refused: adding returns -1, editing returns false, and nothing changes.
    int addTempoMark (bool undoable, TempoMark mark);
    bool editTempoMark (bool undoable, TempoMark mark);
    bool removeTempoMark (int64_t position, bool undoable);
    int addMeasureMark (bool undoable, MeasureMark mark);
    bool editMeasureMark (bool undoable, MeasureMark mark);
    bool removeMeasureMark (int32_t measure, bool undoable);

    // Replace every mark by one at the start; false (and no change) for a refused value.
    bool resetTempo (bool undoable, double bpm);
    bool resetTimeSignature (int32_t numerator, int32_t denominator, bool undoable);

    // For readers of files: store a mark at its sorted place without event or undo; false for a
    // refused value or an occupied position. Call updateTempoTimes and updateMeasurePositions
    // (in that order) when every mark is in.
    bool loadTempoMark (TempoMark mark);
    bool loadMeasureMark (MeasureMark mark);
    void updateTempoTimes();
    void updateMeasurePositions();
    // Marks the two caches were recomputed over, by every time axis: lets tests bound the work of
    // building a map without timing it. Any thread.
    static uint64_t getCacheWork() noexcept;

    const std::vector<TempoMark>& getTempoMarks() const noexcept { return tempoMarks; }
    const std::vector<MeasureMark>& getMeasureMarks() const noexcept { return measureMarks; }

    double getSecondsFromBlick (int64_t blick) const;
    int64_t getBlickFromSeconds (double seconds) const;
    std::pair<double, double> getSecondsSpan (int64_t from, int64_t to) const;
    std::pair<int64_t, int64_t> getBlickSpan (double from, double to) const;
    double getSecondsFromQuarters (double quarters) const;
    double getQuartersFromSeconds (double seconds) const;

    const TempoMark* getTempoMarkAt (int64_t blick) const;
    int32_t getMeasureAt (int64_t blick) const;
    const MeasureMark* getMeasureMarkAt (int32_t measure) const;
    const MeasureMark* findMeasureMark (int32_t measure) const;
    int64_t getBlickFromMeasure (int32_t measure) const;

private:
    int findTempoIndex (int64_t position) const;
    int findMeasureIndex (int32_t measure) const;

    std::vector<MeasureMark> measureMarks;
    std::vector<TempoMark> tempoMarks;
};
