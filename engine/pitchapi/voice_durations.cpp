#include "engine/pitchapi/voice_durations.h"

#include "engine/aivoice/duration_module.h"
#include "engine/aivoice/mu_voice.h"
#include "engine/voicedb/voice_loader.h"

namespace qlx {

namespace {

// The voice's modules share its parameters and backend, and the voice reads through its
// loader: the loader goes last, the voice before it.
struct lent_voice {
    std::shared_ptr<voice_loader_nofs> loader;
    std::unique_ptr<mu_voice> voice;
    ~lent_voice() { voice.reset(); }
};

class voice_module_duration_source final : public f0_duration_source {
public:
    voice_module_duration_source(std::shared_ptr<lent_voice> voice, std::unique_ptr<duration_module> module)
        : m_voice(std::move(voice)), m_module(std::move(module))
    {
    }

    void reset() override { m_module->reset(); }
    void set_language(const std::string& key) override { m_module->set_language(key); }
    void push_segment(const note_segment& segment, bool last) override { m_module->push_segment(segment, last); }
    void pop_segment(note_segment& segment) override { m_module->pop_segment(segment); }

private:
    std::shared_ptr<lent_voice> m_voice; // declared first: outlives the module
    std::unique_ptr<duration_module> m_module;
};

} // namespace

std::unique_ptr<f0_duration_source> voice_duration_source(std::shared_ptr<voice_loader_nofs> voice)
{
    // An invalid voice may name no duration model at all; asking it for one is the caller's
    // failure to report, not something to build on.
    if (!voice || !voice->is_valid())
        return nullptr;
    auto lent = std::make_shared<lent_voice>();
    lent->loader = std::move(voice);
    lent->voice = std::make_unique<mu_voice>(*lent->loader, mu_voice::backend_options{});
    // Pitch needs only the durations: a voice whose timbre or vocoder is unusable still lends them.
    if (!lent->voice->has_duration_module())
        return nullptr;
    std::unique_ptr<duration_module> module = lent->voice->query_duration_module(1);
    if (!module)
        return nullptr;
    return std::make_unique<voice_module_duration_source>(std::move(lent), std::move(module));
}

} // namespace qlx
