// The global host object "QL": access to the application, object creation, unit conversions,
// the clipboard, translations and timers. The dialog functions are in ScriptHostDialogs.cpp.

#include "model/Automation.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/TimeAxis.h"
#include "model/Track.h"
#include "model/TrackMixer.h"
#include "model/VoiceInfo.h"
#include "scripting/objects/ScriptCall.h"
#include "scripting/objects/ScriptMethods.h"
#include "scripting/objects/ScriptingHost.h"

#include <cmath>

namespace
{
using Args = juce::var::NativeFunctionArgs;
using Factory = ScriptableObjectFactory;

// Held in 64 bits so that hostQuarter2Blick can multiply whole quarters by it without overflow.
// Scripts see the same value as QUARTER.
constexpr int64_t blicksPerQuarter = 705600000;
// One byte for each part of the hostVersion text "1.9.0": 0x01, 0x09, 0x00. The text and this
// number are separate constants and must be changed together.
constexpr int hostVersionNumber = 0x010900;

juce::var hostCreate (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "create");
    if (! call.expectCount (1, 2))
        return call.result();
    // A missing second argument is passed on as a void var, which createObject treats like
    // undefined where a type needs an argument.
    return f.createObject (call[0].toString(), args.numArguments > 1 ? call[1] : juce::var());
}

juce::var hostFinish (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "finish");
    if (! call.expectCount (0))
        return call.result();
    f.finish();
    return {};
}

// getProject, getMainEditor, getArrangement, getPlayback: the host's object, wrapped anew.
template <PartiallyManagedObject* (*get) (ScriptingHost&)>
juce::var hostGetter (Factory& f, const Args& args, const char* name)
{
    ScriptCall call (f, args, name);
    if (! call.expectCount (0))
        return call.result();
    // get takes a reference, so it is called only when there is a host; otherwise wrap receives
    // null.
    return call.wrap (f.getHost() != nullptr ? get (*f.getHost()) : nullptr);
}

// These four have exactly the signature hostGetter's template parameter asks for. Their return
// type converts the host's specific pointer to the common base that wrap takes.
PartiallyManagedObject* projectOf (ScriptingHost& h) { return h.getProject(); }
PartiallyManagedObject* mainEditorOf (ScriptingHost& h) { return h.getMainEditor(); }
PartiallyManagedObject* arrangementOf (ScriptingHost& h) { return h.getArrangement(); }
PartiallyManagedObject* playbackOf (ScriptingHost& h) { return h.getPlayback(); }

juce::var hostGetProject (Factory& f, const Args& a) { return hostGetter<projectOf> (f, a, "getProject"); }
juce::var hostGetMainEditor (Factory& f, const Args& a) { return hostGetter<mainEditorOf> (f, a, "getMainEditor"); }
juce::var hostGetArrangement (Factory& f, const Args& a) { return hostGetter<arrangementOf> (f, a, "getArrangement"); }
juce::var hostGetPlayback (Factory& f, const Args& a) { return hostGetter<playbackOf> (f, a, "getPlayback"); }

juce::var hostSetTimeout (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "setTimeout");
    if (! call.expectCount (2))
        return call.result();
    const auto delay = call.int32 (0);
    if (call.hasFailed())
        return call.result();
    // The call returns at once and the callback runs later, when args no longer exists, so the
    // lambda holds its own copies of the callback and the this value. The factory is only a raw
    // pointer and may be used solely after the lifetime check. A negative delay such as -5 becomes
    // 0.
    juce::Timer::callAfterDelay (juce::jmax (0, delay),
                                 [factory = &f, alive = f.watchLifetime(), callback = call[1], self = args.thisObject]
                                 {
                                     if (! alive.expired())
                                         factory->callFunction (callback, Args (self, nullptr, 0));
                                 });
    return {};
}

juce::String operatingSystemType()
{
    // The value is a set of flags in which a specific system version also carries its family's
    // bit, so the family is tested with & and not with ==.
    const auto type = juce::SystemStats::getOperatingSystemType();
    if ((type & juce::SystemStats::Windows) != 0)
        return "Windows";
    if ((type & juce::SystemStats::MacOSX) != 0)
        return "macOS";
    if ((type & juce::SystemStats::Linux) != 0)
        return "Linux";
    return "Unknown";
}

