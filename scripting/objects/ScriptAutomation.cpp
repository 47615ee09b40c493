// The script type "Automation": one parameter curve, sampled, listed, edited point by point and
// thinned. Every change that reaches a curve of the project is one undoable action.

#include "model/Automation.h"
#include "scripting/objects/ScriptMethods.h"

namespace
{
using namespace ScriptMethods;
using Factory = ScriptableObjectFactory;

// Shared by the methods that need nothing but the curve itself. The answer also receives the call,
// which clone uses to wrap its new object.
template <typename Answer>
juce::var askCurve (Factory& f, const Args& a, const char* name, Answer answer)
{
    return ask<Automation> (f, a, name, "Automation", answer);
}

// Each point becomes a pair of time and value, so the points (0, 1.5) and (100, 2) give [[0, 1.5],
// [100, 2]]. The casts pick the constructors of juce::var, which has none for float.
juce::var pointsOf (const Automation::PointList& points)
{
    juce::Array<juce::var> list;
    for (const auto& [time, value] : points)
        list.add (juce::Array<juce::var> { (juce::int64) time, (double) value });
    return list;
}

// get and getLinear: one time or an array of them, sampled in the order given.
juce::var sample (Factory& f, const Args& args, const char* name, bool linear)
{
    ScriptCall call (f, args, name);
    call.expectCount (1);
    // The curve may be used only after the hasFailed() test below, which covers both the argument
    // count and the object.
    auto* curve = call.self<Automation> ("Automation");
    if (call.hasFailed())
        return call.result();
    // getLinear overrides the curve's own interpolation for this call only; the curve keeps its
    // setting.
    const int method = linear ? (int) Automation::linear : curve->getInterpolationMethod();
    const auto at = [&] (int64_t time) { return juce::var ((double) curve->getValueAt (time, method)); };
    // Null when the argument is not an array, which leads to the single time further down.
    if (auto* times = call[0].getArray())
    {
        juce::Array<juce::var> values;
        for (const auto& time : *times)
        {
            // One unusable time fails the whole call and the values sampled so far are dropped. An
            // empty array gives an empty array.
            const auto blick = ScriptNumbers::toBlick (time);
            if (! blick.has_value())
                return call.fail ("argument 0 holds a time outside the blick range.");
            values.add (at (*blick));
        }
        return values;
    }
    const auto time = call.blick (0);
    // A failed conversion must not reach the curve, so the failure is asked for before the time is
    // used.
    return call.hasFailed() ? call.result() : at (time);
}

juce::var automationClone (Factory& f, const Args& a)
{
    return askCurve (f, a, "clone", [] (Automation& c, ScriptCall& call) { return call.wrap (new Automation (c)); });
}
juce::var automationGetType (Factory& f, const Args& a)
{
    return askCurve (f, a, "getType", [] (Automation& c, ScriptCall&) { return c.getTypeInfo().typeName; });
}
juce::var automationGetDefinition (Factory& f, const Args& a)
{
    return askCurve (f, a, "getDefinition",
                     [] (Automation& c, ScriptCall&)
                     {
                         const auto info = c.getTypeInfo();
                         // The var returned below takes a reference to this counted object, which
                         // keeps it alive for the script.
                         auto* definition = new juce::DynamicObject();
                         definition->setProperty ("displayName", info.displayName);
                         definition->setProperty ("typeName", info.typeName);
                         // A pair with the minimum first, then the maximum.
                         definition->setProperty ("range", juce::Array<juce::var> { (double) info.minimum, (double) info.maximum });
                         definition->setProperty ("defaultValue", (double) info.defaultValue);
                         return juce::var (definition);
                     });
}
juce::var automationGetInterpolationMethod (Factory& f, const Args& a)
{
    return askCurve (f, a, "getInterpolationMethod", [] (Automation& c, ScriptCall&) { return Automation::interpolationName (c.getInterpolationMethod()); });
}
juce::var automationGet (Factory& f, const Args& a) { return sample (f, a, "get", false); }
juce::var automationGetLinear (Factory& f, const Args& a) { return sample (f, a, "getLinear", true); }

juce::var automationGetPoints (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "getPoints");
    call.expectCount (2);
    auto* curve = call.self<Automation> ("Automation");
    if (call.hasFailed())
        return call.result();
    const auto begin = call.blick (0);
    const auto end = call.blick (1);
    // One test serves both conversions, because a failure stays recorded in the call.
    if (call.hasFailed())
        return call.result();
    // An end before the begin is raised to it, not swapped: 100 and 40 ask for 100 to 100.
    return pointsOf (curve->getPointsInRange (begin, std::max (begin, end), true));
}
juce::var automationGetAllPoints (Factory& f, const Args& a)
{
    return askCurve (f, a, "getAllPoints", [] (Automation& c, ScriptCall&) { return pointsOf (c.getAllPoints (true)); });
}

