#include "render/runtimes/QLR2SynthesisEngine.h"

#include "model/ExternalText.h"

#include "engine/standard/engine/engine_v.h"

QLR2SynthesisEngine::QLR2SynthesisEngine (std::shared_ptr<LRS::DatabaseRuntime> runtime, std::shared_ptr<qlx::database> database,
                                          const std::vector<std::string>& groupNames)
    : QLR2SynthesisEngineBase (std::move (runtime), false)
{
    std::unique_ptr<qlx::engine_v> made;
    try
    {
        made = std::make_unique<qlx::engine_v> (std::move (database));
        // Only the acoustic frames are kept, for the rendered pitch.
        made->trace_flags = qlx::engine_v::trace_acoustic;
        framePeriod = made->get_database_config().m_settings.frame_period;
    }
    catch (const std::exception&)
    {
        // An engine never fails a call: a database the engine cannot prepare renders silence.
        made.reset();
    }
    voiceEngine = made.get();
    const auto usable = made != nullptr && made->ready;
    setEngine (std::move (made), usable);
    for (const auto& group : groupNames)
        expressionGroups.add (ExternalText::decode (group));
}

void QLR2SynthesisEngine::renderStep()
{
    if (! synthesizeStep())
        return;
    collectFramePitch();
    collectPhonemeLabels();
    pullOutput();
}

void QLR2SynthesisEngine::collectFramePitch()
{
    auto& frames = voiceEngine->container_copies;
    // The newest frame ends at the engine's frame time; the queue runs back from there.
    auto time = voiceEngine->output_time.sum - (double) frames.size() * framePeriod - leadingRest;
    for (const auto& frame : frames)
    {
        const auto& values = frame->values;
        if (values.size() > 1 && values[0] > 0.5f)
            pitchPoints.push_back ({ time, values[1] });
        time += framePeriod;
    }
    frames.clear();
}