juce::var hostGetHostInfo (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "getHostInfo");
    if (! call.expectCount (0))
        return call.result();
    // The raw pointer is handed to the returned var, whose reference count then keeps the object
    // alive and frees it.
    auto* info = new juce::DynamicObject();
    info->setProperty ("osType", operatingSystemType());
    info->setProperty ("osName", juce::SystemStats::getOperatingSystemName());
    info->setProperty ("hostName", "Quillora Studio Pro");
    info->setProperty ("hostVersion", "1.9.0");
    info->setProperty ("hostVersionNumber", hostVersionNumber);
    info->setProperty ("languageCode", f.getHost() != nullptr ? f.getHost()->getInterfaceLanguage() : juce::String ("en-us"));
    return info;
}

juce::var hostGetClipboard (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "getHostClipboard");
    if (! call.expectCount (0))
        return call.result();
    return juce::SystemClipboard::getTextFromClipboard();
}

juce::var hostSetClipboard (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "setHostClipboard");
    if (! call.expectCount (1))
        return call.result();
    juce::SystemClipboard::copyTextToClipboard (call[0].toString());
    return {};
}

juce::var hostGetPhonemesForGroup (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "getPhonemesForGroup");
    // No early return is needed: objectArgument returns null without reporting again if the count
    // was wrong, and the reference is dereferenced only after hasFailed() below.
    call.expectCount (1);
    auto* reference = call.objectArgument<NoteGroupReference> (0, "NoteGroupReference");
    if (call.hasFailed())
        return call.result();
    // Without a host the answer is 0, not an error.
    return f.getHost() != nullptr ? f.getHost()->getPhonemesForGroup (*reference) : juce::var (0);
}

juce::var hostTranslate (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "T");
    if (! call.expectCount (1))
        return call.result();
    const auto text = call[0].toString();
    // The script's own translations come first, but only if they contain the text. translate()
    // also returns a string for an unknown text, so without the containsKey test the application's
    // translations below would not be reached.
    if (auto* strings = f.getTranslations(); strings != nullptr && strings->getMappings().containsKey (text))
        return strings->translate (text);
    return juce::translate (text);
}

juce::var hostBlick2Quarter (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "blick2Quarter");
    if (! call.expectCount (1))
        return call.result();
    const auto blicks = call.blick (0);
    // Both sides are converted to double first; an integer division would turn 352800000 blicks
    // into 0 instead of 0.5.
    return call.hasFailed() ? call.result() : juce::var ((double) blicks / (double) blicksPerQuarter);
}

// A blick value computed from the script's numbers, refused when it leaves the blick range.
juce::var blickResult (ScriptCall& call, double blicks)
{
    // Callers do their arithmetic before coming here, possibly on the zeros that failed
    // conversions return, so the failure is tested before the number is looked at.
    if (call.hasFailed())
        return call.result();
    // Fractions are cut towards zero: 1.9 becomes 1 and -1.9 becomes -1.
    const auto whole = std::trunc (blicks);
    // Written as a negated <= so that NaN, which fails every such comparison, is refused along
    // with infinities. Casting either to an integer would be undefined.
    if (! (std::abs (whole) <= (double) ScriptNumbers::blickLimit))
        return call.fail ("the result lies outside the blick range; give a smaller value.");
    return (juce::int64) whole;
}

juce::var hostQuarter2Blick (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "quarter2Blick");
    if (! call.expectCount (1))
        return call.result();
    // A double keeps its fraction: 1.5 quarters become 1058400000 blicks. Other values go through
    // int32, which keeps the 64-bit product below within about 1.5e18, well inside int64_t.
    if (call[0].isDouble())
        return blickResult (call, call.number (0) * (double) blicksPerQuarter);
    const auto quarters = call.int32 (0);
    return blickResult (call, (double) ((int64_t) quarters * blicksPerQuarter));
}

juce::var hostBlick2Seconds (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "blick2Seconds");
    if (! call.expectCount (2))
        return call.result();
    const auto blicks = call.blick (0);
    const auto tempo = call.number (1);
    // The tempo counts quarters per minute: 705600000 blicks at 120 are 705600000 * 60 / 120 /
    // 705600000 = 0.5 seconds.
    return call.hasFailed() ? call.result() : juce::var ((double) blicks * 60.0 / tempo / (double) blicksPerQuarter);
}

