/*
 * Keeps the preferences in one live value tree and reacts to its changes. Setters and direct edits
 * of a section both reach the tree listener, which refreshes the snapshot, restarts the save timer
 * and then applies or announces certain settings. Getters go through a read that uses the live
 * tree on the message thread and the locked snapshot elsewhere. Loading swaps in a whole new tree
 * with the listener detached, so it has to refresh the snapshot and apply the settings itself.
 */
#include "appmodel/ApplicationSettings.h"

#include "render/runtimes/DatabaseRuntimeManager.h"

#include "appmodel/ApplicationPaths.h"
#include "appmodel/StatusBarMessages.h"
#include "formats/CheckedFileReader.h"
#include "formats/JsonReader.h"
#include "formats/NumberText.h"
#include "formats/ProjectFormat.h"
#include "formats/SafeFileWriter.h"
#include "formats/SafeXml.h"

#include <limits>
#include <mutex>

namespace
{
// Decides which copy of the settings a getter may use. While no message manager exists, every
// thread counts as the owner and works on the live tree.
bool isOwnerThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

struct SettingsHolder
{
    // Recursive because loading can call getInstance again on the thread that already holds it; a
    // plain mutex would deadlock there.
    std::recursive_mutex lock;
    // Set once loading has finished, so the lock-free path in getInstance never hands out a
    // half-loaded store.
    std::atomic<ApplicationSettings*> instance { nullptr };
    // Read and written only with the lock held, and null except while getInstance is loading.
    ApplicationSettings* underConstruction = nullptr;
};

// A function-local static is built on first use, so the holder is ready whichever static
// initialiser asks first.
SettingsHolder& settingsHolder()
{
    static SettingsHolder holder;
    return holder;
}

std::function<void()>& installedThemeApplier()
{
    static std::function<void()> applier;
    return applier;
}
} // namespace

ApplicationSettings::ApplicationSettings (bool load)
{
    // Listening starts before loading; loadFromFile detaches the listener and attaches it again
    // around its swap of the tree.
    tree.addListener (this);
    if (load)
        loadFromFile();
    else
        refreshSnapshot();
}

ApplicationSettings::~ApplicationSettings()
{
    auto* self = this;
    // Clears the shared pointer only if it refers to this object. A separately constructed store
    // can therefore be destroyed without unpublishing the shared one, and a shared store deleted
    // by the framework's shutdown leaves no dangling pointer.
    settingsHolder().instance.compare_exchange_strong (self, nullptr);
    flushPendingSave();
    tree.removeListener (this);
}

ApplicationSettings& ApplicationSettings::getInstance()
{
    auto& holder = settingsHolder();
    if (auto* existing = holder.instance.load())
        return *existing;

    // Checked a second time under the lock: another thread may have finished building the store
    // between the first check and here.
    const std::lock_guard<std::recursive_mutex> guard (holder.lock);
    if (auto* existing = holder.instance.load())
        return *existing;
    // The creating thread re-entering from inside loading gets the store it is building.
    if (holder.underConstruction != nullptr)
        return *holder.underConstruction;

    // Constructed without loading so that underConstruction can be set first. Had the constructor
    // loaded the file, a nested getInstance call would have found neither pointer and started a
    // second store.
    auto store = std::make_unique<ApplicationSettings>();
    holder.underConstruction = store.get();
    store->loadFromFile();
    holder.underConstruction = nullptr;
    // Ownership leaves the unique_ptr here; from now on deleteInstance or the framework's shutdown
    // deletes the store.
    holder.instance.store (store.release());
    return *holder.instance.load();
}

void ApplicationSettings::deleteInstance()
{
    auto& holder = settingsHolder();
    const std::lock_guard<std::recursive_mutex> guard (holder.lock);
    // The pointer is already null when the destructor runs, so the destructor's own
    // compare-exchange changes nothing.
    delete holder.instance.exchange (nullptr);
}

