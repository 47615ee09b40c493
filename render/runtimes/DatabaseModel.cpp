#include "render/runtimes/DatabaseModel.h"

#include "engine/container/container.h"
#include "engine/container/filestream.h"

DatabaseModel::DatabaseModel (const DatabaseVersionCollection* owner, juce::File containerFile)
    : collection (owner), file (std::move (containerFile))
{
}

std::shared_ptr<DatabaseModel> DatabaseModel::createAndLoad (const DatabaseVersionCollection* owner, const juce::File& containerFile)
{
    if (! containerFile.existsAsFile())
        return nullptr;
    auto model = std::make_shared<DatabaseModel> (owner, containerFile);
    model->loaded = model->load();
    return model;
}

bool DatabaseModel::load()
{
    nofs::container voice (std::make_unique<nofs::filestream> (file.getFullPathName().toStdString(), false), false);
    if (! voice.is_open())
        return false;

    const auto nameText = juce::String::fromUTF8 (voice.read_file (nameEntry).c_str());
    const auto versionText = juce::String::fromUTF8 (voice.read_file (versionEntry).c_str());
    if (nameText.isEmpty() || versionText.isEmpty())
        return false;
    name = nameText;
    version = DatabaseVersionNumber::fromString (versionText);
    vendor = juce::String::fromUTF8 (voice.read_file (vendorEntry).c_str());
    return true;
}
