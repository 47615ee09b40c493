/*
 * Takes a voice package from its scan to a finished installation as a chain of pages in one modal
 * panel. The constructor posts the scan; the scan thread checks the digest and posts its answer,
 * which leads to the notes page or the failed page. From there the buttons call showPage, which
 * may pass over the notes and destination pages and itself starts the install thread. Both threads
 * take turns in one worker slot and write an atomic progress that a timer copies for the bar.
 * Their other results reach the message thread as posted calls, and the closing call runs
 * workerEnded before the next page shows.
 */
#include "ui/packages/VoiceInstallerPanel.h"

#include "appmodel/ApplicationSettings.h"
#include "render/runtimes/DatabaseManager.h"
#include "services/packages/PackageMessages.h"
#include "services/packages/VoiceInstallation.h"
#include "services/packages/VoiceRelease.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/UIResourceManager.h"

namespace
{
// These two are colour ids that findColour looks up, not colour values.
constexpr int controlFill = 0x0FF31006;
constexpr int browseIconColour = 0x0FF31005;
// The bar's value is refreshed about 20 times a second while a worker runs.
constexpr int progressCopyMs = 50;

const char* const scanningHeading = "Checking the package...";
const char* const notesHeading = "About this voice";
const char* const destinationHeading = "Install the voice into this folder:";
// getSuccessText fills the underscores with the voice's name and its padded version, in that
// order.
const char* const successTemplate = "_ (ver. _) has been installed.";
const char* const failureHeading = "The voice could not be installed.";
const char* const packageErrorText = "The package holds no voice.";
const char* const damagedPackageText = "The package is damaged or was not signed by its publisher.";
} // namespace

//==============================================================================
class VoiceInstallerPanel::PackageScanThread : public juce::Thread
{
public:
    explicit PackageScanThread (VoiceInstallerPanel& p) : juce::Thread ({}), panel (p) {}

    void run() override
    {
        // The check writes its progress straight into the panel's atomic; the timer on the message
        // thread picks it up from there.
        const auto ok = panel.package->verifyArchiveDigest (&panel.progress);
        juce::Component::SafePointer<VoiceInstallerPanel> target (&panel);
        // The panel may be deleted between this post and its delivery; the safe pointer is null by
        // then and the answer is dropped.
        juce::MessageManager::callAsync ([target, ok] {
            if (target != nullptr)
                target->onPackageScanned (ok);
        });
    }

private:
    VoiceInstallerPanel& panel;
};

class VoiceInstallerPanel::InstallThread : public juce::Thread
{
public:
    // Constructed on the message thread, so the destination and the databases folder are settled
    // before the thread starts. installedVersion is null when the voice is not installed yet.
    InstallThread (VoiceInstallerPanel& p, juce::File destination)
        : juce::Thread ({}), panel (p),
          installation (*p.package, p.installedVersion, std::move (destination), DatabaseManager::getInstance()->getDatabasesFolder())
    {
    }

    // The installation is this thread's own member: the thread ends before it goes. Never killed.
    ~InstallThread() override { stopThread (-1); }

    void run() override
    {
        juce::Component::SafePointer<VoiceInstallerPanel> target (&panel);
        VoiceInstallation::Reporter reporter;
        reporter.progress = [this] (double value) { panel.progress.store (value); };
        // statusText is a plain string that paint reads on the message thread, so the worker posts
        // each new text instead of writing it.
        reporter.status = [target] (const juce::String& text) {
            juce::MessageManager::callAsync ([target, text] {
                if (target != nullptr)
                {
                    target->statusText = text;
                    target->repaint();
                }
            });
        };
        const auto outcome = installation.run (reporter);
        // The outcome is posted once the installation has returned, behind the status texts, so a
        // late status cannot follow the ending page.
        juce::MessageManager::callAsync ([target, outcome] {
            if (target != nullptr)
                target->finishInstallation (outcome);
        });
    }

private:
    VoiceInstallerPanel& panel;
    VoiceInstallation installation;
};