bool ApplicationSettings::loadFromFile()
{
    const auto file = ApplicationPaths::getSettingsFile();
    if (! file.existsAsFile())
    {
        // Without a file the tree keeps what it held. No save is started either, so a first run
        // writes no file until something changes.
        applyTheme();
        refreshSnapshot();
        applyInferenceSettings();
        return false;
    }

    // Read as any file from outside: a damaged one must reach the recovery below, not hang or
    // overflow the parser. A key no parser can read (earlier versions wrote some made from
    // names in voice data) costs only itself.
    juce::ValueTree loaded;
    juce::StringArray dropped;
    // The size is limited before anything is parsed. The text then goes through a parser that
    // reports the attributes it had to drop, so one bad key does not cost the rest of the file.
    const auto read = CheckedFileReader::read (file, JsonReader::documentLimits.maximumBytes);
    if (const auto xml = SafeXml::parseDroppingBrokenAttributes (read.ok() ? ProjectFormat::readText (read.data) : juce::String(), dropped))
        loaded = juce::ValueTree::fromXml (*xml);
    const auto parsed = loaded.isValid();
    if (parsed && ! dropped.isEmpty())
        loadProblem = ProjectFormat::abbreviate ("Settings that could not be read were left out: " + dropped.joinIntoString (", "), 200);
    if (read.notAFile)
    {
        // Something else in its place (a FIFO, a device) holds no settings to keep: it is named.
        loadProblem = read.problem + " The defaults are used.";
        loaded = juce::ValueTree ("ApplicationSettings");
    }
    else if (! parsed)
    {
        // Keep the damaged file for the user instead of overwriting it with defaults.
        const auto aside = file.getSiblingFile ("settings.damaged.xml").getNonexistentSibling();
        // A damaged file kept earlier is not overwritten: if settings.damaged.xml exists, the new
        // one becomes "settings.damaged (2).xml". If the move fails, the damaged file stays where
        // it is until a later save replaces it.
        const auto kept = file.moveFileTo (aside);
        loadProblem = kept ? juce::String ("The settings file could not be read; it was kept as \"_\" and the defaults are used.").replace ("_", aside.getFileName())
                           : juce::String ("The settings file could not be read; the defaults are used.");
        loaded = juce::ValueTree ("ApplicationSettings");
    }

    // The loaded values are no change of their own: the listener is detached meanwhile.
    tree.removeListener (this);
    // The assignment points the member at other data. Section trees fetched before this line still
    // refer to the old data, and changes made through them no longer reach the store, so sections
    // must be fetched again after a load.
    tree = loaded;
    tree.addListener (this);
    // With the listener detached nobody else refreshes the snapshot. It must happen before the
    // apply calls below, because off the message thread their reads are answered from it.
    refreshSnapshot();

    // The file is written again without the keys left out, so that they are reported once.
    if (! dropped.isEmpty() && isOwnerThread())
        startTimer (saveDelayMs);

    if (parsed)
        applyInterfaceLanguage();
    applyTheme();
    applyInferenceSettings();
    return parsed;
}

bool ApplicationSettings::saveToFile()
{
    // Stopping the timer marks the save as done before it is tried. A failed save is therefore not
    // repeated by itself; the next change starts a new one.
    stopTimer();
    const auto file = ApplicationPaths::getSettingsFile();
    const auto xml = tree.createXml();
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    // The file is not touched when its folder cannot be created. The text is written as UTF-8
    // without a byte order mark and with CRLF line ends.
    const auto written = file.getParentDirectory().createDirectory().wasOk()
                         && SafeFileWriter::write (file, [&] (juce::OutputStream& out) { return out.writeText (text, false, false, "\r\n"); });
    if (! written)
        postStatusBarMessage (this, juce::String ("Settings could not be saved to \"_\".").replace ("_", file.getFullPathName()), 0, true);
    return written;
}

void ApplicationSettings::flushPendingSave()
{
    // The running timer is the only record of unsaved changes, so no separate flag has to be kept
    // in step with it.
    if (isTimerRunning())
        saveToFile();
}

void ApplicationSettings::timerCallback()
{
    // A JUCE timer repeats until it is stopped; saveToFile stops it, which makes this a single
    // shot.
    saveToFile();
}

juce::String ApplicationSettings::takeLoadProblem()
{
    return std::exchange (loadProblem, {});
}

