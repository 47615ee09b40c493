/*
 * Adapts the voice database to the interface the automatic pitch tools use. A lookup asks the
 * shared DatabaseManager for a model and wraps it in an adapter that forwards each call to that
 * model.
 */
#include "appmodel/InstalledPitchVoices.h"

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
    std::shared_ptr<AutoPitchGenerator> createAutoPitchGenerator (AutoPitchGenerator::Services services) const override
    {
        return model->createAutoPitchGenerator (services);
    }

private:
    // Shared ownership keeps the model alive for as long as a caller holds the adapter.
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
    // A model that is found but not loaded counts as absent, so callers get null for both.
    if (model == nullptr || ! model->isLoaded())
        return nullptr;
    return std::make_shared<InstalledPitchVoice> (std::move (model));
}