juce::var hostSeconds2Blick (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "seconds2Blick");
    if (! call.expectCount (2))
        return call.result();
    const auto seconds = call.number (0);
    const auto tempo = call.number (1);
    // The reverse of blick2Seconds: 0.5 seconds at 120 give 705600000 blicks. The seconds are
    // checked only for being finite; an oversized product is caught by blickResult.
    return blickResult (call, (seconds * (double) blicksPerQuarter) * tempo / 60.0);
}

// blickRoundDiv and blickRoundTo: a divisor of 0 has no rounded quotient and is refused.
juce::var roundedDivision (Factory& f, const Args& args, const char* name, bool multiplyBack)
{
    ScriptCall call (f, args, name);
    if (! call.expectCount (2))
        return call.result();
    const int64_t value = call.blick (0);
    const int64_t divisor = call.blick (1);
    // One test covers both conversions, because the second does nothing once the first has failed.
    if (call.hasFailed())
        return call.result();
    if (divisor == 0)
        return call.fail ("the divisor must not be zero.");
    // Adding half the divisor before the truncating division rounds positive values to the nearest
    // quotient, with ties going up. For 10 and 4 this is (10 + 2) / 4 = 3, so blickRoundDiv gives
    // 3 and blickRoundTo gives 12; for 9 and 4 they give 2 and 8.
    const auto quotient = (value + divisor / 2) / divisor;
    return (juce::int64) (multiplyBack ? quotient * divisor : quotient);
}

juce::var hostBlickRoundDiv (Factory& f, const Args& a) { return roundedDivision (f, a, "blickRoundDiv", false); }
juce::var hostBlickRoundTo (Factory& f, const Args& a) { return roundedDivision (f, a, "blickRoundTo", true); }

juce::var hostFreq2Pitch (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "freq2Pitch");
    if (! call.expectCount (1))
        return call.result();
    const auto frequency = call.floatNumber (0);
    if (call.hasFailed())
        return call.result();
    // 440 Hz is pitch 69 and each doubling adds 12, so 880 Hz gives 81. The result is rounded to
    // single precision before it is widened again for the script.
    return (double) (float) (69.0 + 12.0 * std::log2 ((double) frequency / 440.0));
}

juce::var hostPitch2Freq (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "pitch2Freq");
    if (! call.expectCount (1))
        return call.result();
    const auto pitch = call.floatNumber (0);
    if (call.hasFailed())
        return call.result();
    // The reverse of freq2Pitch, rounded the same way: pitch 81 gives 440 * 2^1 = 880 Hz.
    return (double) (float) (440.0 * std::pow (2.0, ((double) pitch - 69.0) / 12.0));
}

juce::var hostBlackKey (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "blackKey");
    if (! call.expectCount (1))
        return call.result();
    // Indexed by semitones above C, so the true entries are 1, 3, 6, 8 and 10. Pitch 61 has 61 %
    // 12 = 1 and is black.
    static constexpr bool black[12] = { false, true, false, true, false, false, true, false, true, false, true, false };
    const auto pitch = call.int32 (0);
    if (call.hasFailed())
        return call.result();
    // In C++ the remainder takes the sign of the dividend: -2 % 12 is -2, which would index before
    // the table. Adding 12 gives 10, and the second % brings results of 12 and more back into
    // range.
    const int pitchClass = ((pitch % 12) + 12) % 12; // negative pitches count downwards too
    return black[pitchClass];
}
} // namespace