void ApplicationSettings::applyInterfaceLanguage()
{
    const auto code = getInterfaceLanguage();
    // This code needs no translation file: with the mappings removed, the texts in the program are
    // shown as they are.
    if (code == "en-us")
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }
    // JUCE takes ownership of the new mappings and deletes the previous ones. The false makes the
    // lookup of texts case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (ApplicationPaths::getTranslationFile (code), false));
}

// Not called by loadFromFile. A stored factor takes effect when the setting changes or when
// someone outside calls this.
void ApplicationSettings::applyInterfaceScalingFactor()
{
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) getInterfaceScalingFactor());
}

void ApplicationSettings::setThemeApplier (std::function<void()> applier)
{
    installedThemeApplier() = std::move (applier);
}

// Hands over the complete set each time, so a change of one "HNNI" value also reads the others
// again. A fractional pipelineParallelism is cut to a whole number, and one outside 1 to 13
// becomes 4.
void ApplicationSettings::applyInferenceSettings()
{
    LRS::InferenceSettings settings;
    settings.enableF16C = read ("HNNI", "enableF16C", true);
    settings.enableQuantization = read ("HNNI", "enableQuantization", true);
    settings.pipelineParallelism = (int) readNumber ("HNNI", "pipelineParallelism", 4, 1, 13);
    settings.weightCacheFolder = ApplicationPaths::getVoiceCacheFolder();
    LRS::DatabaseRuntimeManager::getInstance().setInferenceSettings (settings);
}

void ApplicationSettings::applyTheme()
{
    // An empty function means no applier was installed, and the theme is left alone.
    if (auto& applier = installedThemeApplier())
        applier();
}

juce::ValueTree ApplicationSettings::getSnapshot() const
{
    const juce::ScopedLock guard (snapshotLock);
    // The deep copy shares no nodes with the store, so the caller may keep or change it after the
    // lock is released.
    return snapshot.createCopy();
}

void ApplicationSettings::refreshSnapshot()
{
    // The copy is made before the lock is taken, so readers on other threads wait only for the
    // assignment and not for the copying of the whole tree.
    auto copy = tree.createCopy();
    const juce::ScopedLock guard (snapshotLock);
    snapshot = std::move (copy);
}

void ApplicationSettings::treeChanged()
{
    refreshSnapshot();
    // Starting a running timer begins its delay again. Changes at 0 ms and 600 ms lead to one save
    // at about 1600 ms, and steady changes keep pushing it back.
    startTimer (saveDelayMs);
}

juce::ValueTree ApplicationSettings::getSection (const juce::Identifier& name)
{
    jassert (isOwnerThread());
    // Creating a missing section is itself a change: it notifies the listener, which refreshes the
    // snapshot and starts a save, even if the caller only meant to read.
    return tree.getOrCreateChildWithName (name, nullptr);
}

juce::ValueTree ApplicationSettings::getSidePanelsSection (const juce::Identifier& panelId)
{
    return getUILayoutSection().getOrCreateChildWithName ("SidePanels", nullptr).getOrCreateChildWithName (panelId, nullptr);
}

// Goes through text because values loaded from XML are strings while values set in this run may be
// numbers. The character test turns away words such as "nan" and "inf", and the digit test turns
// away a lone "-" or "e". A value out of range is not clamped: a scaling factor of 8 with the
// range 0.5 to 4 reads as the default 1.0, not as 4.
double ApplicationSettings::readNumber (const char* section, const char* key, double defaultValue, double lowest, double highest) const
{
    const auto text = read (section, key, {}).toString().trim();
    if (text.isEmpty() || ! text.containsOnly ("+-.0123456789eE") || ! text.containsAnyOf ("0123456789"))
        return defaultValue;
    const auto value = NumberText::toDouble (text);
    return value >= lowest && value <= highest ? value : defaultValue;
}

juce::var ApplicationSettings::read (const char* section, const char* key, const juce::var& defaultValue) const
{
    // The const_cast is needed because getSection may create the section. On other threads a
    // missing section is an invalid tree, whose getProperty returns the default, so nothing is
    // created there.
    if (isOwnerThread())
        return const_cast<ApplicationSettings*> (this)->getSection (section).getProperty (key, defaultValue);
    const juce::ScopedLock guard (snapshotLock);
    return snapshot.getChildWithName (section).getProperty (key, defaultValue);
}