juce::var automationSimplify (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "simplify");
    call.expectCount (2, 3);
    auto* curve = call.self<Automation> ("Automation");
    if (call.hasFailed())
        return call.result();
    const auto begin = call.blick (0);
    // A reversed range shrinks to its begin, as in getPoints. Computing it before the failure test
    // does no harm, since nothing reaches the curve until that test has passed.
    const auto end = std::max (begin, call.blick (1));
    // The threshold is the optional third argument; without it 0.002 applies. The last value
    // passed to simplify() below is fixed and out of the script's reach.
    const double threshold = call.count() > 2 ? call.number (2) : 0.002;
    if (call.hasFailed())
        return call.result();
    return curve->simplify (begin, end, true, threshold, 0.05);
}

juce::var automationAdd (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "add");
    call.expectCount (2);
    auto* curve = call.self<Automation> ("Automation");
    if (call.hasFailed())
        return call.result();
    const auto time = call.blick (0);
    const auto value = call.floatNumber (1);
    // Both arguments are converted before the curve is touched, so a bad value cannot leave a
    // half-made change. The script receives what addPoint() returns.
    return call.hasFailed() ? call.result() : juce::var (curve->addPoint (time, value, true));
}

juce::var automationRemove (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "remove");
    call.expectCount (1, 2);
    auto* curve = call.self<Automation> ("Automation");
    if (call.hasFailed())
        return call.result();
    const auto begin = call.blick (0);
    // With one argument there is no second to read; asking for it could fail the call, so the
    // begin stands in.
    const auto end = call.count() == 1 ? begin : call.blick (1);
    if (call.hasFailed())
        return call.result();
    // The argument count chooses the operation: remove(100) takes the single point at 100, while
    // remove(100, 200) takes a range. A reversed range again shrinks to its begin.
    if (call.count() == 1)
        return curve->removePoint (begin, true);
    return curve->removePointsInRange (begin, std::max (begin, end), true);
}

juce::var automationRemoveAll (Factory& f, const Args& a)
{
    // The comma drops whatever removeAll() returns, so the script receives an empty value.
    return askCurve (f, a, "removeAll", [] (Automation& c, ScriptCall&) { return c.removeAll (true), juce::var(); });
}
} // namespace

// Each name here repeats the one its function passes to ScriptCall or askCurve, so a renamed
// method has to change in both places.
void ScriptableObjectFactory::setupAutomation (juce::DynamicObject& o)
{
    addMethod (o, "clone", automationClone);
    addMethod (o, "getType", automationGetType);
    addMethod (o, "getDefinition", automationGetDefinition);
    addMethod (o, "getInterpolationMethod", automationGetInterpolationMethod);
    addMethod (o, "get", automationGet);
    addMethod (o, "getLinear", automationGetLinear);
    addMethod (o, "getPoints", automationGetPoints);
    addMethod (o, "getAllPoints", automationGetAllPoints);
    addMethod (o, "simplify", automationSimplify);
    addMethod (o, "add", automationAdd);
    addMethod (o, "remove", automationRemove);
    addMethod (o, "removeAll", automationRemoveAll);
}
