// Where the program finds its folders and resource files. Writable data lives in folders beside
// the executable (the application folder); shared data folders (fonts, language data) are
// searched upward from it. Nothing is cached: every call looks at the file system again, so a
// resource installed while the program runs is found by the next call.
#pragma once

#include <juce_core/juce_core.h>

namespace ApplicationPaths
{
juce::File getApplicationFolder();
juce::File getDatabasesFolder();
juce::File getDictionariesFolder();
juce::File getSettingsFolder();
juce::File getTranslationsFolder();
juce::File getScriptsFolder();
juce::File getDocsFolder();
juce::File getRecoveryFolder();
// The laid-out weights of AI voices, kept between runs so that a voice loads without converting
// them again; anything in it may be deleted.
juce::File getVoiceCacheFolder();
// The user's documents folder / "Quillora Downloads", created when missing.
juce::File getDownloadsFolder();

// "settings/settings.xml" and "settings/voice-presets.json" in the application folder.
juce::File getSettingsFile();
juce::File getVoicePresetsFile();
// The same rule for any executable location.
juce::File getVoicePresetsFile (const juce::File& executable);
// translations/<code>.txt; a dotted ending of the code is replaced by ".txt".
juce::File getTranslationFile (const juce::String& code);

// Shared data folders, searched upward (see findUpward); empty when not found.
juce::File getFontsFolder();
juce::File getClfDataFolder();
juce::File getApplicationFontFile();

// Network files are parsed at start-up, so they are taken only from the program's own folder
// (the application folder, then its "AppData" child), never from an ancestor folder or the
// working directory where anyone could have placed one. Empty when absent.
juce::File getPitchModelFile();
juce::File getOrnamentationModelFile();
juce::File getPayloadModelFile();

// The first child of that name and kind (folder or regular file) in start or one of its
// ancestors short of the file-system root; failing that, the child inside the nearest "AppData"
// folder found the same way; else the empty file.
juce::File findUpward (const juce::File& start, const juce::String& name, bool wantFolder);

struct TranslationEntry
{
    juce::String code;
    juce::String languageName;
};
// The translation files that name their language, in folder order.
juce::Array<TranslationEntry> getAvailableTranslations();

// Makes every function above treat folder as the application folder while it lives; tests
// use it to keep settings, recovery files and networks out of the build tree.
class ScopedApplicationFolder
{
public:
    explicit ScopedApplicationFolder (const juce::File& folder);
    ~ScopedApplicationFolder();

private:
    juce::File previous;
};
} // namespace ApplicationPaths
