// The script type "TimeAxis": conversions between blicks, seconds and measures, and the tempo
// and measure marks, read as snapshots and changed through the time axis's undoable operations.

#include "model/TimeAxis.h"
#include "scripting/objects/ScriptMethods.h"

namespace
{
using namespace ScriptMethods;
using Factory = ScriptableObjectFactory;

// Copies the mark into a plain script object without a native pointer. A script that alters its
// fields changes the copy alone and has to call addTempoMark to change the axis.
juce::var tempoMarkObject (const TempoMark* mark)
{
    if (mark == nullptr)
        return juce::var::undefined(); // every tempo mark was removed
    auto* object = new juce::DynamicObject();
    object->setProperty ("position", (juce::int64) mark->position);
    object->setProperty ("positionSeconds", mark->positionSeconds);
    object->setProperty ("bpm", mark->bpm);
    // The raw pointer converts to a var, whose reference count owns the object from here on.
    return object;
}

// Here `position` is a measure number and `positionBlick` the place in blicks, whereas a tempo
// mark's `position` is itself in blicks.
juce::var measureMarkObject (const MeasureMark* mark)
{
    if (mark == nullptr)
        return juce::var::undefined(); // every measure mark was removed
    auto* object = new juce::DynamicObject();
    object->setProperty ("position", mark->position);
    object->setProperty ("positionBlick", (juce::int64) mark->positionBlick);
    object->setProperty ("numerator", mark->numerator);
    object->setProperty ("denominator", mark->denominator);
    return object;
}

// A method of one argument on a live time axis; `answer` converts the argument (a failed
// conversion only reads the axis) and the call's failure, if any, is the result.
template <typename Answer>
juce::var withArgument (Factory& f, const Args& args, const char* name, Answer answer)
{
    ScriptCall call (f, args, name);
    call.expectCount (1);
    auto* axis = call.self<TimeAxis> ("TimeAxis");
    if (call.hasFailed())
        return call.result();
    // The answer runs before it is known whether its argument converts, since the conversion takes
    // place inside it; a value computed after a failed conversion is dropped on the next line. An
    // answer that changes the axis must therefore test hasFailed itself before the change, as the
    // two remove methods do.
    const auto result = juce::var (answer (*axis, call));
    return call.hasFailed() ? call.result() : result;
}

juce::var axisClone (Factory& f, const Args& a)
{
    // Allocated with new because the script object goes on pointing to the copy after this lambda
    // has returned.
    return ask<TimeAxis> (f, a, "clone", "TimeAxis", [] (TimeAxis& t, ScriptCall& c) { return c.wrap (new TimeAxis (t)); });
}
juce::var axisGetMeasureAt (Factory& f, const Args& a)
{
    return withArgument (f, a, "getMeasureAt", [] (TimeAxis& t, ScriptCall& c) { return t.getMeasureAt (c.blick (0)); });
}
juce::var axisGetMeasureMarkAt (Factory& f, const Args& a)
{
    return withArgument (f, a, "getMeasureMarkAt", [] (TimeAxis& t, ScriptCall& c) { return measureMarkObject (t.getMeasureMarkAt (c.int32 (0))); });
}
juce::var axisGetMeasureMarkAtBlick (Factory& f, const Args& a)
{
    // Measure marks are looked up by measure number, so the blick is first turned into the measure
    // that holds it. A failed conversion is caught afterwards by withArgument.
    return withArgument (f, a, "getMeasureMarkAtBlick",
                         [] (TimeAxis& t, ScriptCall& c) { return measureMarkObject (t.getMeasureMarkAt (t.getMeasureAt (c.blick (0)))); });
}
juce::var axisGetTempoMarkAt (Factory& f, const Args& a)
{
    return withArgument (f, a, "getTempoMarkAt", [] (TimeAxis& t, ScriptCall& c) { return tempoMarkObject (t.getTempoMarkAt (c.blick (0))); });
}
juce::var axisGetSecondsFromBlick (Factory& f, const Args& a)
{
    return withArgument (f, a, "getSecondsFromBlick", [] (TimeAxis& t, ScriptCall& c) { return t.getSecondsFromBlick (c.blick (0)); });
}
juce::var axisGetBlickFromSeconds (Factory& f, const Args& a)
{
    return withArgument (f, a, "getBlickFromSeconds",
                         [] (TimeAxis& t, ScriptCall& c)
                         {
                             // Read on its own so that a refused number stops here and is not
                             // turned into blicks; the empty var returned then is discarded in
                             // favour of the call's failure.
                             const auto seconds = c.number (0);
                             if (c.hasFailed())
                                 return juce::var();
                             const auto blicks = t.getBlickFromSeconds (seconds);
                             // Beyond 2^53, which is 9007199254740992, a double no longer holds
                             // every whole number, so a script could receive a rounded position.
                             // toBlick has the same limits, so a result that passes here is also
                             // accepted when the script hands it back.
                             if (blicks < -ScriptNumbers::blickLimit || blicks > ScriptNumbers::blickLimit)
                                 return c.fail ("the result lies outside the blick range; give a smaller value.");
                             // The lambda states no return type, so its returns must agree; the
                             // explicit var matches the ones above.
                             return juce::var ((juce::int64) blicks);
                         });
}
juce::var axisGetAllMeasureMarks (Factory& f, const Args& a)
{
    return ask<TimeAxis> (f, a, "getAllMeasureMarks", "TimeAxis",
                          [] (TimeAxis& t, ScriptCall&)
                          {
                              // An axis without marks gives an empty array, not undefined as the
                              // single-mark getters do.
                              juce::Array<juce::var> marks;
                              // The address of the loop element is enough, because
                              // measureMarkObject copies the fields and keeps no pointer to the
                              // mark.
                              for (const auto& mark : t.getMeasureMarks())
                                  marks.add (measureMarkObject (&mark));
                              return marks;
                          });
}
juce::var axisGetAllTempoMarks (Factory& f, const Args& a)
{
    return ask<TimeAxis> (f, a, "getAllTempoMarks", "TimeAxis",
                          [] (TimeAxis& t, ScriptCall&)
                          {
                              // The snapshots follow the order of getTempoMarks and stay as they
                              // are when the axis changes later.
                              juce::Array<juce::var> marks;
                              for (const auto& mark : t.getTempoMarks())
                                  marks.add (tempoMarkObject (&mark));
                              return marks;
                          });
}

// A new position gets a new mark; an existing one has its tempo changed. A tempo that cannot
// convert time is refused rather than stored.
juce::var axisAddTempoMark (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "addTempoMark");
    call.expectCount (2);
    auto* axis = call.self<TimeAxis> ("TimeAxis");
    if (call.hasFailed())
        return call.result();
    // Both arguments are gathered in a local mark and checked before the axis is touched, so a
    // failed call changes nothing.
    TempoMark mark;
    mark.position = call.blick (0);
    mark.bpm = call.number (1);
    if (call.hasFailed())
        return call.result();
    // Has to come before both branches below, since the same mark is used for adding and for
    // editing.
    if (! mark.isValid())
        return call.fail ("the tempo must be a positive number.");
    // A negative answer means nothing was added. Setting 120 and then 90 at one blick therefore
    // leaves a single mark with 90: the second call is turned away here and goes on to the edit.
    if (axis->addTempoMark (true, mark) < 0) // the position holds a mark already
        axis->editTempoMark (true, mark);
    return {};
}

