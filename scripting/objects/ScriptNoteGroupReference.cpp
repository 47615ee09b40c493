// The script type "NoteGroupReference": where a group lies on its track, its transposition,
// its target group and its voice values. Setters of a reference on a track run inside the
// track's edit bracket (one undoable action per call).

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Track.h"
#include "scripting/objects/ScriptMethods.h"

#include <cmath>

namespace
{
using namespace ScriptMethods;
using Factory = ScriptableObjectFactory;

// Fixes the object type and its script name for the getters below; `ask` turns what their lambdas
// return into a var.
template <typename Answer>
juce::var askReference (Factory& f, const Args& a, const char* name, Answer answer)
{
    return ask<NoteGroupReference> (f, a, name, "NoteGroupReference", answer);
}

// The reference's target group was destroyed (removed from the library while the script kept
// a reference to it off the document): reported like any other deleted object.
bool failOnLostTarget (NoteGroupReference& reference, ScriptCall& call)
{
    if (reference.hasLostTarget())
        call.fail (ScriptableObjectFactory::BadReferenceError (call.getName(), "NoteGroup", -1));
    // The caller must return c.result() when this is true: `ask` does not look at the call again
    // after the answer, so a failure recorded inside a lambda would otherwise be replaced by the
    // lambda's own value.
    return call.hasFailed();
}

using VoiceField = float VoiceInfo::*;
// One table serves getVoice, voiceProblem and setVoice, so a new row is read, checked and written
// at once. The keys are the property names that scripts see.
const std::pair<const char*, VoiceField> voiceKeys[] = {
    { "tF0Left", &VoiceInfo::tF0Left }, { "tF0Right", &VoiceInfo::tF0Right },
    { "dF0Left", &VoiceInfo::dF0Left }, { "dF0Right", &VoiceInfo::dF0Right },
    { "tF0VbrStart", &VoiceInfo::tF0VbrStart }, { "tF0VbrLeft", &VoiceInfo::tF0VbrLeft },
    { "tF0VbrRight", &VoiceInfo::tF0VbrRight }, { "dF0Vbr", &VoiceInfo::dF0Vbr },
    { "fF0Vbr", &VoiceInfo::fF0Vbr }, { "paramLoudness", &VoiceInfo::paramLoudness },
    { "paramTension", &VoiceInfo::paramTension }, { "paramBreathiness", &VoiceInfo::paramBreathiness },
    { "paramGender", &VoiceInfo::paramGender }, { "paramToneShift", &VoiceInfo::paramToneShift },
};

// Runs the change inside the edit bracket of the reference's track; a reference without track
// is changed as it is. Refused while another edit of the track's references is open.
template <typename Change>
juce::var editReference (ScriptCall& call, NoteGroupReference& reference, Change change)
{
    // Null for a reference without parent and for a parent that is no Track; both are changed
    // directly, without a bracket.
    auto* track = dynamic_cast<Track*> (reference.getParent());
    if (track == nullptr)
    {
        change (reference);
        return {};
    }
    // Comes before the first write, so a refused setter leaves the reference untouched.
    if (track->getOpenEditCount() != 0)
        return call.fail ("the target track has unfinished edits.");
    // Both ends of the bracket use this index, so `change` must not move the reference within the
    // track or alter the number of references before it.
    const int index = reference.getIndexInParent();
    track->beginGroupReferenceEdit (index);
    change (reference);
    track->finishGroupReferenceEdit (index, -1, true);
    return {};
}

// A setter of one value: count, live reference, the value's own checks (which may fail the
// call or name the problem), then the bracketed change.
template <typename Check, typename Change>
juce::var referenceSetter (Factory& f, const Args& args, const char* name, Check check, Change change)
{
    ScriptCall call (f, args, name);
    call.expectCount (1);
    auto* reference = call.self<NoteGroupReference> ("NoteGroupReference");
    // The checks read argument 0 and the change needs the reference, so neither may run before
    // this test.
    if (call.hasFailed())
        return call.result();
    if (const auto problem = check (call); call.hasFailed() || problem.isNotEmpty())
        return call.hasFailed() ? call.result() : call.fail (problem);
    // The change converts the arguments again without looking for failures. Its conversions must
    // therefore be the ones `check` has already tried, with the same limits.
    return editReference (call, *reference, [&] (NoteGroupReference& r) { change (r, call); });
}

// Beyond a full MIDI range of transposition every note leaves the keyboard.
constexpr int64_t largestPitchOffset = 127;

// Returns the first problem in table order, or an empty string. All values are tested before
// setVoice writes one, so a bad entry leaves the whole voice as it was. Keys that are not in the
// table are ignored.
juce::String voiceProblem (const juce::var& value)
{
    auto* values = value.getDynamicObject();
    if (values == nullptr)
        return "invalid input type.";
    for (const auto& [key, field] : voiceKeys)
        if (values->hasProperty (key) && ! ScriptNumbers::toFloat (values->getProperty (key)))
            return "the voice value '" + juce::String (key) + "' must be a finite number.";
    return {};
}

juce::var referenceClone (Factory& f, const Args& a)
{
    return askReference (f, a, "clone", [] (NoteGroupReference& r, ScriptCall& c) { return c.wrap (new NoteGroupReference (r)); });
}
juce::var referenceGetIndexInParent (Factory& f, const Args& a)
{
    // The base is added on the way out, so that the script gets its own way of counting: with a
    // base of 1, position 0 is reported as 1.
    return askReference (f, a, "getIndexInParent", [] (NoteGroupReference& r, ScriptCall& c) { return r.getIndexInParent() + c.indexBase(); });
}
juce::var referenceIsMain (Factory& f, const Args& a) { return askReference (f, a, "isMain", [] (NoteGroupReference& r, ScriptCall&) { return r.isMain; }); }
juce::var referenceIsInstrumental (Factory& f, const Args& a)
{
    return askReference (f, a, "isInstrumental", [] (NoteGroupReference& r, ScriptCall&) { return r.isInstrumental; });
}
juce::var referenceGetTimeOffset (Factory& f, const Args& a)
{
    // The cast picks the 64-bit integer constructor of juce::var, so large offsets are not
    // narrowed.
    return askReference (f, a, "getTimeOffset", [] (NoteGroupReference& r, ScriptCall&) { return (juce::int64) r.blickOffset; });
}
juce::var referenceGetPitchOffset (Factory& f, const Args& a)
{
    return askReference (f, a, "getPitchOffset", [] (NoteGroupReference& r, ScriptCall&) { return r.pitchOffset; });
}
juce::var referenceGetOnset (Factory& f, const Args& a)
{
    return askReference (f, a, "getOnset", [] (NoteGroupReference& r, ScriptCall&) { return (juce::int64) r.getOnset(); });
}
juce::var referenceGetEnd (Factory& f, const Args& a)
{
    // The end is asked for only once the target is known not to be lost; getDuration keeps the
    // same order.
    return askReference (f, a, "getEnd", [] (NoteGroupReference& r, ScriptCall& c) {
        return failOnLostTarget (r, c) ? c.result() : juce::var ((juce::int64) r.getEnd());
    });
}
juce::var referenceGetDuration (Factory& f, const Args& a)
{
    return askReference (f, a, "getDuration", [] (NoteGroupReference& r, ScriptCall& c) {
        return failOnLostTarget (r, c) ? c.result() : juce::var ((juce::int64) r.getDuration());
    });
}
juce::var referenceGetTarget (Factory& f, const Args& a)
{
    return askReference (f, a, "getTarget",
                         [] (NoteGroupReference& r, ScriptCall& c)
                         {
                             // Two cases are kept apart: a target that was destroyed is an error,
                             // while a reference that has no target yet answers undefined.
                             if (failOnLostTarget (r, c))
                                 return c.result();
                             return r.getTarget() != nullptr ? c.wrap (r.getTarget()) : juce::var::undefined();
                         });
}
juce::var referenceGetVoice (Factory& f, const Args& a)
{
    return askReference (f, a, "getVoice",
                         [] (NoteGroupReference& r, ScriptCall&)
                         {
                             auto* voice = new juce::DynamicObject();
                             // A field holding NaN is left out of the object, so a script must
                             // expect missing keys. The object it gets is a new one; changing it
                             // has no effect on the reference until it is passed to setVoice.
                             for (const auto& [key, field] : voiceKeys)
                                 if (! std::isnan (r.voice.*field))
                                     voice->setProperty (key, (double) (r.voice.*field));
                             return juce::var (voice);
                         });
}

// The target is set once. A group that only the script owns is kept alive by the reference.
juce::var referenceSetTarget (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "setTarget");
    call.expectCount (1);
    auto* reference = call.self<NoteGroupReference> ("NoteGroupReference");
    if (call.hasFailed())
        return call.result();
    // Tested before the argument is looked at, so a second setTarget gets this message whatever it
    // passes.
    if (reference->getTarget() != nullptr)
        return call.fail ("NoteGroupReference target can't be reset.");
    auto* group = call.objectArgument<NoteGroup> (0, "NoteGroup");
    if (call.hasFailed())
        return call.result();
    // The order matters: shareTarget takes no argument and works on the target that the line
    // before has stored.
    reference->setTarget (group);
    reference->shareTarget();
    return {};
}