//==============================================================================
VoiceInstallerPanel::VoiceInstallerPanel (juce::Component& parent, std::unique_ptr<SignedPackage> p)
    : InstallerPanel (parent, 500, 200), package (std::move (p))
{
    for (auto* editor : { &notesEditor, &destinationEditor })
    {
        editor->setFont (15.0f);
        editor->setColour (juce::TextEditor::backgroundColourId, findColour (controlFill));
    }
    notesEditor.setMultiLine (true, true);
    notesEditor.setScrollBarThickness (10);
    notesEditor.setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
    notesEditor.setReadOnly (true);
    notesEditor.setEnabled (false);
    destinationEditor.setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId).brighter (0.1f));
    // The drawing is recoloured before the button gets it, because setImages keeps its own copy.
    // Without the drawing the button simply has no picture.
    if (auto folder = UIResourceManager::getInstance()->getDrawable (UIResourceManager::folderDrawing))
    {
        folder->replaceColour (juce::Colours::black, findColour (browseIconColour));
        browseButton.setImages (folder.get());
    }
    progressBar.setColour (juce::ProgressBar::backgroundColourId, findColour (controlFill));

    for (auto* child : std::initializer_list<juce::Component*> { &progressBar, &notesEditor, &destinationEditor, &previousButton,
                                                                 &nextButton, &cancelButton, &browseButton })
        addAndMakeVisible (child);
    for (auto* button : std::initializer_list<juce::Button*> { &previousButton, &nextButton, &cancelButton, &browseButton })
        button->addListener (this);

    // The scan starts from a posted call, after the lines below have entered the modal state and
    // shown the scanning page. Started here directly, a package refused at once would have its
    // failed page overwritten by that scanning page.
    juce::Component::SafePointer<VoiceInstallerPanel> self (this);
    juce::MessageManager::callAsync ([self] {
        if (self != nullptr)
            self->startPackageScan();
    });
    // onComplete is looked up when the wizard closes, so a handler the owner assigns after
    // construction is the one that gets called.
    enterModal ([this] (bool succeeded) { onComplete (succeeded); });
    showPage (scanning);
}

VoiceInstallerPanel::~VoiceInstallerPanel()
{
    // Both steps come before the members are destroyed: the worker reads the package and writes
    // the progress through its reference to this panel. The wait has no time limit.
    stopTimer();
    worker.reset(); // waits for the thread to end
}

// The plain title stands until a package with a voice name has been read; info starts empty and is
// filled by startPackageScan.
juce::String VoiceInstallerPanel::getTitle() const
{
    if (info.name.isEmpty())
        return "Voice Installer";
    return "Voice Installer - " + info.name + " (ver. " + PackageMessages::paddedVersion (info.versionText) + ")";
}

juce::String VoiceInstallerPanel::getSuccessText() const
{
    return PackageMessages::fill (successTemplate, { info.name, PackageMessages::paddedVersion (info.versionText) });
}

//==============================================================================
void VoiceInstallerPanel::startPackageScan()
{
    info = package->readPackageInfo();
    // A package without a container entry or a voice name is refused before the longer digest
    // check starts. A problem the package reader reports is shown in preference to the general
    // text.
    if (package->findEntry (SignedPackage::containerEntry) < 0 || info.name.isEmpty())
    {
        errorText = info.problem.isNotEmpty() ? info.problem : juce::String (packageErrorText);
        showPage (failed);
        return;
    }
    startWorker (std::make_unique<PackageScanThread> (*this));
    repaint();
}

void VoiceInstallerPanel::startWorker (std::unique_ptr<juce::Thread> thread)
{
    // The reset comes first: it waits for the previous thread, whose posted answer can arrive
    // slightly before its run returns. After that no old worker can write into the progress that
    // is zeroed next.
    worker.reset();
    progress.store (0.0);
    worker = std::move (thread);
    worker->startThread();
    startTimer (progressCopyMs);
}

void VoiceInstallerPanel::workerEnded()
{
    // The timer may have missed what the worker wrote in its last 50 ms, so the value is copied
    // once more after the timer stops.
    stopTimer();
    timerCallback();
}

