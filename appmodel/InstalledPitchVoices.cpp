#include "appmodel/InstalledPitchVoices.h"

#include "engine/container/filestream.h"
#include "engine/pitchapi/f0model_factory.h"
#include "render/runtimes/DatabaseManager.h"

namespace
{
class InstalledPitchVoice final : public PitchVoice
{
public:
    explicit InstalledPitchVoice (std::shared_ptr<DatabaseModel> m) : model (std::move (m)) {}

    juce::String getName() const override { return model->getName(); }
    juce::String getVersionText() const override { return model->getVersion().toString(); }
    void resolveLanguage (juce::String& language, juce::String& phoneset) const override { model->resolveLanguage (language, phoneset); }
    bool supportsPhonemeLanguages() const override { return model->supportsPerNoteLanguage(); }
    juce::StringArray getRapLanguages() const override
    {
        juce::StringArray rap;
        for (const auto& language : model->getLanguages())
            if (model->supportsRapInLanguage (language))
                rap.add (language);
        return rap;
    }

    // Null when the container holds no usable pitch network (or cannot be read).
    std::unique_ptr<qlx::api::f0model> createPitchModel() const override
    {
        auto stream = std::make_unique<nofs::filestream> (model->getFile().getFullPathName().toStdString(), false);
        if (! stream->is_open())
            return nullptr;
        return qlx::api::create_f0model (std::move (stream));
    }

private:
    std::shared_ptr<DatabaseModel> model;
};
} // namespace

bool InstalledPitchVoices::isInstalled (const juce::String& name) const
{
    return DatabaseManager::getInstance()->getCollection (name) != nullptr;
}

std::shared_ptr<const PitchVoice> InstalledPitchVoices::findModel (const juce::String& name, const juce::String& version) const
{
    auto model = DatabaseManager::getInstance()->findModel (name, version);
    if (model == nullptr || ! model->isLoaded())
        return nullptr;
    return std::make_shared<InstalledPitchVoice> (std::move (model));
}
