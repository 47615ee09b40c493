/*
 * Drives an AI voice's engine through the shared base class. The constructor translates the
 * options, builds the engine and hands it to the base, or hands over null marked unusable if there
 * is no working voice or building throws. Each renderStep then synthesizes once and collects the
 * results.
 */
#include "render/runtimes/QLR2AISynthesisEngine.h"

#include "engine/aivoice/mu_voice.h"

#include <cmath>

QLR2AISynthesisEngine::QLR2AISynthesisEngine (std::shared_ptr<LRS::DatabaseRuntime> runtime, const std::shared_ptr<qlx::mu_voice>& voice,
                                              const LRS::EngineOptions& options, bool perPhonemeLanguage)
    : QLR2SynthesisEngineBase (std::move (runtime), perPhonemeLanguage)
{
    std::unique_ptr<qlx::engine_mu> made;
    try
    {
        if (voice != nullptr && voice->ok())
            made = std::make_unique<qlx::engine_mu> (voice, toEngineOptions (options));
    }
    catch (const std::exception&)
    {
        // An engine never fails a call: a voice the engine cannot sing renders silence.
    }
    // Noted before the move, which leaves made null.
    const auto usable = made != nullptr;
    setEngine (std::move (made), usable);
}

qlx::engine_mu::options QLR2AISynthesisEngine::toEngineOptions (const LRS::EngineOptions& options)
{
    qlx::engine_mu::options out;
    // "Prefer speed" (1) and modes the engine does not know render fast; the rest in quality.
    out.render_mode = options.renderMode == 0 || options.renderMode == 2 ? 1u : 0u;
    out.threaded = true;
    out.language = options.language.toStdString();
    out.phoneset = options.phoneset.toStdString();
    // Percent becomes a factor from 0 to 1.5: 80 gives 0.8 and 200 gives 1.5. NaN is handled
    // apart, as comparisons in a clamp cannot catch it.
    for (const auto& [name, percent] : options.vocalModeParams)
        out.style_values[name.toStdString()] = std::isnan (percent) ? 1.5 : juce::jlimit (0.0, 1.5, percent / 100.0);
    out.timbre_control = options.timbreExpression;
    return out;
}

void QLR2AISynthesisEngine::renderStep()
{
    // When no step was made, labels and output are left untouched.
    if (! synthesizeStep())
        return;
    collectPhonemeLabels();
    pullOutput();
}
