// Runs ECMAScript scripts on the framework's own interpreter. It cannot suspend a script, so
// the host object offers no blocking dialogs; it has no translations and no error location,
// and every failure of a text run is reported as a compile error. Message thread only.
#pragma once

#include "scripting/engines/ScriptEngine.h"

class JUCEJavascriptScriptEngine : public ScriptEngine
{
public:
    explicit JUCEJavascriptScriptEngine (ScriptingHost* host);
    ~JUCEJavascriptScriptEngine() override;

    void callFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args) override;
    void execute (const juce::String& code) override;
    juce::var evaluate (const juce::String& code) override;
    juce::var getClientInfo() override { return evaluate ("getClientInfo()"); }
    void runMain() override { execute ("main()"); }
    void abort() override;
    bool isAborted() const override { return aborted; }

private:
    juce::JavascriptEngine interpreter;
    juce::DynamicObject::Ptr hostObject;
    bool aborted = false;
};
