// The observable view geometry an editor model owns: a CoordinateState in the document tree that
// posts CoordinateSystem::EventUpdate after every change, with zoom limits. Views keep their own
// CoordinateState copies and sync them from the events. Message thread only.
#pragma once

#include "model/NestedObject.h"
#include "editing/viewmodels/CoordinateState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CoordinateSystem : public CoordinateState, public NestedObject
{
public:
    struct EventUpdate : juce::Message
    {
        EventUpdate (const CoordinateState& s, bool snapChanged) : state (s), snappingChanged (snapChanged) {}
        CoordinateState state;
        bool snappingChanged;
    };

    // Wheel and pinch navigation (ui/toolkit/CoordinateSystemController.h).
    class Controller;

    CoordinateSystem (int snapping, int linkFlags, double minTimeScale, double maxTimeScale, double minValueScale,
                      double maxValueScale);
    ~CoordinateSystem() override;

    void setHeight (double h) override;
    void setWidth (double w) override;
    void setTimeLimits (double lo, double hi) override;
    void setValueLimits (double lo, double hi) override;
    void setTimeLeft (double t) override;
    void setTimeRight (double t) override;
    void setTimeScale (double pxPerBlick) override;
    void setValueCenter (double v) override;
    void setValueScale (double pxPerUnit) override;
    void setSnapping (int snapping) override;

    // Layout passes set both sizes quietly and then call notifyUpdate once.
    void setHeight (double h, bool notify);
    void setWidth (double w, bool notify);
    void notifyUpdate();

    void zoomTimeAround (double factor, double anchorTime);
    void zoomTime (double factor);
    void zoomValueAround (double factor, double anchorValue);
    void zoomValue (double factor);

    double getMinTimeScale() const noexcept { return minTimeScale; }
    double getMaxTimeScale() const noexcept { return maxTimeScale; }

    static void getSnappingChoiceNames (juce::StringArray& names);
    static juce::Array<int> getSnappingChoiceValues();

private:
    void post (bool snappingChanged = false);
    // Posts when the visible time or value range differs from before.
    void postIfViewMoved (Range oldTime, Range oldValue);

    double minTimeScale, maxTimeScale, minValueScale, maxValueScale;
};