void ApplicationSettings::write (const char* section, const char* key, const juce::var& value)
{
    // Setting an identical value does not notify the listener, so it causes neither a save nor an
    // event. The null undo manager keeps settings out of any undo history.
    getSection (section).setProperty (key, value, nullptr);
}

void ApplicationSettings::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Runs before the rest so that a reader on another thread, prompted by one of the events
    // below, finds the new value in the snapshot.
    treeChanged();
    // The listener sits on the root and hears changes at any depth. The type tells the sections
    // apart; nested items such as "FileItem" or "ScriptItem" match none and are just saved.
    const auto type = changed.getType();
    if (type == juce::Identifier ("General"))
    {
        if (property == juce::Identifier ("interfaceLanguage"))
        {
            // Applied before the event goes out, so that receivers rebuilding their texts already
            // get the new language.
            applyInterfaceLanguage();
            sendEvent (std::make_unique<EventInterfaceLanguageChanged>());
        }
        else if (property == juce::Identifier ("interfaceScalingFactor"))
        {
            applyInterfaceScalingFactor();
            sendEvent (std::make_unique<EventInterfaceScalingFactorChanged>());
        }
        else if (property == juce::Identifier ("telemetryConsent"))
        {
            sendEvent (std::make_unique<EventTelemetryConsentChanged>());
        }
    }
    else if (type == juce::Identifier ("HNNI"))
    {
        applyInferenceSettings();
    }
    else if (type == juce::Identifier ("Audio"))
    {
        if (property == juce::Identifier ("masterGain"))
            sendEvent (std::make_unique<EventAudioMasterGainChanged>());
    }
    else if (type == juce::Identifier ("Editor"))
    {
        if (property == juce::Identifier ("parameterHidePointsInFreehandMode") || property == juce::Identifier ("displayBackgroundImage")
            || property == juce::Identifier ("backgroundTransparency"))
            sendEvent (std::make_unique<EventRepaintRequest>());
    }
}

ApplicationSettings::TelemetryConsent ApplicationSettings::getTelemetryConsent() const
{
    const auto text = read ("General", "telemetryConsent", {}).toString();
    // A missing or empty value means the question is still open. Any other text than "accepted"
    // counts as declined, so consent is never inferred from an unknown value.
    if (text.isEmpty())
        return notAnswered;
    return text == "accepted" ? accepted : declined;
}

void ApplicationSettings::setTelemetryConsent (bool accept)
{
    write ("General", "telemetryConsent", accept ? "accepted" : "declined");
}

ApplicationSettings::NavigationModifiers ApplicationSettings::getNavigationModifiers() const
{
    // The modifiers are built from the whole "Editor" section rather than from one key, so the
    // choice of thread made in read is repeated here, with the lock held while the snapshot is
    // used.
    if (isOwnerThread())
        return NavigationModifiers::fromEditorSettings (const_cast<ApplicationSettings*> (this)->getEditorSection());
    const juce::ScopedLock guard (snapshotLock);
    return NavigationModifiers::fromEditorSettings (snapshot.getChildWithName ("Editor"));
}

ApplicationSettings::RecordingQuantizationMode ApplicationSettings::getRecordingQuantizationMode() const
{
    // A missing key reads as askMe, while a text that is present but unknown reads as off. "on" is
    // accepted as another spelling of snapToGrid, though the setter does not write it.
    const auto text = read ("Editor", "recordingQuantizationMode", "askMe").toString();
    if (text == "askMe")
        return askMe;
    if (text == "on" || text == "snapToGrid")
        return snapToGrid;
    return text == "smart" ? smart : off;
}

void ApplicationSettings::setRecordingQuantizationMode (int mode)
{
    write ("Editor", "recordingQuantizationMode", mode == snapToGrid ? "snapToGrid" : mode == smart ? "smart" : mode == off ? "off" : "askMe");
}

void ApplicationSettings::setMetronomeEnabled (bool on)
{
    write ("Editor", "metronomeEnabled", on);
    // Sent from the setter and not from the tree listener. Setting the same value again still
    // sends it, whereas editing the section directly does not.
    sendEvent (std::make_unique<EventMetronomeSettingsChanged>());
}

