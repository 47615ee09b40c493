// The wheel and pinch navigation of a coordinate system, apart from the geometry itself so that
// the models holding a coordinate system need not know the user's navigation settings.
#pragma once

#include "appmodel/NavigationModifiers.h"
#include "editing/viewmodels/CoordinateSystem.h"

#include <functional>

// Turns one wheel or pinch event into scrolling and zooming of a coordinate system, following
// the user's navigation settings. Made on the stack in a view's handler; message thread only.
class CoordinateSystem::Controller
{
public:
    using Action = std::function<void (double direction, const juce::MouseEvent&)>;

    explicit Controller (CoordinateSystem& system,
                         std::function<NavigationModifiers()> readSettings = [] { return NavigationModifiers(); });

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&);
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor);

    Action horizontalScroll;
    Action verticalScroll;
    Action horizontalZoom;

private:
    CoordinateSystem& system;
    std::function<NavigationModifiers()> readSettings;
};
