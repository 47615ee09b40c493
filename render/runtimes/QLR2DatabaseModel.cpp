/*
 * Reads a voice's identity from its container and picks the model class that fits it.
 * createAndLoad() asks create() for an unloaded model of the right kind, then runs the virtual
 * load(), which in the derived classes begins with the generic load here. Streams and containers
 * are opened for one task and dropped at its end, so a model keeps values and no open file.
 * Failures travel as null pointers or false.
 */
#include "render/runtimes/QLR2DatabaseModel.h"

#include "formats/Utf8Text.h"

#include "render/runtimes/QLR2AIVoiceDatabaseModel.h"
#include "render/runtimes/QLR2StandardVoiceDatabaseModel.h"
#include "render/runtimes/VoiceDatabaseNames.h"

#include "engine/container/container.h"
#include "engine/container/filestream.h"
#include "engine/pitchapi/f0model_factory.h"

namespace
{
// Tests the newest generation first, and the first hit wins: a container with the entries of
// levels 5 and 3 gives 5. Level 2 needs both its decoder and its predictor; with one of them alone
// the answer falls to 1 or 0.
int pitchModelLevelOf (nofs::container& container)
{
    namespace names = VoiceDatabaseNames;
    const auto has = [&container] (const char* entry) { return container.exists (entry); };
    if (has (names::pitchModelDistilled))
        return 6;
    if (has (names::pitchModelGen5))
        return 5;
    if (has (names::pitchModelGen4))
        return 4;
    if (has (names::pitchModelGen3))
        return 3;
    if (has (names::pitchModelGen2Decoder) && has (names::pitchModelGen2Predictor))
        return 2;
    return has (names::pitchModelGen1) ? 1 : 0;
}

// Every blank separates: two in a row give an empty entry.
juce::StringArray blankSeparated (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    return tokens;
}
} // namespace

juce::String readEntryText (nofs::container& container, const char* entry)
{
    return Utf8Text::decodeLeniently (container.read_file (entry));
}

QLR2DatabaseModel::~QLR2DatabaseModel() = default;

std::unique_ptr<nofs::stream> QLR2DatabaseModel::openFileStream() const
{
    if (! getFile().existsAsFile())
        return nullptr;
    return std::make_unique<nofs::filestream> (getFile().getFullPathName().toStdString(), false);
}

std::unique_ptr<nofs::container> QLR2DatabaseModel::openContainer() const
{
    auto stream = openFileStream();
    if (stream == nullptr)
        return nullptr;
    return std::make_unique<nofs::container> (std::move (stream), false);
}

std::shared_ptr<AutoPitchGenerator> QLR2DatabaseModel::createAutoPitchGenerator (AutoPitchGenerator::Services services) const
{
    auto stream = openFileStream();
    if (stream == nullptr)
        return nullptr;
    auto pitchModel = qlx::api::create_f0model (std::move (stream));
    if (pitchModel == nullptr)
        return nullptr;
    juce::StringArray rapLanguages;
    // The rap question is virtual, so an AI voice answers from its own list. The generator gets
    // just those of the voice's languages that pass.
    for (const auto& language : getLanguages())
        if (supportsRapInLanguage (language))
            rapLanguages.add (language);
    return AutoPitchGenerator::create (std::move (pitchModel), services, rapLanguages);
}

std::unique_ptr<QLR2DatabaseModel> QLR2DatabaseModel::create (std::weak_ptr<const DatabaseVersionCollection> owner, const juce::File& containerFile)
{
    // A temporary generic model serves to open the file before the kind is known. It gets a copy
    // of owner, because the real model below still needs to take it.
    const auto container = QLR2DatabaseModel (owner, containerFile).openContainer();
    if (container == nullptr)
        return nullptr;
    if (readEntryText (*container, VoiceDatabaseNames::kindEntry) == VoiceDatabaseNames::aiMarker)
        return std::make_unique<QLR2AIVoiceDatabaseModel> (std::move (owner), containerFile);
    return std::make_unique<QLR2StandardVoiceDatabaseModel> (std::move (owner), containerFile);
}

std::shared_ptr<DatabaseModel> QLR2DatabaseModel::createAndLoad (std::weak_ptr<const DatabaseVersionCollection> owner, const juce::File& containerFile)
{
    if (! containerFile.existsAsFile())
        return nullptr;
    std::shared_ptr<QLR2DatabaseModel> model = create (std::move (owner), containerFile);
    // A failed load does not discard the model: the caller gets it with loaded set to false and
    // has to ask before using its values.
    if (model != nullptr)
        model->loaded = model->load();
    return model;
}

bool QLR2DatabaseModel::load()
{
    namespace names = VoiceDatabaseNames;
    const auto container = openContainer();
    if (container == nullptr)
        return false;
    const auto nameText = readEntryText (*container, names::nameEntry);
    const auto versionText = readEntryText (*container, names::versionEntry);
    // Entries that are missing read as empty text, so this test also turns away a file that is no
    // container. It runs before the first field is written.
    if (nameText.isEmpty() || versionText.isEmpty())
        return false;
    name = nameText;
    version = DatabaseVersionNumber::fromString (versionText);
    vendor = readEntryText (*container, names::vendorEntry);
    defaultLanguage = readEntryText (*container, names::defaultLanguageEntry);
    defaultPhoneset = readEntryText (*container, names::defaultPhonesetEntry);
    const auto languageList = readEntryText (*container, names::languageListEntry);
    // A voice without a language list offers its default language alone, so the list has at least
    // one entry.
    languages = languageList.isNotEmpty() ? blankSeparated (languageList) : juce::StringArray { defaultLanguage };
    if (const auto modes = readEntryText (*container, names::vocalModeListEntry); modes.isNotEmpty())
        vocalModes = blankSeparated (modes);
    pitchModelLevel = pitchModelLevelOf (*container);
    return true;
}