void VoiceInstallerPanel::timerCallback()
{
    shownProgress = progress.load();
}

void VoiceInstallerPanel::onPackageScanned (bool ok)
{
    workerEnded();
    // What the package says of itself counts once it is verified: read again from the checked copy.
    if (ok)
        info = package->readPackageInfo();
    // This has to come before showPage (notes). Without notes and with the voice already
    // installed, that call runs straight through to the installation, which reads installedVersion
    // and the destination text set here.
    if (! findInstalledVersion())
        destinationEditor.setText (DatabaseManager::getInstance()->getDatabasesFolder().getFullPathName(), false);
    if (ok)
        showPage (notes);
    else
    {
        errorText = damagedPackageText;
        showPage (failed);
    }
}

bool VoiceInstallerPanel::findInstalledVersion()
{
    installedVersion = DatabaseManager::getInstance()->findModel (info.name, "-1");
    if (installedVersion == nullptr)
        return false;
    // The folder that holds the voice's folder: a voice is reinstalled where it is.
    const auto collection = installedVersion->getCollection();
    // A model without a collection falls back to the folder of its own file. For a voice in
    // /voices/Alto the data folder is /voices/Alto and the destination becomes /voices, to which
    // the installation adds the voice's folder again.
    const auto dataFolder = collection != nullptr ? collection->folder : installedVersion->getFile().getParentDirectory();
    destinationEditor.setText (dataFolder.getParentDirectory().getFullPathName(), false);
    return true;
}

// Shows a page or the first later one that has something to ask. The blocks run in page order and
// may pass p on: a package without notes goes from notes to destination, and an installed voice
// from destination to installing. So showPage (notes) with both conditions ends with page ==
// installing, and moving a block up would break that chain.
void VoiceInstallerPanel::showPage (int requested)
{
    auto p = requested;
    if (p == notes)
    {
        progressBar.setVisible (false);
        notesEditor.setVisible (true);
        destinationEditor.setVisible (false);
        browseButton.setVisible (false);
        const auto bounds = getBounds();
        // The panel grows around its centre: from a height of 200 it moves up by 75 to reach 350.
        // Coming back with Previous it already has this size, so it stays where it is.
        setBounds (bounds.getX() + (bounds.getWidth() - 500) / 2, bounds.getY() + (bounds.getHeight() - 350) / 2, 500, 350);
        previousButton.setEnabled (false);
        if (package->findEntry (SignedPackage::notesEntry) >= 0)
            loadNotes();
        else
            p = destination;
    }
    if (p == destination)
    {
        progressBar.setVisible (false);
        notesEditor.setVisible (false);
        // An installed voice is not asked for a folder; the hidden editor already holds the one
        // findInstalledVersion wrote.
        if (installedVersion == nullptr)
        {
            destinationEditor.setVisible (true);
            browseButton.setVisible (true);
        }
        else
            p = installing;
    }
    if (p == installing)
    {
        progressBar.setVisible (true);
        destinationEditor.setVisible (false);
        browseButton.setVisible (false);
        // The installation cannot be broken off from the panel: the buttons stay disabled until an
        // ending page enables Next as OK.
        for (auto* button : { &previousButton, &nextButton, &cancelButton })
            button->setEnabled (false);
        // The thread may run before page is assigned below. That does no harm, as its reports are
        // posted and wait until this call has returned.
        startWorker (std::make_unique<InstallThread> (*this, juce::File (destinationEditor.getText().trim())));
    }
    if (p == finished || p == failed)
    {
        progressBar.setVisible (false);
        notesEditor.setVisible (false);
        destinationEditor.setVisible (false);
        browseButton.setVisible (false);
        nextButton.setButtonText ("OK");
        nextButton.setEnabled (true);
        previousButton.setEnabled (false);
        cancelButton.setEnabled (false);
    }
    if (p == scanning)
    {
        notesEditor.setVisible (false);
        destinationEditor.setVisible (false);
        browseButton.setVisible (false);
    }
    page = p;
    // The layout depends on page, and a page change may leave the size as it is, so no resize
    // would trigger it.
    resized();
    repaint();
}

