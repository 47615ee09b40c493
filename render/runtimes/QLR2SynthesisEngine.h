// Drives one standard-voice engine for one note group. Its rendered pitch comes from the
// engine's own acoustic frames (voiced frames only); its expression groups are the voice's.
// One render thread drives it.
#pragma once

#include "render/runtimes/QLR2SynthesisEngineBase.h"

namespace qlx
{
class database;
class engine_v;
} // namespace qlx

class QLR2SynthesisEngine : public QLR2SynthesisEngineBase
{
public:
    // Inactive (silent, input always full) when the engine cannot prepare the database.
    QLR2SynthesisEngine (std::shared_ptr<LRS::DatabaseRuntime> runtime, std::shared_ptr<qlx::database> database,
                         const std::vector<std::string>& groupNames);

    void renderStep() override;
    bool followsInputPitch() const override { return false; }
    juce::StringArray getExpressionGroups() const override { return expressionGroups; }

private:
    void collectFramePitch();

    qlx::engine_v* voiceEngine = nullptr; // the base's engine, as its own kind
    double framePeriod = 0.005;
    juce::StringArray expressionGroups;
};
