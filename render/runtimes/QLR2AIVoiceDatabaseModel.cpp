/*
 * Fills in the AI voice's abilities on top of the generic identity. The file is opened again
 * twice: the voice loader reads the configuration, then a container gives the feature entries,
 * where some count by their text and others by being present. A failure at any stage returns false
 * and leaves the later fields at their defaults.
 */
#include "render/runtimes/QLR2AIVoiceDatabaseModel.h"

#include "formats/Utf8Text.h"

#include "render/runtimes/VoiceDatabaseNames.h"

#include "engine/container/container.h"
#include "engine/voicedb/voice_loader.h"

bool QLR2AIVoiceDatabaseModel::load()
{
    namespace names = VoiceDatabaseNames;
    if (! QLR2DatabaseModel::load())
        return false;
    auto stream = openFileStream();
    if (stream == nullptr)
        return false;
    {
        const qlx::voice_loader_nofs loader (std::move (stream));
        if (! loader.is_valid())
            return false;
        qualityMode = Utf8Text::decodeLeniently (loader.config.m_vocoder_type);
        perNoteLanguage = loader.config.m_timbre_type == names::perNoteLanguageTimbreType;
    }

    const auto container = openContainer();
    if (container == nullptr)
        return false;
    timbreRetakes = readEntryText (*container, names::timbreRetakesEntry) == "true";
    arpabetTwdw = readEntryText (*container, names::arpabetTwdwEntry) == "true";
    // Without the distilled pitch model the list stays empty, so supportsRapInLanguage() is false
    // for each language.
    if (container->exists (names::pitchModelDistilled))
        rapLanguages.addTokens (readEntryText (*container, names::rapLanguagesEntry), " ", "'");
    vibratoModulation = container->exists (names::vibratoModulationEntry);
    improvisation = container->exists (names::improvisationEntry);
    // A missing entry means a singing voice.
    musicalPreference = container->exists (names::musicalPreferenceEntry) ? readEntryText (*container, names::musicalPreferenceEntry) : "sing";
    return true;
}