void ApplicationSettings::setMetronomeAlwaysOn (bool on)
{
    write ("Editor", "metronomeAlwaysOn", on);
    sendEvent (std::make_unique<EventMetronomeSettingsChanged>());
}

ApplicationSettings::EditorPasteBehavior ApplicationSettings::getEditorPasteBehavior() const
{
    const auto text = read ("Editor", "editorPasteBehavior", {}).toString();
    if (text == "PasteAtPlayheadPosition")
        return pasteAtPlayheadPosition;
    return text == "PasteAtSamePositionOnScreen" ? pasteAtSamePositionOnScreen : notChosen;
}

void ApplicationSettings::setEditorPasteBehavior (int behavior)
{
    // Any other behaviour is stored as empty text, which the getter reads back as notChosen.
    write ("Editor", "editorPasteBehavior", behavior == pasteAtPlayheadPosition ? "PasteAtPlayheadPosition"
                                            : behavior == pasteAtSamePositionOnScreen ? "PasteAtSamePositionOnScreen"
                                                                                      : "");
}

bool ApplicationSettings::getParameterEraseBehavior() const
{
    // Every text other than "SetToZeroOnErase" means removing points; a missing key means setting
    // them to zero.
    return read ("Editor", "parameterEraseBehavior", "SetToZeroOnErase").toString() != "SetToZeroOnErase";
}

void ApplicationSettings::setParameterEraseBehavior (bool removePoints)
{
    write ("Editor", "parameterEraseBehavior", removePoints ? "RemovePointsOnErase" : "SetToZeroOnErase");
}

int64_t ApplicationSettings::getParameterPointCreationAnchorSeparation() const
{
    // The default is an eighth of 705600000 and the upper bound is 1024 times that number,
    // 722534400000. Doubles hold whole numbers of this size exactly, so the cast back to an
    // integer loses nothing.
    return (int64_t) readNumber ("Editor", "parameterPointCreationAnchorSeparation", 88200000.0, 0.0, 705600000.0 * 1024.0);
}

void ApplicationSettings::setParameterPointCreationAnchorSeparation (int64_t blicks)
{
    write ("Editor", "parameterPointCreationAnchorSeparation", juce::String (blicks));
}

LRS::OutputBuffer::Format ApplicationSettings::getSampleRateAndBlockSize() const
{
    const auto sampleRate = (int) readNumber ("LiveRender", "sampleRate", 44100, 8000, 384000);
    // Depends on the rate read just before: the block may hold at most one second. At 44100 the
    // default is 11025, and a stored block of 48000 is out of range there and gives 11025 as well.
    const auto blockSize = (int) readNumber ("LiveRender", "blockSize", sampleRate / 4, 16, sampleRate);
    return { 0, blockSize, sampleRate, 2 };
}

int ApplicationSettings::getLrsNumThreads() const
{
    if (getLrsThrottleMode() == powerSave)
        return 2;
    // Only a hand-edited file holds a count below 1; the scheduler needs at least one thread.
    const auto cores = juce::jmax (1, juce::SystemStats::getNumPhysicalCpus());
    // The very low bound lets a stored 0 or -3 through, so that the next line raises it to 1
    // instead of falling back to the core count. The upper bound is 16 or twice the logical cores:
    // with 12 of them it is 24, and a stored 40 reads as the physical core count.
    const auto stored = readNumber ("LiveRender", "lrsNumThreads", cores, std::numeric_limits<int>::min(), juce::jmax (16, 2 * juce::SystemStats::getNumCpus()));
    return juce::jmax (1, (int) stored);
}

void ApplicationSettings::setLrsNumThreads (int count)
{
    write ("LiveRender", "lrsNumThreads", juce::jmax (1, count));
}

ApplicationSettings::LrsThrottleMode ApplicationSettings::getLrsThrottleMode() const
{
    const auto text = read ("LiveRender", "lrsThrottleMode", "Balanced").toString();
    if (text == "Performance")
        return performance;
    return text == "PowerSave" ? powerSave : balanced;
}

void ApplicationSettings::setLrsThrottleMode (int mode)
{
    // An unknown mode is stored as empty text, which the getter reads as balanced.
    write ("LiveRender", "lrsThrottleMode", mode == performance ? "Performance" : mode == balanced ? "Balanced" : mode == powerSave ? "PowerSave" : "");
}

