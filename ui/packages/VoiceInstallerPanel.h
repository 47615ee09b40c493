// The wizard that installs a voice package: it verifies the package, shows its notes in the
// interface language, asks where a voice not installed yet goes, runs the installation on a
// worker and ends on a finished or failed page. Modal while it lives on its parent; its launcher
// owns it. Message thread only, apart from the workers, which report through posted calls and
// the atomic progress; a timer copies that into the bar while a worker runs.
#pragma once

#include "render/runtimes/DatabaseModel.h"
#include "ui/packages/InstallerPanel.h"
#include "services/packages/SignedPackage.h"
#include "ui/toolkit/PluginSafeTextEditor.h"

#include <atomic>
#include <functional>

class VoiceInstallerPanel : public InstallerPanel, private juce::Button::Listener, private juce::Timer
{
public:
    enum Page
    {
        scanning = 0,
        notes = 1,
        destination = 2,
        installing = 3,
        finished = 4,
        failed = 5
    };

    VoiceInstallerPanel (juce::Component& parent, std::unique_ptr<SignedPackage> package);
    ~VoiceInstallerPanel() override;

    // Told once when the wizard closes: true after a finished installation.
    std::function<void (bool)> onComplete = [] (bool) {};

    juce::String getTitle() const override;
    int getPage() const noexcept { return page; }
    const juce::String& getErrorText() const noexcept { return errorText; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    const juce::String& getNotesText() const noexcept { return notesText; }
    juce::String getSuccessText() const;
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextEditor& getDestinationEditor() noexcept { return destinationEditor; }
    juce::TextEditor& getNotesEditor() noexcept { return notesEditor; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The notes section for the interface language: sections start at lines "!language <codes>".
    static juce::String selectNotes (const juce::String& notesText, const juce::String& language);

private:
    class PackageScanThread;
    class InstallThread;

    void buttonClicked (juce::Button*) override;
    void timerCallback() override;
    void startWorker (std::unique_ptr<juce::Thread> thread);
    void workerEnded();
    void startPackageScan();
    void onPackageScanned (bool ok);
    bool findInstalledVersion();
    void showPage (int requested);
    void loadNotes();
    void finishInstallation (const juce::Result& outcome);
    void chooseDestination();

    std::unique_ptr<SignedPackage> package;
    int page = scanning;
    SignedPackage::PackageInfo info;
    juce::String errorText, statusText, notesText;
    std::shared_ptr<DatabaseModel> installedVersion;
    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0; // the message thread's copy, which the bar reads
    juce::TextButton previousButton { "Previous" }, nextButton { "Next" }, cancelButton { "Cancel" };
    PluginSafeTextEditor notesEditor, destinationEditor;
    juce::DrawableButton browseButton { "Browse...", juce::DrawableButton::ImageOnButtonBackground };
    juce::ProgressBar progressBar { shownProgress };
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::Thread> worker;

    JUCE_DECLARE_NON_COPYABLE (VoiceInstallerPanel)
};
