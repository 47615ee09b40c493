// An AI voice loaded from its container: one shared runtime voice, with its inference backend,
// that every engine made here sings with. Loaded in the constructor, on the thread that asked
// the runtime manager for it; read-only afterwards, so any render thread may make engines.
#pragma once

#include "render/runtimes/DatabaseRuntime.h"

#include "engine/aivoice/mu_voice.h"
#include "engine/voicedb/voice_loader.h"

namespace LRS
{
class QLR2AIDatabaseRuntime : public DatabaseRuntime
{
public:
    // Invalid when the file is missing or its configuration fails the loader's test.
    QLR2AIDatabaseRuntime (juce::String voiceName, const juce::File& containerFile, const InferenceSettings& settings,
                           bool perNoteLanguage);
    ~QLR2AIDatabaseRuntime() override;

    std::unique_ptr<SynthesisEngine> createEngine() override { return createEngine (EngineOptions {}); }
    std::unique_ptr<SynthesisEngine> createEngine (const EngineOptions& options) override;
    bool isValid() const override { return valid; }

private:
    // Declared before the voice, which reads through it for its whole life.
    std::unique_ptr<qlx::voice_loader_nofs> loader;
    std::shared_ptr<qlx::mu_voice> voice;
    bool valid = false;
    bool perNoteLanguage = false;
};
} // namespace LRS
