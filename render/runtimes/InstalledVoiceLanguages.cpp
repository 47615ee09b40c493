/*
 * Looks up the model in the voice catalogue on every call and keeps nothing between calls.
 */
#include "render/runtimes/InstalledVoiceLanguages.h"

#include "render/runtimes/DatabaseManager.h"

void InstalledVoiceLanguages::resolveLanguage (const DBInfo& database, juce::String& language, juce::String& phoneset) const
{
    // Without a matching model, both strings stay as the caller passed them.
    if (const auto model = DatabaseManager::getInstance()->findModel (database.name, database.version))
        model->resolveLanguage (language, phoneset);
}

bool InstalledVoiceLanguages::supportsPerNoteLanguage (const DBInfo& database) const
{
    // A voice that is not found counts as not supporting it.
    const auto model = DatabaseManager::getInstance()->findModel (database.name, database.version);
    return model != nullptr && model->supportsPerNoteLanguage();
}
