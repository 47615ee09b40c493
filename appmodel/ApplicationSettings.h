// The process-wide store of the user's preferences: a value tree of type "ApplicationSettings"
// with one child tree per section ("General", "Audio", "Editor", "LiveRender", ...), read from
// settings.xml on first use and written back atomically shortly after every batch of changes
// and when the store or an application model goes away. Typed accessors read a missing key as
// its default; a few changes are announced as events of the store.
//
// Threads: the tree is read and written on the message thread. Other threads read through the
// same getters, which then answer from a copy of the tree taken on the message thread after
// each change (they never touch, nor create nodes in, the live tree).
#pragma once

#include "appmodel/NavigationModifiers.h"
#include "model/TopLevelObject.h"
#include "render/output/OutputBuffer.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ApplicationSettings : public TopLevelObject,
                            public juce::DeletedAtShutdown,
                            private juce::ValueTree::Listener,
                            private juce::Timer
{
public:
    enum LrsThrottleMode
    {
        performance = 0,
        balanced = 1,
        powerSave = 2
    };

    enum TelemetryConsent
    {
        notAnswered = 0,
        accepted = 1,
        declined = 2
    };

    enum RecordingQuantizationMode
    {
        askMe = 0,
        snapToGrid = 1,
        smart = 2,
        off = 3
    };

    enum EditorPasteBehavior
    {
        notChosen = 0,
        pasteAtPlayheadPosition = 1,
        pasteAtSamePositionOnScreen = 2
    };

    using NavigationModifiers = ::NavigationModifiers;

    struct EventInterfaceLanguageChanged : juce::Message
    {
    };
    struct EventInterfaceScalingFactorChanged : juce::Message
    {
    };
    struct EventAudioMasterGainChanged : juce::Message
    {
    };
    struct EventRepaintRequest : juce::Message
    {
    };
    struct EventMetronomeSettingsChanged : juce::Message
    {
    };
    // The consent popup answers while the settings panel may be open.
    struct EventTelemetryConsentChanged : juce::Message
    {
    };

    // How long after a change the tree is written: a burst of changes is saved once.
    static constexpr int saveDelayMs = 1000;
    static constexpr int maxRecentFiles = 20;

    // With load set, settings.xml (ApplicationPaths::getSettingsFile) is read at once.
    explicit ApplicationSettings (bool load = false);
    // Writes a pending save; a store without pending changes writes nothing.
    ~ApplicationSettings() override;

    // The store, created and loaded on first use from any thread. On the creating thread a call
    // made while loading is still running gets the store being built. It goes with the
    // framework's shutdown, or earlier through deleteInstance.
    static ApplicationSettings& getInstance();
    static void deleteInstance();

    // True when settings.xml existed and parsed. A file that does not parse is renamed aside,
    // the defaults are used and getLoadProblem says so.
    bool loadFromFile();
    // Writes the tree through a temporary file that then replaces settings.xml; a failure
    // leaves the previous file and is posted as a status-bar message.
    bool saveToFile();
    // Writes now when a save is pending.
    void flushPendingSave();
    bool isSavePending() const { return isTimerRunning(); }

    // Why the last load fell back to the defaults; empty when it did not. Taking it clears it.
    juce::String takeLoadProblem();

    void applyInterfaceLanguage();
    void applyInterfaceScalingFactor();
    // Hands the "HNNI" values to the voice runtimes, which build AI voices on render threads and
    // so never read this tree themselves.
    void applyInferenceSettings();
    // The look and feel lives above this layer: the shell installs, once and before the store is
    // created, how to apply it; every store applies it when it loads.
    static void setThemeApplier (std::function<void()> applier);
    void applyTheme();

    void addListener (juce::ValueTree::Listener* listener) { tree.addListener (listener); }
    void removeListener (juce::ValueTree::Listener* listener) { tree.removeListener (listener); }

    // A deep copy of the whole tree, safe to call from any thread.
    juce::ValueTree getSnapshot() const;

    // Sections, created (appended) when missing. Message thread.
    juce::ValueTree getSection (const juce::Identifier& name);
    juce::ValueTree getUILayoutSection() { return getSection ("UILayout"); }
    juce::ValueTree getSidePanelsSection (const juce::Identifier& panelId);
    juce::ValueTree getGeneralSection() { return getSection ("General"); }
    juce::ValueTree getAudioSection() { return getSection ("Audio"); }
    juce::ValueTree getEditorSection() { return getSection ("Editor"); }
    juce::ValueTree getLiveRenderSection() { return getSection ("LiveRender"); }
    juce::ValueTree getKeyboardSection() { return getSection ("Keyboard"); }
    juce::ValueTree getHNNISection() { return getSection ("HNNI"); }

    // "General"
    juce::String getInterfaceLanguage() const { return read ("General", "interfaceLanguage", "en-us"); }
    void setInterfaceLanguage (const juce::String& code) { write ("General", "interfaceLanguage", code); }
    double getInterfaceScalingFactor() const { return readNumber ("General", "interfaceScalingFactor", 1.0, 0.5, 4.0); }
    void setInterfaceScalingFactor (double factor) { write ("General", "interfaceScalingFactor", factor); }
    bool getCheckUpdateOnStartup() const { return read ("General", "checkUpdateOnStartup", true); }
    void setCheckUpdateOnStartup (bool on) { write ("General", "checkUpdateOnStartup", on); }
    TelemetryConsent getTelemetryConsent() const;
    void setTelemetryConsent (bool accepted);

    // "Editor"
    NavigationModifiers getNavigationModifiers() const;
    bool getDisplayBackgroundImage() const { return read ("Editor", "displayBackgroundImage", false); }
    void setDisplayBackgroundImage (bool on) { write ("Editor", "displayBackgroundImage", on); }
    double getBackgroundTransparency() const { return readNumber ("Editor", "backgroundTransparency", 0.5, 0.0, 1.0); }
    void setBackgroundTransparency (double value) { write ("Editor", "backgroundTransparency", value); }
    bool getPlayheadFollowStatus() const { return read ("Editor", "playheadFollowStatus", true); }
    void setPlayheadFollowStatus (bool on) { write ("Editor", "playheadFollowStatus", on); }
    bool getPlaybackResumeMode() const { return read ("Editor", "playbackResumeMode", true); }
    void setPlaybackResumeMode (bool on) { write ("Editor", "playbackResumeMode", on); }
    bool getRecordingOverwriteMode() const { return read ("Editor", "recordingOverwriteMode", true); }
    void setRecordingOverwriteMode (bool on) { write ("Editor", "recordingOverwriteMode", on); }
    RecordingQuantizationMode getRecordingQuantizationMode() const;
    void setRecordingQuantizationMode (int mode);
    bool getMetronomeEnabled() const { return read ("Editor", "metronomeEnabled", false); }
    void setMetronomeEnabled (bool on);
    bool getMetronomeAlwaysOn() const { return read ("Editor", "metronomeAlwaysOn", false); }
    void setMetronomeAlwaysOn (bool on);
    bool getOverlaplessResizingMode() const { return read ("Editor", "overlaplessResizingMode", true); }
    void setOverlaplessResizingMode (bool on) { write ("Editor", "overlaplessResizingMode", on); }
    bool getShowRenderingAnimation() const { return read ("Editor", "showRenderingAnimation", true); }
    void setShowRenderingAnimation (bool on) { write ("Editor", "showRenderingAnimation", on); }
    EditorPasteBehavior getEditorPasteBehavior() const;
    void setEditorPasteBehavior (int behavior);
    bool getResetPitchFromSingToManualMode() const { return read ("Editor", "resetPitchFromSingToManualMode", false); }
    void setResetPitchFromSingToManualMode (bool on) { write ("Editor", "resetPitchFromSingToManualMode", on); }
    bool getResetPitchFromManualToSingMode() const { return read ("Editor", "resetPitchFromManualToSingMode", true); }
    void setResetPitchFromManualToSingMode (bool on) { write ("Editor", "resetPitchFromManualToSingMode", on); }
    bool getInstantModeOnProjectCreation() const { return read ("Editor", "instantModeOnProjectCreation", true); }
    void setInstantModeOnProjectCreation (bool on) { write ("Editor", "instantModeOnProjectCreation", on); }
    juce::String getDefaultLyrics() const { return read ("Editor", "defaultLyrics", "la"); }
    void setDefaultLyrics (const juce::String& lyrics) { write ("Editor", "defaultLyrics", lyrics); }
    juce::String getDefaultPitchMode() const { return read ("Editor", "defaultPitchMode", "sing"); }
    void setDefaultPitchMode (const juce::String& mode) { write ("Editor", "defaultPitchMode", mode); }
    // True: erasing removes points; false: erasing sets them to zero.
    bool getParameterEraseBehavior() const;
    void setParameterEraseBehavior (bool removePoints);
    int64_t getParameterPointCreationAnchorSeparation() const;
    void setParameterPointCreationAnchorSeparation (int64_t blicks);
    bool getParameterAutoCreateAnchors() const { return read ("Editor", "parameterAutoCreateAnchors", true); }
    void setParameterAutoCreateAnchors (bool on) { write ("Editor", "parameterAutoCreateAnchors", on); }
    bool getParameterHidePointsInFreehandMode() const { return read ("Editor", "parameterHidePointsInFreehandMode", true); }
    void setParameterHidePointsInFreehandMode (bool on) { write ("Editor", "parameterHidePointsInFreehandMode", on); }
    bool getParameterSimplifyFreehandStrokes() const { return read ("Editor", "parameterSimplifyFreehandStrokes", true); }
    void setParameterSimplifyFreehandStrokes (bool on) { write ("Editor", "parameterSimplifyFreehandStrokes", on); }
    // -5 (keep the played timing) to 5 (prefer simple positions), 0 unless set.
    double getSmartQuantizationSimplicity() const { return readNumber ("Editor", "smartQuantizationRhythmicSimplicity", 0.0, -5.0, 5.0); }
    // The ornamentation's tendencies to split on the left and on the right, in percent; 80 unless set.
    double getAutoOrnamentationAttack() const { return readNumber ("Editor", "autoOrnamentationAttack", 80.0, 50.0, 150.0); }
    double getAutoOrnamentationRelease() const { return readNumber ("Editor", "autoOrnamentationRelease", 80.0, 50.0, 150.0); }
    // Short silences are those up to a quarter divided by 2 to this power (0-7), 4 unless set.
    int getShortSilenceBeatPowerFraction() const { return (int) readNumber ("Editor", "shortSilenceBeatPowerFraction", 4, 0, 7); }
    bool getParameterSnapPointsToZero() const { return read ("Editor", "parameterSnapPointsToZero", true); }
    void setParameterSnapPointsToZero (bool on) { write ("Editor", "parameterSnapPointsToZero", on); }

    // "LiveRender"
    // Block size defaults to a quarter of the sample rate.
    LRS::OutputBuffer::Format getSampleRateAndBlockSize() const;
    void setSampleRate (int rate) { write ("LiveRender", "sampleRate", rate); }
    void setBlockSize (int size) { write ("LiveRender", "blockSize", size); }
    int getPlaybackBufferCapacity() const { return (int) readNumber ("LiveRender", "playbackBufferCapacity", 4, 1, 64); }
    void setPlaybackBufferCapacity (int blocks) { write ("LiveRender", "playbackBufferCapacity", blocks); }
    // The physical core count unless set, at least 1, and 2 when saving power.
    int getLrsNumThreads() const;
    void setLrsNumThreads (int count);
    LrsThrottleMode getLrsThrottleMode() const;
    void setLrsThrottleMode (int mode);
    // The render throttle factor of the mode: 1.0, 0.4 or 0.1.
    static double getThrottleFactor (LrsThrottleMode mode);

    // "Audio": the master gain in decibels, -3 when unset.
    double getMasterGainDecibels() const { return readNumber ("Audio", "masterGain", -3.0, -100.0, 12.0); }
    void setMasterGainDecibels (double decibels) { write ("Audio", "masterGain", decibels); }

    // "RecentlyOpenedFiles", most recent first.
    juce::Array<juce::File> getRecentlyOpenedFiles() const;
    void setRecentlyOpenedFiles (const juce::File& file);

    // "Scripts"
    juce::Array<juce::KeyPress> getScriptKeyMapping (const juce::String& scriptName) const;
    void setScriptKeyMapping (const juce::String& scriptName, const juce::Array<juce::KeyPress>& keys);

private:
    juce::var read (const char* section, const char* key, const juce::var& defaultValue) const;
    // A number as stored, or the default when it is missing, no plain number or outside
    // [lowest, highest]: a file edited by hand must not size buffers or start threads unchecked.
    double readNumber (const char* section, const char* key, double defaultValue, double lowest, double highest) const;
    void write (const char* section, const char* key, const juce::var& value);
    juce::ValueTree findScriptItem (const juce::ValueTree& scripts, const juce::String& name) const;
    void treeChanged();
    void refreshSnapshot();

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { treeChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { treeChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { treeChanged(); }
    void timerCallback() override;

    juce::ValueTree tree { "ApplicationSettings" };
    mutable juce::CriticalSection snapshotLock;
    juce::ValueTree snapshot { "ApplicationSettings" };
    juce::String loadProblem;
};