double ApplicationSettings::getThrottleFactor (LrsThrottleMode mode)
{
    return mode == performance ? 1.0 : mode == powerSave ? 0.1 : 0.4;
}

juce::Array<juce::File> ApplicationSettings::getRecentlyOpenedFiles() const
{
    juce::ValueTree section;
    {
        if (isOwnerThread())
            section = const_cast<ApplicationSettings*> (this)->getSection ("RecentlyOpenedFiles");
        else
        {
            const juce::ScopedLock guard (snapshotLock);
            // Copied under the lock so that the loop below can build the file list after the lock
            // is released.
            section = snapshot.getChildWithName ("RecentlyOpenedFiles").createCopy();
        }
    }
    juce::Array<juce::File> files;
    for (const auto& item : section)
        files.add (juce::File (item.getProperty ("path", "").toString()));
    return files;
}

void ApplicationSettings::setRecentlyOpenedFiles (const juce::File& file)
{
    auto files = getRecentlyOpenedFiles();
    const auto path = file.getFullPathName();
    int existing = -1;
    // Stops at the first entry with the same full path; existing stays -1 when there is none.
    for (int i = 0; i < files.size() && existing < 0; ++i)
        if (files.getReference (i).getFullPathName() == path)
            existing = i;

    // A known file moves to the front and the length stays the same. A new one is inserted there,
    // and if that makes 21 entries the last, least recently opened one is dropped.
    if (existing >= 0)
        files.move (existing, 0);
    else
    {
        files.insert (0, file);
        if (files.size() > maxRecentFiles)
            files.resize (maxRecentFiles);
    }

    auto section = getSection ("RecentlyOpenedFiles");
    // The section is rebuilt from the list. Each removal and each append notifies the listener,
    // but the restarted timer folds them into one save.
    section.removeAllChildren (nullptr);
    for (const auto& f : files)
        section.appendChild (juce::ValueTree ("FileItem", { { "path", f.getFullPathName() } }), nullptr);
}

// The returned item shares its node with the tree searched, so setting a property on an item of
// the live tree changes the store. An invalid tree means that no item has the name.
juce::ValueTree ApplicationSettings::findScriptItem (const juce::ValueTree& scripts, const juce::String& name) const
{
    for (const auto& item : scripts)
        if (item.getProperty ("name").toString() == name)
            return item;
    return {};
}

juce::Array<juce::KeyPress> ApplicationSettings::getScriptKeyMapping (const juce::String& scriptName) const
{
    juce::String mapping;
    if (isOwnerThread())
    {
        const auto item = findScriptItem (const_cast<ApplicationSettings*> (this)->getSection ("Scripts"), scriptName);
        mapping = item.getProperty ("keyMapping").toString();
    }
    else
    {
        const juce::ScopedLock guard (snapshotLock);
        // Only the text is taken under the lock; splitting and parsing it happen afterwards.
        mapping = findScriptItem (snapshot.getChildWithName ("Scripts"), scriptName).getProperty ("keyMapping").toString();
    }

    juce::Array<juce::KeyPress> keys;
    if (mapping.isEmpty())
        return keys;
    for (const auto& piece : juce::StringArray::fromTokens (mapping, ",", ""))
        keys.add (juce::KeyPress::createFromDescription (piece));
    return keys;
}

void ApplicationSettings::setScriptKeyMapping (const juce::String& scriptName, const juce::Array<juce::KeyPress>& keys)
{
    auto scripts = getSection ("Scripts");
    auto item = findScriptItem (scripts, scriptName);
    if (! item.isValid())
    {
        item = juce::ValueTree ("ScriptItem");
        // The name is set while the item is still detached, so the listener first sees it complete
        // when it is appended.
        item.setProperty ("name", scriptName, nullptr);
        scripts.appendChild (item, nullptr);
    }
    juce::StringArray descriptions;
    for (const auto& key : keys)
        descriptions.add (key.getTextDescription());
    // An empty key list stores an empty mapping and keeps the item; the getter then returns no
    // keys.
    item.setProperty ("keyMapping", descriptions.joinIntoString (","), nullptr);
}
