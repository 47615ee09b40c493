// Drives one AI-voice engine for one note group. Its rendered pitch is the f0 of the control
// points it was given (released as the output passes them); it offers no expression groups.
// One render thread drives it; the engine may run a vocoder worker thread of its own.
#pragma once

#include "render/runtimes/QLR2SynthesisEngineBase.h"

#include "engine/aivoice/engine_mu.h"

class QLR2AISynthesisEngine : public QLR2SynthesisEngineBase
{
public:
    // Inactive (silent, input always full) when the voice's modules did not build or the engine
    // refuses the voice.
    QLR2AISynthesisEngine (std::shared_ptr<LRS::DatabaseRuntime> runtime, const std::shared_ptr<qlx::mu_voice>& voice,
                           const LRS::EngineOptions& options, bool perPhonemeLanguage);

    void renderStep() override;
    bool followsInputPitch() const override { return true; }
    juce::StringArray getExpressionGroups() const override { return {}; }
    bool needsAVowel() const override { return true; }

    static qlx::engine_mu::options toEngineOptions (const LRS::EngineOptions& options);
};