void VoiceInstallerPanel::finishInstallation (const juce::Result& outcome)
{
    workerEnded();
    // The catalogue learns of the new files before renders may ask for the voice again.
    DatabaseManager::getInstance()->rescan();
    // This runs whatever the outcome was, so that a failed installation does not leave the voice
    // withheld from renders. For a reinstall the installed model's own name is restored too.
    VoiceRelease::restore (info.name);
    if (installedVersion != nullptr)
        VoiceRelease::restore (installedVersion->getName());
    if (outcome.wasOk())
        showPage (finished);
    else
    {
        errorText = outcome.getErrorMessage();
        showPage (failed);
    }
}

// Cuts the text into sections and returns the first whose codes contain the language, else the
// first section. For the lines "Hi", "!language de,at", "Hallo", the language "de" gives "Hallo"
// and "fr" gives "Hi", because lines before a marker form a section without codes. Text without
// lines gives an empty string.
juce::String VoiceInstallerPanel::selectNotes (const juce::String& text, const juce::String& language)
{
    struct Section
    {
        juce::String language;
        juce::StringArray lines;
    };
    std::vector<Section> sections;
    Section current;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        if (line.startsWith ("!language"))
        {
            // A marker with no lines below it leaves no section behind, so it cannot be chosen and
            // show empty notes.
            if (! current.lines.isEmpty())
                sections.push_back (current);
            current = { line.containsChar (' ') ? line.fromFirstOccurrenceOf (" ", false, false) : juce::String(), {} };
        }
        else
            current.lines.add (line);
    }
    if (! current.lines.isEmpty())
        sections.push_back (current);
    // The test looks for the code anywhere in the list, so one section can serve several
    // languages.
    for (const auto& section : sections)
        if (section.language.contains (language))
            return section.lines.joinIntoString ("\n");
    return sections.empty() ? juce::String() : sections.front().lines.joinIntoString ("\n");
}

// Expects the notes entry to exist: the index goes unchecked into readEntryText, and showPage
// tests for it first.
void VoiceInstallerPanel::loadNotes()
{
    notesText = selectNotes (package->readEntryText (package->findEntry (SignedPackage::notesEntry)),
                             ApplicationSettings::getInstance().getInterfaceLanguage());
    notesEditor.setText (notesText, false);
}

//==============================================================================
void VoiceInstallerPanel::buttonClicked (juce::Button* button)
{
    // The wizard leaves with 0 from the finished page; cancelling and OK on the failed page leave
    // with 1.
    if (button == &cancelButton)
    {
        if (worker != nullptr && worker->isThreadRunning())
            worker->stopThread (-1); // never killed: a kill could leave files half written and locks held
        exitModalState (1);
    }
    else if (button == &browseButton)
        chooseDestination();
    else if (page == notes && button == &nextButton)
    {
        // Previous is enabled here and not in showPage: when showPage passes over missing notes by
        // itself, there is no page to go back to and the button stays disabled.
        previousButton.setEnabled (true);
        showPage (destination);
    }
    else if (page == destination && button == &nextButton)
    {
        const juce::File folder (destinationEditor.getText().trim());
        // The voices' own folder, offered by default, does not exist yet before the first voice.
        if (folder == DatabaseManager::getInstance()->getDatabasesFolder() && ! folder.exists())
            folder.createDirectory();
        // The typed text itself must be absolute, since juce::File can resolve a relative one
        // against the working directory and so hit a folder the user did not mean.
        if (juce::File::isAbsolutePath (destinationEditor.getText().trim()) && folder.isDirectory())
            showPage (installing);
        else
            CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, "Voice Installer",
                                                    "The destination needs to be a valid directory.", {}, nullptr, nullptr);
    }
    else if (page == destination && button == &previousButton)
        showPage (notes);
    else if (page == finished && button == &nextButton)
        exitModalState (0);
    else if (page == failed && button == &nextButton)
        exitModalState (1);
}

