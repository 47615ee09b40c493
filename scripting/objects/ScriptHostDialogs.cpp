// The host object's dialogs: each in a form that answers through a script callback and, on
// engines that can suspend a script, a blocking form whose answer resumes the script.

#include "scripting/objects/ScriptCall.h"
#include "scripting/objects/ScriptingHost.h"

#include <limits>

namespace
{
using Args = juce::var::NativeFunctionArgs;
using Factory = ScriptableObjectFactory;

// Where a dialog's answer goes: the script's callback (with the this value of the call that
// opened it), or the suspended script. Nothing happens once the engine is gone.
struct AnswerRoute
{
    Factory* factory;
    std::weak_ptr<Factory::LifetimeChecker> alive;
    std::shared_ptr<int> openDialogs;
    bool blocking;
    juce::var callback, self;

    void opened() const { ++*openDialogs; }
    void closed() const { --*openDialogs; }

    void deliver (const juce::var& answer) const
    {
        closed();
        if (alive.expired())
            return;
        if (blocking)
            factory->resumeWithValue (answer);
        else
        {
            juce::var argument (answer);
            factory->callFunction (callback, Args (self, &argument, 1));
        }
    }

    // A script that has run for a while (working or waiting for box after box) can be stopped
    // from the box it opens.
    ScriptDialogs::Stop stopOffer() const
    {
        if (! factory->hasRunForAWhile())
            return {};
        return [route = *this]
        {
            route.closed();
            if (! route.alive.expired())
                route.factory->stopFromDialog();
        };
    }
};

AnswerRoute routeOf (ScriptCall& call, bool blocking, const juce::var& callback = {})
{
    auto& f = call.getFactory();
    return { &f, f.watchLifetime(), f.getOpenDialogCount(), blocking, callback, call.getArgs().thisObject };
}

ScriptDialogs* dialogsOf (Factory& f) { return f.getHost() != nullptr ? &f.getHost()->getDialogs() : nullptr; }

// A script opening dialog after dialog without waiting for their answers would bury the
// window under them: a few at a time.
constexpr int mostOpenDialogs = 8;

// The dialogs to show one on, counted as open; null when there are none or too many are open.
ScriptDialogs* openDialog (ScriptCall& call, const AnswerRoute& route)
{
    auto* dialogs = dialogsOf (call.getFactory());
    if (dialogs == nullptr)
        return nullptr;
    if (*route.openDialogs >= mostOpenDialogs)
    {
        call.fail ("at most " + juce::String (mostOpenDialogs) + " of the script's dialogs may be open at once; wait for their answers first.");
        return nullptr;
    }
    route.opened();
    return dialogs;
}

// The value a blocking call returns once it tried to show its dialog: the marker that suspends
// the script, or the failure when the dialog was refused.
juce::var suspendForAnswer (ScriptCall& call) { return call.hasFailed() ? call.result() : call.getFactory().getInterruptMarker(); }

// A blocking dialog is refused before it shows where the script cannot wait for its answer.
bool mayWait (ScriptCall& call)
{
    if (! call.getFactory().canWaitForAnswer())
        call.fail ("a blocking dialog cannot wait inside a coroutine of the script or a call of its library (such as a sort's order "
                   "function); call it outside them or use its Async form.");
    return ! call.hasFailed();
}

void showMessageBox (ScriptCall& call, AnswerRoute route, bool callbackGiven)
{
    if (auto* dialogs = openDialog (call, route))
        dialogs->showMessageBox (call[0].toString(), call[1].toString(),
                                 [route, callbackGiven] (int result)
                                 {
                                     if (route.blocking || callbackGiven)
                                         route.deliver (result);
                                     else
                                         route.closed();
                                 },
                                 route.stopOffer());
}

juce::var messageBoxAsync (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showMessageBoxAsync");
    if (! call.expectCount (2, 3))
        return call.result();
    const auto callback = args.numArguments > 2 ? call[2] : juce::var();
    showMessageBox (call, routeOf (call, false, callback), ! callback.isVoid() && ! callback.isUndefined());
    return {};
}

juce::var messageBox (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showMessageBox");
    if (! call.expectCount (2))
        return call.result();
    if (! mayWait (call))
        return call.result();
    showMessageBox (call, routeOf (call, true), false);
    return suspendForAnswer (call);
}

void showOkCancel (ScriptCall& call, AnswerRoute route)
{
    if (auto* dialogs = openDialog (call, route))
        dialogs->showOkCancelBox (call[0].toString(), call[1].toString(), [route] (int result) { route.deliver (result == 1); }, route.stopOffer());
}

juce::var okCancelAsync (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showOkCancelBoxAsync");
    if (! call.expectCount (3))
        return call.result();
    showOkCancel (call, routeOf (call, false, call[2]));
    return {};
}

juce::var okCancel (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showOkCancelBox");
    if (! call.expectCount (2))
        return call.result();
    if (! mayWait (call))
        return call.result();
    showOkCancel (call, routeOf (call, true));
    return suspendForAnswer (call);
}

void showYesNoCancel (ScriptCall& call, AnswerRoute route)
{
    if (auto* dialogs = openDialog (call, route))
        dialogs->showYesNoCancelBox (call[0].toString(), call[1].toString(),
                                     [route] (int result) { route.deliver (result == 1 ? "yes" : result == 2 ? "no" : "cancel"); }, route.stopOffer());
}

juce::var yesNoCancelAsync (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showYesNoCancelBoxAsync");
    if (! call.expectCount (3))
        return call.result();
    showYesNoCancel (call, routeOf (call, false, call[2]));
    return {};
}

juce::var yesNoCancel (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showYesNoCancelBox");
    if (! call.expectCount (2))
        return call.result();
    if (! mayWait (call))
        return call.result();
    showYesNoCancel (call, routeOf (call, true));
    return suspendForAnswer (call);
}

void showInput (ScriptCall& call, const juce::String& initialText, AnswerRoute route)
{
    if (auto* dialogs = openDialog (call, route))
        dialogs->showTextInput (call[0].toString(), call[1].toString(), initialText, [route] (juce::String text) { route.deliver (text); }, route.stopOffer());
}

juce::var inputBoxAsync (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showInputBoxAsync");
    if (! call.expectCount (3, 4))
        return call.result();
    const bool withDefault = args.numArguments == 4;
    showInput (call, withDefault ? call[2].toString() : juce::String(), routeOf (call, false, call[args.numArguments - 1]));
    return {};
}

juce::var inputBox (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showInputBox");
    if (! call.expectCount (2, 3))
        return call.result();
    if (! mayWait (call))
        return call.result();
    showInput (call, args.numArguments == 3 ? call[2].toString() : juce::String(), routeOf (call, true));
    return suspendForAnswer (call);
}

// The form's numbers become sizes and slider ranges of the dialog: each one must be finite,
// and a text area no taller than a screen.
constexpr int64_t tallestTextArea = 2000;

juce::String formProblem (const juce::var& form)
{
    const auto* widgets = form.isObject() ? form["widgets"].getArray() : nullptr;
    if (widgets == nullptr)
        return {};
    for (int i = 0; i < widgets->size(); ++i)
    {
        const auto& widget = widgets->getReference (i);
        if (! widget.isObject())
            continue;
        const auto where = "widget " + juce::String (i) + " ('" + widget["name"].toString() + "'): ";
        if (widget.hasProperty ("height") && ! ScriptNumbers::toInteger (widget["height"], 0, tallestTextArea))
            return where + "the height must lie between 0 and " + juce::String (tallestTextArea) + ".";
        if (widget["type"].toString() == "Slider")
            for (const auto* key : { "minValue", "maxValue", "interval", "default" })
                if (widget.hasProperty (key) && ! ScriptNumbers::toFinite (widget[key]))
                    return where + "'" + key + "' must be a finite number.";
        if (widget["type"].toString() == "ComboBox" && widget.hasProperty ("default")
            && ! ScriptNumbers::toInteger (widget["default"], 0, std::numeric_limits<int32_t>::max() - 1))
            return where + "the default choice must be an index of the choices.";
    }
    return {};
}

void showCustom (ScriptCall& call, const juce::var& form, AnswerRoute route)
{
    if (const auto problem = formProblem (form); problem.isNotEmpty())
        call.fail (problem);
    else if (auto* dialogs = openDialog (call, route))
        dialogs->showCustomDialog (form, [route] (juce::var answer) { route.deliver (answer); }, route.stopOffer());
}

juce::var customDialogAsync (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showCustomDialogAsync");
    if (! call.expectCount (2))
        return call.result();
    showCustom (call, call[0], routeOf (call, false, call[1]));
    return call.result(); // nothing unless the form was refused
}

juce::var customDialog (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "showCustomDialog");
    if (! call.expectCount (1) || ! mayWait (call))
        return call.result();
    showCustom (call, call[0], routeOf (call, true));
    return suspendForAnswer (call);
}
} // namespace

void ScriptableObjectFactory::setupHostDialogs (juce::DynamicObject& o)
{
    const bool blocking = supportsBlockingCalls();
    addMethod (o, "showMessageBoxAsync", messageBoxAsync);
    if (blocking)
        addMethod (o, "showMessageBox", messageBox);
    addMethod (o, "showOkCancelBoxAsync", okCancelAsync);
    if (blocking)
        addMethod (o, "showOkCancelBox", okCancel);
    addMethod (o, "showYesNoCancelBoxAsync", yesNoCancelAsync);
    if (blocking)
        addMethod (o, "showYesNoCancelBox", yesNoCancel);
    addMethod (o, "showInputBoxAsync", inputBoxAsync);
    if (blocking)
        addMethod (o, "showInputBox", inputBox);
    addMethod (o, "showCustomDialogAsync", customDialogAsync);
    if (blocking)
        addMethod (o, "showCustomDialog", customDialog);
}