// Builds a native object by its type name, compared with case, and returns its script wrapper.
// Until wrapping has succeeded the unique_ptr owns the object. The failures reported here name
// "__create__" as the method and return a var holding a null object.
juce::var ScriptableObjectFactory::createObject (const juce::String& typeName, const juce::var& argument)
{
    std::unique_ptr<PartiallyManagedObject> object;
    if (typeName == "Note")
        object = std::make_unique<Note>();
    else if (typeName == "Automation")
    {
        if (argument.isVoid() || argument.isUndefined())
            return reportInvocationError (ArgumentError ("__create__", 1, 0)), juce::var (static_cast<juce::DynamicObject*> (nullptr));
        object = std::make_unique<Automation> (ScriptMethods::parameterTypeFromName (argument.toString()));
    }
    else if (typeName == "NoteGroup")
        object = std::make_unique<NoteGroup> ("Group");
    else if (typeName == "NoteGroupReference")
    {
        // A reference may be created without a target: an argument that is no script object leaves
        // this null. An object that does not stand for a NoteGroup is refused instead.
        NoteGroup* target = nullptr;
        if (dynamic_cast<juce::DynamicObject*> (argument.getObject()) != nullptr)
        {
            target = dynamic_cast<NoteGroup*> (getObject (argument));
            if (target == nullptr)
                return reportInvocationError (InvocationError ("__create__", "'NoteGroup' object expected.")),
                       juce::var (static_cast<juce::DynamicObject*> (nullptr));
        }
        auto reference = std::make_unique<NoteGroupReference> (target, false);
        reference->shareTarget(); // a group the script made lives as long as the reference
        object = std::move (reference);
    }
    else if (typeName == "VoiceInfo")
        object = std::make_unique<VoiceInfo>();
    else if (typeName == "TrackMixer")
        object = std::make_unique<TrackMixer>();
    else if (typeName == "Track")
        object = std::make_unique<Track>();
    else if (typeName == "TimeAxis")
        object = std::make_unique<TimeAxis>();
    else if (typeName == "Project")
    {
        auto project = std::make_unique<Project>();
        project->setMemoryManaged (true);
        object = std::move (project);
    }
    else
        return reportInvocationError (InvocationError ("__create__", "unknown object type '" + typeName + "'.")),
               juce::var (static_cast<juce::DynamicObject*> (nullptr));

    // The order matters: if wrapObject returns null, the unique_ptr still owns the object and
    // deletes it on return. Releasing earlier would leak it, and not releasing after success would
    // leave it with two owners.
    auto* wrapped = wrapObject (object.get());
    if (wrapped != nullptr)
        object.release(); // the script owns it now: its last wrapper deletes it
    return juce::var (wrapped);
}

// Builds the object whose methods are the functions above. Each name must match the one its
// function gives to ScriptCall, which is what error messages show. The caller receives a bare
// pointer and has to put it into a var or other counted reference.
juce::DynamicObject* ScriptableObjectFactory::createHostObject()
{
    auto* hostObject = new juce::DynamicObject();
    auto& o = *hostObject;
    addMethod (o, "create", hostCreate);
    addMethod (o, "finish", hostFinish);
    addMethod (o, "getProject", hostGetProject);
    addMethod (o, "getMainEditor", hostGetMainEditor);
    addMethod (o, "getArrangement", hostGetArrangement);
    addMethod (o, "getPlayback", hostGetPlayback);
    addMethod (o, "setTimeout", hostSetTimeout);
    addMethod (o, "getHostInfo", hostGetHostInfo);
    addMethod (o, "getHostClipboard", hostGetClipboard);
    addMethod (o, "setHostClipboard", hostSetClipboard);
    addMethod (o, "getPhonemesForGroup", hostGetPhonemesForGroup);
    // Adds the dialog methods; the blocking forms appear only on engines that support them.
    setupHostDialogs (o);
    // The cast picks var's 64-bit constructor: where int64_t is long and juce::int64 is long long,
    // the uncast value would be ambiguous between var's numeric constructors.
    o.setProperty ("QUARTER", (juce::int64) blicksPerQuarter);
    addMethod (o, "T", hostTranslate);
    addMethod (o, "blick2Quarter", hostBlick2Quarter);
    addMethod (o, "quarter2Blick", hostQuarter2Blick);
    addMethod (o, "blick2Seconds", hostBlick2Seconds);
    addMethod (o, "seconds2Blick", hostSeconds2Blick);
    addMethod (o, "blickRoundDiv", hostBlickRoundDiv);
    addMethod (o, "blickRoundTo", hostBlickRoundTo);
    addMethod (o, "freq2Pitch", hostFreq2Pitch);
    addMethod (o, "pitch2Freq", hostPitch2Freq);
    addMethod (o, "blackKey", hostBlackKey);
    return hostObject;
}
