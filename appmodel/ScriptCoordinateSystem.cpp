// The script type "CoordinateSystem": an editor's visible ranges and zoom, conversions between
// pixels and time or value, snapping to its grid, and four setters that scroll and zoom. View
// state only: nothing here is undoable.

#include "appmodel/ScriptViewObjects.h"
#include "scripting/objects/ScriptMethods.h"
#include "editing/viewmodels/CoordinateSystem.h"

namespace
{
using ScriptMethods::Args;
using Factory = ScriptableObjectFactory;

constexpr auto coordinateSystemName = "CoordinateSystem";

// A script array of two numbers in the pair's own order: the pair (0, 4) becomes [0, 4].
juce::var rangeOf (std::pair<double, double> range) { return juce::Array<juce::var> { range.first, range.second }; }

// A method of one finite number on a live coordinate system.
template <typename Act>
juce::var withNumber (Factory& f, const Args& args, const char* name, Act act)
{
    // The name goes into the call object, so it has to be the one the script uses for the method.
    ScriptCall call (f, args, name);
    call.expectCount (1);
    // The pointer and the number are both read before the failure test below, and neither is used
    // when a check has failed. That keeps `act` free of checks of its own.
    auto* coordinates = call.self<CoordinateSystem> (coordinateSystemName);
    const auto number = call.number (0);
    // Both branches of the conditional have to be a juce::var, so the result of `act` is wrapped:
    // a conversion may return a plain double, a setter an empty var.
    return call.hasFailed() ? call.result() : juce::var (act (*coordinates, number));
}

juce::var coordinatesGetTimeViewRange (Factory& f, const Args& a)
{
    return ScriptMethods::ask<CoordinateSystem> (f, a, "getTimeViewRange", coordinateSystemName, [] (CoordinateSystem& c, ScriptCall&) { return rangeOf (c.getTimeViewRange()); });
}
juce::var coordinatesGetValueViewRange (Factory& f, const Args& a)
{
    return ScriptMethods::ask<CoordinateSystem> (f, a, "getValueViewRange", coordinateSystemName, [] (CoordinateSystem& c, ScriptCall&) { return rangeOf (c.getValueViewRange()); });
}
juce::var coordinatesGetTimePxPerUnit (Factory& f, const Args& a)
{
    return ScriptMethods::ask<CoordinateSystem> (f, a, "getTimePxPerUnit", coordinateSystemName, [] (CoordinateSystem& c, ScriptCall&) { return c.getTimePxPerUnit(); });
}
juce::var coordinatesGetValuePxPerUnit (Factory& f, const Args& a)
{
    return ScriptMethods::ask<CoordinateSystem> (f, a, "getValuePxPerUnit", coordinateSystemName, [] (CoordinateSystem& c, ScriptCall&) { return c.getValuePxPerUnit(); });
}
// The four conversions differ in their name and in the member they call; the argument checks are
// those of withNumber().
juce::var coordinatesX2T (Factory& f, const Args& a) { return withNumber (f, a, "x2t", [] (CoordinateSystem& c, double v) { return c.pixelToTime (v); }); }
juce::var coordinatesY2V (Factory& f, const Args& a) { return withNumber (f, a, "y2v", [] (CoordinateSystem& c, double v) { return c.pixelToValue (v); }); }
juce::var coordinatesT2X (Factory& f, const Args& a) { return withNumber (f, a, "t2x", [] (CoordinateSystem& c, double v) { return c.timeToPixel (v); }); }
juce::var coordinatesV2Y (Factory& f, const Args& a) { return withNumber (f, a, "v2y", [] (CoordinateSystem& c, double v) { return c.valueToPixel (v); }); }
// Written out rather than built on withNumber(), because the argument is a blick position and not
// any finite number.
juce::var coordinatesSnap (Factory& f, const Args& a)
{
    ScriptCall call (f, a, "snap");
    call.expectCount (1);
    auto* coordinates = call.self<CoordinateSystem> (coordinateSystemName);
    const auto position = call.blick (0);
    // The cast picks the 64-bit integer form of juce::var, so a position above 2147483647 keeps
    // its value.
    return call.hasFailed() ? call.result() : juce::var ((juce::int64) coordinates->snap (position));
}
juce::var coordinatesSetTimeLeft (Factory& f, const Args& a)
{
    // The comma runs the setter and then yields an empty var. Without it the lambda would return
    // the setter's own result, and withNumber() cannot build a var from void. The other three
    // setters do the same.
    return withNumber (f, a, "setTimeLeft", [] (CoordinateSystem& c, double v) { return c.setTimeLeft (v), juce::var(); });
}
juce::var coordinatesSetTimeRight (Factory& f, const Args& a)
{
    return withNumber (f, a, "setTimeRight", [] (CoordinateSystem& c, double v) { return c.setTimeRight (v), juce::var(); });
}
juce::var coordinatesSetTimeScale (Factory& f, const Args& a)
{
    return withNumber (f, a, "setTimeScale", [] (CoordinateSystem& c, double v) { return c.setTimeScale (v), juce::var(); });
}
juce::var coordinatesSetValueCenter (Factory& f, const Args& a)
{
    return withNumber (f, a, "setValueCenter", [] (CoordinateSystem& c, double v) { return c.setValueCenter (v), juce::var(); });
}
} // namespace

// Tells the caller whether the object was of this type. On false nothing has been added to `o`, so
// the caller can go on to try other types.
bool ScriptViewObjects::setupCoordinateSystem (Factory& factory, PartiallyManagedObject& object, juce::DynamicObject& o)
{
    if (dynamic_cast<CoordinateSystem*> (&object) == nullptr)
        return false;
    factory.setupNestedObject (o, false);
    // Each name registered here is repeated in the handler, which passes it to its ScriptCall.
    // Rename both together.
    factory.addMethod (o, "getTimeViewRange", coordinatesGetTimeViewRange);
    factory.addMethod (o, "getValueViewRange", coordinatesGetValueViewRange);
    factory.addMethod (o, "getTimePxPerUnit", coordinatesGetTimePxPerUnit);
    factory.addMethod (o, "getValuePxPerUnit", coordinatesGetValuePxPerUnit);
    factory.addMethod (o, "x2t", coordinatesX2T);
    factory.addMethod (o, "y2v", coordinatesY2V);
    factory.addMethod (o, "t2x", coordinatesT2X);
    factory.addMethod (o, "v2y", coordinatesV2Y);
    factory.addMethod (o, "snap", coordinatesSnap);
    factory.addMethod (o, "setTimeLeft", coordinatesSetTimeLeft);
    factory.addMethod (o, "setTimeRight", coordinatesSetTimeRight);
    factory.addMethod (o, "setTimeScale", coordinatesSetTimeScale);
    factory.addMethod (o, "setValueCenter", coordinatesSetValueCenter);
    return true;
}
