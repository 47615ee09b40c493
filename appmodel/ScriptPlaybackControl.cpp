// The script type "PlaybackControl": the transport of the application, read and driven.

#include "appmodel/ScriptViewObjects.h"
#include "render/scheduling/PlaybackModel.h"
#include "scripting/objects/ScriptCall.h"

namespace
{
using Args = juce::var::NativeFunctionArgs;
using Factory = ScriptableObjectFactory;

template <typename Act>
juce::var transport (Factory& f, const Args& args, const char* name, int count, Act act)
{
    // The frame shared by the transport methods: count and object are checked first, and `act`
    // runs only when both hold.
    ScriptCall call (f, args, name);
    call.expectCount (count);
    auto* playback = call.self<PlaybackModel> ("PlaybackControl");
    if (call.hasFailed())
        return call.result();
    // Checked again after `act`, which may read arguments itself: seek and loop convert their
    // seconds in there, and a failure then has to replace the result.
    const auto result = act (*playback, call);
    return call.hasFailed() ? call.result() : result;
}

juce::var getPlayhead (Factory& f, const Args& a)
{
    return transport (f, a, "getPlayhead", 0, [] (PlaybackModel& p, ScriptCall&) { return juce::var (p.getPlayhead()); });
}

juce::var getStatus (Factory& f, const Args& a)
{
    return transport (f, a, "getStatus", 0,
                      [] (PlaybackModel& p, ScriptCall&)
                      {
                          // Every status other than playing and looping reads as "stopped" to the
                          // script.
                          const auto status = p.getStatus();
                          return juce::var (status == PlaybackModel::playing ? "playing" : status == PlaybackModel::looping ? "looping" : "stopped");
                      });
}

juce::var seek (Factory& f, const Args& a)
{
    return transport (f, a, "seek", 1,
                      [] (PlaybackModel& p, ScriptCall& c)
                      {
                          const double seconds = c.seconds (0);
                          // Leaves before the transport is touched, so a bad argument does not
                          // move the playhead.
                          if (c.hasFailed())
                              return juce::var();
                          p.seek (true, true, seconds > 0.0 ? seconds : 0.0); // NaN seeks to 0 too
                          return juce::var();
                      });
}

juce::var play (Factory& f, const Args& a)
{
    // The comma turns the call into an empty var, the result type that transport() expects from
    // `act`; pause and stop do the same.
    return transport (f, a, "play", 0, [] (PlaybackModel& p, ScriptCall&) { return p.play (false, true), juce::var(); });
}

juce::var pause (Factory& f, const Args& a)
{
    return transport (f, a, "pause", 0, [] (PlaybackModel& p, ScriptCall&) { return p.pause(), juce::var(); });
}

juce::var stop (Factory& f, const Args& a)
{
    return transport (f, a, "stop", 0, [] (PlaybackModel& p, ScriptCall&) { return p.stop(), juce::var(); });
}

juce::var loop (Factory& f, const Args& a)
{
    return transport (f, a, "loop", 2,
                      [] (PlaybackModel& p, ScriptCall& c)
                      {
                          // Both ends are read before the test, so a bad end leaves the looping
                          // state as it was.
                          const double start = c.seconds (0), end = c.seconds (1);
                          if (c.hasFailed())
                              return juce::var();
                          p.setLooping (true, true);
                          // An end before the start is raised to the start: loop (8, 3) sets the
                          // range 8 to 8.
                          p.setLoopRange (true, start, juce::jmax (end, start));
                          // Playing comes last, so that it starts with the looping and the range
                          // already set.
                          p.play (false, true);
                          return juce::var();
                      });
}
} // namespace

// Makes no type check of its own: setup() has found the object to be a PlaybackModel and prepared
// `o` before it calls this.
void ScriptViewObjects::setupPlaybackControl (Factory& f, juce::DynamicObject& o)
{
    f.addMethod (o, "getPlayhead", getPlayhead);
    f.addMethod (o, "getStatus", getStatus);
    f.addMethod (o, "seek", seek);
    f.addMethod (o, "play", play);
    f.addMethod (o, "pause", pause);
    f.addMethod (o, "stop", stop);
    f.addMethod (o, "loop", loop);
}