// The same for measure marks; a signature whose measures have no length (a denominator of 0)
// is refused.
juce::var axisAddMeasureMark (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "addMeasureMark");
    call.expectCount (3);
    auto* axis = call.self<TimeAxis> ("TimeAxis");
    if (call.hasFailed())
        return call.result();
    MeasureMark mark;
    // The measure number is stored as given. The index base is not subtracted, unlike for tracks
    // and groups.
    mark.position = call.int32 (0);
    mark.numerator = call.int32 (1);
    mark.denominator = call.int32 (2);
    if (call.hasFailed())
        return call.result();
    // Numerator and denominator are limited first, from 1 to maximumMeterValue inclusive, so a bad
    // signature gets its own message. A mark that still fails isValid is then reported as a
    // measure out of range.
    if (mark.numerator < 1 || mark.numerator > MeasureMark::maximumMeterValue || mark.denominator < 1 || mark.denominator > MeasureMark::maximumMeterValue)
        return call.fail ("invalid time signature.");
    if (! mark.isValid())
        return call.fail ("the measure is out of range.");
    // Works as for tempo marks: 4/4 followed by 3/4 on the same measure ends as one mark of 3/4.
    if (axis->addMeasureMark (true, mark) < 0) // the measure holds a mark already
        axis->editMeasureMark (true, mark);
    return {};
}

juce::var axisRemoveTempoMark (Factory& f, const Args& a)
{
    return withArgument (f, a, "removeTempoMark", [] (TimeAxis& t, ScriptCall& c)
                         {
                             // The position is read first and the removal stands behind &&,
                             // because withArgument calls this even when the argument is refused;
                             // without the test a failed call could still remove a mark. Otherwise
                             // the script receives removeTempoMark's own answer.
                             const auto position = c.blick (0);
                             return ! c.hasFailed() && t.removeTempoMark (position, true);
                         });
}
juce::var axisRemoveMeasureMark (Factory& f, const Args& a)
{
    return withArgument (f, a, "removeMeasureMark", [] (TimeAxis& t, ScriptCall& c)
                         {
                             // Guarded like the tempo mark's removal, but the argument is a
                             // measure number in 32 bits, not a blick.
                             const auto measure = c.int32 (0);
                             return ! c.hasFailed() && t.removeMeasureMark (measure, true);
                         });
}
} // namespace

// Fills the method set shared by the time axes of one factory. The functions find their axis
// through the call, so a cloned axis and a project's own axis work with the same entries.
void ScriptableObjectFactory::setupTimeAxis (juce::DynamicObject& o)
{
    addMethod (o, "clone", axisClone);
    addMethod (o, "getMeasureAt", axisGetMeasureAt);
    addMethod (o, "getMeasureMarkAt", axisGetMeasureMarkAt);
    addMethod (o, "getMeasureMarkAtBlick", axisGetMeasureMarkAtBlick);
    addMethod (o, "getTempoMarkAt", axisGetTempoMarkAt);
    addMethod (o, "getSecondsFromBlick", axisGetSecondsFromBlick);
    addMethod (o, "getBlickFromSeconds", axisGetBlickFromSeconds);
    addMethod (o, "getAllMeasureMarks", axisGetAllMeasureMarks);
    addMethod (o, "getAllTempoMarks", axisGetAllTempoMarks);
    addMethod (o, "addTempoMark", axisAddTempoMark);
    addMethod (o, "removeTempoMark", axisRemoveTempoMark);
    addMethod (o, "addMeasureMark", axisAddMeasureMark);
    addMethod (o, "removeMeasureMark", axisRemoveMeasureMark);
}
