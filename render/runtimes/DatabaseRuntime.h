// One voice database loaded and ready to sing, shared by the engines it creates: every engine
// keeps a shared handle to its runtime, so the loaded voice outlives them all. Its fields are
// fixed once it is published, so any thread may read them and ask it for engines.
#pragma once

#include "render/runtimes/EngineOptions.h"
#include "render/runtimes/InferenceSettings.h"
#include "render/runtimes/SynthesisEngine.h"

#include <memory>

class DatabaseModel;

namespace LRS
{
class DatabaseRuntime : public std::enable_shared_from_this<DatabaseRuntime>
{
public:
    explicit DatabaseRuntime (juce::String voiceName) : name (std::move (voiceName)) {}
    virtual ~DatabaseRuntime() = default;

    // Loads the runtime of the model's kind on this thread; null for a model of neither kind.
    // A voice that does not load gives an invalid runtime that says why.
    static std::shared_ptr<DatabaseRuntime> createFromModel (std::shared_ptr<DatabaseModel> model, const InferenceSettings& settings);

    // A new engine bound to this runtime, or null when the voice cannot make one.
    virtual std::unique_ptr<SynthesisEngine> createEngine() = 0;
    // Kinds that take no options make the same engine as without them.
    virtual std::unique_ptr<SynthesisEngine> createEngine (const EngineOptions&) { return createEngine(); }
    // Whether the voice database loaded; a runtime never becomes valid later.
    virtual bool isValid() const { return true; }
    // Why the voice did not load, for the status shown beside it; empty for a valid runtime.
    const juce::String& getProblem() const noexcept { return problem; }

    std::shared_ptr<DatabaseModel> model; // the model the runtime was made from
    const juce::String name;               // the voice's name

protected:
    juce::String problem;
};
} // namespace LRS