void VoiceInstallerPanel::chooseDestination()
{
    // The chooser is a member because it must outlive this call while the dialog is open. A
    // cancelled dialog returns an empty file, and the destination then stays unchanged.
    chooser = std::make_unique<juce::FileChooser> ("Choose installation destination", juce::File (destinationEditor.getText().trim()), "", true);
    juce::Component::SafePointer<VoiceInstallerPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [self] (const juce::FileChooser& finished) {
                              if (self != nullptr && finished.getResult() != juce::File())
                                  self->destinationEditor.setText (finished.getResult().getFullPathName(), false);
                          });
}

//==============================================================================
void VoiceInstallerPanel::paint (juce::Graphics& g)
{
    InstallerPanel::paint (g);
    const auto w = getWidth(), h = getHeight();
    const auto innerWidth = std::max (0, w - 50), innerHeight = std::max (0, h - 50);
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (16.0f);
    const auto line = [&] (const juce::String& text, juce::Rectangle<int> area) {
        g.drawText (text, area, juce::Justification::centredLeft, false);
    };
    const juce::Rectangle<int> first (25, 58, innerWidth, 24);
    switch (page)
    {
        // This sits 24 pixels above the bar that resized places. At a height of 200 the heading is
        // at 92 and the bar at 116.
        case scanning: line (scanningHeading, { 75, 26 + (innerHeight - 18) / 2, w - 150, 18 }); break;
        case notes: line (notesHeading, first); break;
        case destination: line (destinationHeading, first); break;
        case installing: line (statusText, first); break;
        case finished: line (getSuccessText(), first); break;
        case failed:
            line (failureHeading, first);
            line (errorText, first.translated (0, 24));
            break;
        default: break;
    }
}

void VoiceInstallerPanel::resized()
{
    InstallerPanel::resized();
    const auto w = getWidth(), h = getHeight();
    const auto innerWidth = std::max (0, w - 50), innerHeight = std::max (0, h - 50);
    // The buttons get no bounds on this page, so they stay at their empty initial size until
    // another page is laid out.
    if (page == scanning)
    {
        progressBar.setBounds (75, 50 + (innerHeight - 18) / 2, w - 150, 18);
        return;
    }
    // At 500 by 350 the inner area is 450 by 300 and the button row lies at y 314, 24 high. Cancel
    // starts at x 25, Next at 395 and Previous at 307, 8 pixels before Next. The min and max calls
    // keep sizes from going negative in a small panel.
    const auto f = std::min (innerHeight, 44);
    const auto rowY = 58 + innerHeight - f;
    const auto rowHeight = std::max (0, std::max (0, f - 16) - 4);
    const auto c1 = std::min (80, innerWidth);
    const auto c2 = std::min (80, innerWidth - c1);
    const auto gap = std::min (8, innerWidth - c1 - c2);
    const auto c3 = std::min (80, innerWidth - c1 - c2 - gap);
    cancelButton.setBounds (25, rowY, c1, rowHeight);
    nextButton.setBounds (25 + innerWidth - c2, rowY, c2, rowHeight);
    previousButton.setBounds (25 + innerWidth - c2 - gap - c3, rowY, c3, rowHeight);
    // At 350 high the editor is 220 tall and ends at 306, 8 pixels above the button row.
    if (page == notes)
        notesEditor.setBounds (25, 86, innerWidth, std::max (0, std::max (0, innerHeight - f - 24) - 12));
    else if (page == destination)
    {
        // At an inner width of 450 the button starts at 447 and the editor is 414 wide, which
        // leaves 8 pixels between them.
        const auto b = std::min (28, innerWidth);
        browseButton.setBounds (25 + innerWidth - b, 86, b, 24);
        destinationEditor.setBounds (25, 86, innerWidth - b - std::min (8, innerWidth - b), 24);
    }
    else if (page == installing)
        progressBar.setBounds (25, 86, innerWidth, 18);
}