juce::var referenceSetTimeOffset (Factory& f, const Args& a)
{
    // The check calls blick only to let a bad argument fail the call before the bracket opens. The
    // change then reads the same argument again, stores it and sends the event last.
    return referenceSetter (
        f, a, "setTimeOffset", [] (ScriptCall& c) { return c.blick (0), juce::String(); },
        [] (NoteGroupReference& r, ScriptCall& c) { r.blickOffset = c.blick (0), r.sendRepositionEvent (true); });
}
juce::var referenceSetPitchOffset (Factory& f, const Args& a)
{
    // Check and change must name the same limits. 127 and -127 are accepted, 128 is not, and
    // within these limits the cast to int32_t loses nothing.
    return referenceSetter (
        f, a, "setPitchOffset", [] (ScriptCall& c) { return c.integer (0, -largestPitchOffset, largestPitchOffset), juce::String(); },
        [] (NoteGroupReference& r, ScriptCall& c) { r.pitchOffset = (int32_t) c.integer (0, -largestPitchOffset, largestPitchOffset), r.sendRepositionEvent (true); });
}
juce::var referenceSetVoice (Factory& f, const Args& a)
{
    return referenceSetter (f, a, "setVoice", [] (ScriptCall& c) { return voiceProblem (c[0]); },
                            [] (NoteGroupReference& r, ScriptCall& c)
                            {
                                // Dereferenced without a test because voiceProblem has refused
                                // every value that is not an object. The optionals below rest on
                                // the same check.
                                const auto& values = *c[0].getDynamicObject();
                                // Keys that the object lacks keep their value, so { paramTension:
                                // 0.5 } changes the tension alone.
                                for (const auto& [key, field] : voiceKeys)
                                    if (values.hasProperty (key))
                                        r.voice.*field = *ScriptNumbers::toFloat (values.getProperty (key));
                                // One event after the loop, however many values changed; an empty
                                // object sends it too.
                                r.sendVoiceChangeEvent (true);
                            });
}
} // namespace

// Each name appears here and again in the function it is bound to, where the ScriptCall is made
// with it; keep the two alike.
void ScriptableObjectFactory::setupNoteGroupReference (juce::DynamicObject& o)
{
    addMethod (o, "clone", referenceClone);
    addMethod (o, "getIndexInParent", referenceGetIndexInParent);
    addMethod (o, "isMain", referenceIsMain);
    addMethod (o, "isInstrumental", referenceIsInstrumental);
    addMethod (o, "getTimeOffset", referenceGetTimeOffset);
    addMethod (o, "getPitchOffset", referenceGetPitchOffset);
    addMethod (o, "getOnset", referenceGetOnset);
    addMethod (o, "getEnd", referenceGetEnd);
    addMethod (o, "getDuration", referenceGetDuration);
    addMethod (o, "getTarget", referenceGetTarget);
    addMethod (o, "getVoice", referenceGetVoice);
    addMethod (o, "setTarget", referenceSetTarget);
    addMethod (o, "setTimeOffset", referenceSetTimeOffset);
    addMethod (o, "setPitchOffset", referenceSetPitchOffset);
    addMethod (o, "setVoice", referenceSetVoice);
}
