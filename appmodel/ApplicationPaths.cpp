/*
 * Works out where the application's files and folders lie, starting from the folder of the running
 * executable or from an override. Fixed folders are plain children of that folder, model files are
 * looked for there and in its AppData, and fonts and clf-data are searched for up the folder tree.
 * Apart from the override nothing is remembered, so a change of folder takes effect on the next
 * call. The override is one static value without a lock, shared by all callers.
 */
#include "appmodel/ApplicationPaths.h"

namespace ApplicationPaths
{
namespace
{
// An empty file means no override. The reference lets ScopedApplicationFolder write the value as
// well as read it.
juce::File& applicationFolderOverride()
{
    static juce::File folder;
    return folder;
}

bool isOfKind (const juce::File& file, bool wantFolder)
{
    return wantFolder ? file.isDirectory() : file.existsAsFile();
}

// Checks `start` and then each parent, but never the root itself: from /a/b/c it tries /a/b/c,
// /a/b and /a. A start that does not exist gives an empty file at once.
juce::File searchAncestors (const juce::File& start, const juce::String& name, bool wantFolder)
{
    for (auto folder = start; folder.exists() && ! folder.isRoot();)
    {
        const auto child = folder.getChildFile (name);
        if (isOfKind (child, wantFolder))
            return child;
        const auto parent = folder.getParentDirectory();
        if (parent == folder || parent.isRoot())
            break;
        folder = parent;
    }
    return {};
}

// Looks in two places without climbing, the application folder before its AppData. An empty result
// means the file is in neither.
juce::File ownNetworkFile (const juce::String& name)
{
    const auto folder = getApplicationFolder();
    if (folder == juce::File())
        return {};
    for (const auto& candidate : { folder.getChildFile (name), folder.getChildFile ("AppData").getChildFile (name) })
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

juce::File inApplicationFolder (const char* name)
{
    return getApplicationFolder().getChildFile (name);
}

juce::File settingsFolderFile (const juce::File& applicationFolder, const char* name)
{
    // The fallback puts the file straight into the working directory, with no "settings" level.
    if (applicationFolder == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile (name);
    return applicationFolder.getChildFile ("settings").getChildFile (name);
}
} // namespace

juce::File getApplicationFolder()
{
    if (applicationFolderOverride() != juce::File())
        return applicationFolderOverride();
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

// These getters just compose paths: they neither create the folder nor check that it exists.
juce::File getDatabasesFolder() { return inApplicationFolder ("databases"); }
juce::File getDictionariesFolder() { return inApplicationFolder ("dicts"); }
juce::File getSettingsFolder() { return inApplicationFolder ("settings"); }
juce::File getTranslationsFolder() { return inApplicationFolder ("translations"); }
juce::File getScriptsFolder() { return inApplicationFolder ("scripts"); }
juce::File getDocsFolder() { return inApplicationFolder ("docs").getChildFile ("third-party"); }
juce::File getRecoveryFolder() { return inApplicationFolder ("recovery"); }
juce::File getVoiceCacheFolder() { return inApplicationFolder ("voice-cache"); }

// Creates the folder on first use. The path is returned whether or not creation succeeded.
juce::File getDownloadsFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Quillora Downloads");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File getSettingsFile() { return settingsFolderFile (getApplicationFolder(), "settings.xml"); }
juce::File getVoicePresetsFile() { return settingsFolderFile (getApplicationFolder(), "voice-presets.json"); }
// Goes by the given executable's folder, so the override has no effect here.
juce::File getVoicePresetsFile (const juce::File& executable)
{
    return settingsFolderFile (executable.getParentDirectory(), "voice-presets.json");
}

// `code` is a file name without its extension, the form getAvailableTranslations returns.
juce::File getTranslationFile (const juce::String& code)
{
    const auto folder = getTranslationsFolder();
    const auto file = folder == juce::File() ? juce::File::getCurrentWorkingDirectory().getChildFile (code) : folder.getChildFile (code);
    return file.withFileExtension ("txt");
}

// The whole climb for `name` itself comes first, so a match far up wins over one inside a nearby
// AppData. After that just the nearest AppData folder is tried; if it lacks the item, those
// further up are not consulted.
juce::File findUpward (const juce::File& start, const juce::String& name, bool wantFolder)
{
    if (auto found = searchAncestors (start, name, wantFolder); found != juce::File())
        return found;
    if (name != "AppData")
        if (auto appData = searchAncestors (start, "AppData", true); appData != juce::File())
            if (const auto child = appData.getChildFile (name); isOfKind (child, wantFolder))
                return child;
    return {};
}

juce::File getFontsFolder() { return findUpward (getApplicationFolder(), "fonts", true); }
juce::File getClfDataFolder() { return findUpward (getApplicationFolder(), "clf-data", true); }

juce::File getApplicationFontFile()
{
    const auto fonts = getFontsFolder();
    if (fonts == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile ("NotoSansCJKjp-Regular.otf");
    return fonts.getChildFile ("NotoSansCJKjp-Regular.otf");
}

juce::File getPitchModelFile() { return ownNetworkFile ("f0.hnni"); }
juce::File getOrnamentationModelFile() { return ownNetworkFile ("ornamentation.hnni"); }
juce::File getPayloadModelFile() { return ownNetworkFile ("payload.hnni"); }

juce::Array<TranslationEntry> getAvailableTranslations()
{
    juce::Array<TranslationEntry> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (getTranslationsFolder(), false, "*.txt", juce::File::findFiles))
    {
        const juce::LocalisedStrings strings (entry.getFile(), false);
        // A file that declares no language name is left out, as it would have nothing to show in a
        // list.
        if (strings.getLanguageName().isNotEmpty())
            entries.add ({ entry.getFile().getFileNameWithoutExtension(), strings.getLanguageName() });
    }
    return entries;
}

// `previous` is saved before the body overwrites the override. Nested scopes must end in reverse
// order, as they do for local variables: an inner scope restores the outer folder, and the outer
// one then restores what came before it.
ScopedApplicationFolder::ScopedApplicationFolder (const juce::File& folder) : previous (applicationFolderOverride())
{
    applicationFolderOverride() = folder;
}

ScopedApplicationFolder::~ScopedApplicationFolder()
{
    applicationFolderOverride() = previous;
}
} // namespace ApplicationPaths
