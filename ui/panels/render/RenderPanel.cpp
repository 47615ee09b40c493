/*
 * Edits the project's render configuration and drives a bounce from the same controls. An edit is
 * written straight into the configuration and announced by an event; a configuration event
 * arriving at handleMessageProject refills the controls silently, which ends the loop. The bounce
 * button cancels a running bounce, or checks names and files and then lets startBounce start the
 * manager's bouncer. The end of a bounce is found by polling: a timer calls tick(), which sees
 * that a bounce owned by this panel has stopped and reports it. The timer stops itself when idle,
 * so new activity has to call wake().
 */
#include "ui/panels/render/RenderPanel.h"

#include "appmodel/ApplicationModel.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectBouncer.h"
#include "render/scheduling/ProjectManager.h"
#include "ui/toolkit/UIResourceManager.h"

namespace
{
using Config = Project::RenderConfiguration;

constexpr int browseIconColourId = 0x0FF32004;
// Item ids index these two tables, id 1 being the first value, so their order must match the
// captions given to fillBox in updateContent.
const int bitDepths[] = { 16, 24, 32 };
const int sampleRates[] = { 44100, 48000, 96000 };

// The id of a stored value among the box's values (numbered from 1); 0 shows no item.
template <size_t n>
int idOf (const int (&values)[n], int value)
{
    // 48000 among the sample rates is found at index 1 and gives id 2; a value outside the table
    // gives 0.
    for (size_t i = 0; i < n; ++i)
        if (values[i] == value)
            return (int) i + 1;
    return 0;
}

void fillBox (juce::ComboBox& box, const juce::StringArray& items, int selectedId)
{
    // Clearing, filling and selecting stay silent; a notification would reach comboBoxChanged and
    // write to the configuration while it is only being shown.
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < items.size(); ++i)
        box.addItem (juce::translate (items[i]), i + 1);
    box.setSelectedId (selectedId, juce::dontSendNotification);
}
} // namespace

RenderPanel::RenderPanel (RenderPanelModel* m)
    : SidePanelFrame (m), stack (m->getTypeName()), model (m)
{
    if (auto icon = UIResourceManager::getInstance()->getDrawable (UIResourceManager::folderDrawing))
    {
        icon->replaceColour (juce::Colours::black, findColour (browseIconColourId));
        browseButton.setImages (icon.get());
    }

    stack.addSection ("", false, -1);
    destinationLabel = stack.addLabelRow ("Destination Folder", false);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&destinationField, true, 0.85);
    stack.addComponent (&browseButton, true, 0.15);
    fileNameLabel = stack.addLabelRow ("File Name", false);
    stack.addRow (24, false, 8, 0);
    stack.addComponent (&fileNameField, true, 1.0);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&bounceButton, true, 1.0);

    stack.addSection ("Tracks", true, -1);
    stack.addRow (256, true, 10, 0);
    stack.addComponent (&trackSelector, true, 1.0);
    trackScrollBar = stack.addRowScrollBar();
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&selectAllButton, true, 0.5);
    stack.addComponent (&unselectAllButton, true, 0.5);

    stack.addSection ("Format", false, -1);
    // Boxes and captions are paired by position, so both arrays must keep the same order and
    // length.
    const std::pair<std::unique_ptr<StackingLayoutContainer::LabelRow>*, juce::ComboBox*> formatRows[] = {
        { &channelsLabel, &channelsBox }, { &aspirationLabel, &aspirationBox }, { &bitDepthLabel, &bitDepthBox }, { &sampleRateLabel, &sampleRateBox }
    };
    const char* formatCaptions[] = { "Channels", "Aspiration Output", "Bit Depth", "Sample Rate" };
    for (size_t i = 0; i < std::size (formatRows); ++i)
    {
        *formatRows[i].first = stack.addLabelRow (formatCaptions[i], false);
        stack.addRow (24, false, -1, 0);
        stack.addComponent (formatRows[i].second, true, 1.0);
        formatRows[i].second->addListener (this);
    }

    registerEmbeddedList (&trackSelector);
    trackSelectorModel.setProject (getProject(), applicationModel != nullptr ? applicationModel->getProjectManager() : nullptr);
    for (auto* field : { &destinationField, &fileNameField })
        field->addListener (this);
    for (auto* button : std::initializer_list<juce::Button*> { &browseButton, &bounceButton, &selectAllButton, &unselectAllButton })
        button->addListener (this);

    getContentViewport().setViewedComponent (&stack, false);
    updateContent();
    wake();
}

RenderPanel::~RenderPanel()
{
    // Stopped first, so that no tick runs into a panel being taken apart. A panel closed in
    // mid-bounce must also give up its modal state.
    timer.stopTimer();
    if (isCurrentlyModal (false))
        exitModalState (0);
    folderChooser.reset();
    getContentViewport().setViewedComponent (nullptr, false);
}

Project* RenderPanel::getProject() const { return applicationModel != nullptr ? applicationModel->getProject() : nullptr; }

void RenderPanel::updateContent()
{
    auto* project = getProject();
    if (project == nullptr)
        return;
    const auto& config = project->getRenderConfig();
    // False suppresses the change callback, which would otherwise write the text back and post
    // another configuration event, leading here again.
    destinationField.setText (config.destination, false);
    fileNameField.setText (config.filename, false);

    fillBox (channelsBox, { "Mono", "Stereo" }, config.numChannels);
    // aspirationFormat counts from 0 while ids count from 1: a stored 2 selects id 3, "As extra
    // files". The channel count needs no shift, as 1 and 2 are the ids of mono and stereo.
    fillBox (aspirationBox, { "None", "As extra channels", "As extra files", "As extra channels (isolated)", "As extra files (isolated)" },
             config.aspirationFormat + 1);
    fillBox (bitDepthBox, { "16-bit", "24-bit", "32-bit float" }, idOf (bitDepths, config.bitDepth));
    fillBox (sampleRateBox, { "44100 Hz", "48000 Hz", "96000 Hz" }, idOf (sampleRates, config.sampleRate));

    destinationLabel->setText (juce::translate ("Destination Folder"));
    fileNameLabel->setText (juce::translate ("File Name"));
    channelsLabel->setText (juce::translate ("Channels"));
    aspirationLabel->setText (juce::translate ("Aspiration Output"));
    bitDepthLabel->setText (juce::translate ("Bit Depth"));
    sampleRateLabel->setText (juce::translate ("Sample Rate"));
    selectAllButton.setButtonText (juce::translate ("Select All"));
    unselectAllButton.setButtonText (juce::translate ("Unselect All"));
    updateBounceButton();
}

void RenderPanel::postConfigurationChanged()
{
    // Callers write their fields first, because the event carries no values and updateContent
    // reads them from the configuration.
    if (auto* project = getProject())
        project->getRenderConfig().sendEvent (std::make_unique<Config::EventChanged>());
}

void RenderPanel::textEditorTextChanged (juce::TextEditor&)
{
    auto* project = getProject();
    if (project == nullptr)
        return;
    auto& config = project->getRenderConfig();
    // Both fields are stored whichever one was typed in; this relies on updateContent keeping the
    // other one equal to the configuration.
    config.destination = destinationField.getText();
    config.filename = fileNameField.getText();
    postConfigurationChanged();
}

void RenderPanel::comboBoxChanged (juce::ComboBox* box)
{
    auto* project = getProject();
    const auto id = box->getSelectedId();
    // Id 0 means that nothing is selected, and would index the tables below at -1.
    if (project == nullptr || id == 0)
        return;
    auto& config = project->getRenderConfig();
    if (box == &channelsBox)
        config.numChannels = id;
    else if (box == &aspirationBox)
        config.aspirationFormat = id - 1;
    else if (box == &bitDepthBox)
        config.bitDepth = bitDepths[id - 1];
    else if (box == &sampleRateBox)
        config.sampleRate = sampleRates[id - 1];
    postConfigurationChanged();
}

void RenderPanel::buttonClicked (juce::Button* button)
{
    if (button == &selectAllButton || button == &unselectAllButton)
        setAllTicked (button == &selectAllButton);
    else if (button == &browseButton)
        browseForDestination();
    else if (button == &bounceButton)
        bounceClicked();
}

void RenderPanel::setAllTicked (bool ticked)
{
    auto* project = getProject();
    if (project == nullptr)
        return;
    for (int i = 0; i < project->getNumTracks(); ++i)
        project->getTrack (i)->setRenderEnabled (ticked);
    // Select All and Unselect All cover the mix-down as well as the tracks.
    project->getRenderConfig().exportMixDown = ticked;
    postConfigurationChanged();
}

void RenderPanel::browseForDestination()
{
    auto* project = getProject();
    if (project == nullptr)
        return;
    // The chooser is a member because launchAsync returns at once and the dialog needs it alive
    // until the answer.
    folderChooser = std::make_unique<juce::FileChooser> (juce::translate ("Choose render destination"),
                                                         project->getRenderConfig().getDestinationFolder(), "", true);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe = juce::Component::SafePointer<RenderPanel> (this)] (const juce::FileChooser& chooser) {
                                    // By the time of the answer the panel may be gone or the
                                    // project replaced, so both are looked up again; a cancelled
                                    // dialog yields an empty File, and the folder stays as it is.
                                    auto* project = safe != nullptr ? safe->getProject() : nullptr;
                                    if (project != nullptr && chooser.getResult() != juce::File())
                                        project->getRenderConfig().setDestinationFolder (chooser.getResult());
                                });
}

// One button with two jobs: it cancels a running bounce, or else starts one, after refusing
// duplicate track names and asking before existing files are replaced.
void RenderPanel::bounceClicked()
{
    auto* project = getProject();
    if (project == nullptr)
        return;
    juce::StringArray names;
    for (int i = 0; i < project->getNumTracks(); ++i)
    {
        const auto* track = project->getTrack (i);
        // Only ticked tracks can clash: two tracks called Lead pass as long as one of them is
        // unticked.
        if (! track->renderEnabled)
            continue;
        if (names.contains (track->name, false))
        {
            applicationModel->getDialogs().showWarning (juce::translate ("Bounce to Files"),
                                                        juce::translate ("Tracks with the same name cannot be bounced at the same time. Please "
                                                                         "bounce them separately or change the track name."));
            return;
        }
        names.add (track->name);
    }

    auto* manager = applicationModel->getProjectManager();
    if (manager == nullptr)
        return;
    auto& bouncer = manager->getBouncer();
    if (bouncer.isRunning())
    {
        // Set before cancel(), so that reportBounceEnd can tell an abort from a failure. The
        // controls stay locked until tick() sees that the bouncer has stopped.
        abortRequested = true;
        bouncer.cancel();
        updateBounceButton();
        return;
    }

    // A file chooser asks before it replaces a file; so does the bounce, which names its own.
    juce::StringArray existing;
    for (const auto& file : bouncer.getPlannedFiles())
        if (file.existsAsFile())
            existing.add (file.getFullPathName());
    if (existing.isEmpty())
    {
        startBounce();
        return;
    }
    applicationModel->getDialogs().askOkCancel (juce::translate ("Bounce to Files"),
                                                juce::translate (existing.size() == 1 ? "This file exists already. Replace it?"
                                                                                      : "These files exist already. Replace them?")
                                                    + "\n\n" + existing.joinIntoString ("\n"),
                                                juce::translate ("Replace"), juce::translate ("Cancel"),
                                                [safe = juce::Component::SafePointer<RenderPanel> (this)] (int answer) {
                                                    // The question does not block, so the answer may
                                                    // come after the panel has been closed.
                                                    if (safe != nullptr && answer == 1)
                                                        safe->startBounce();
                                                });
}

void RenderPanel::startBounce()
{
    auto* manager = applicationModel->getProjectManager();
    // Checked again here, since a bounce may have started or the manager gone while the question
    // about existing files was open.
    if (manager == nullptr || manager->getBouncer().isRunning())
        return;
    auto& bouncer = manager->getBouncer();
    // The file list is taken before the start and kept for the final report, which names what was
    // planned at this moment.
    bounceFiles = bouncer.getPlannedFiles();
    if (bouncer.start())
    {
        // Marks the bounce as this panel's own. tick() reports an end only while this is set, so a
        // bounce started elsewhere gets no message here.
        bounceOwned = true;
        abortRequested = false;
        setBouncingState (true);
        wake();
    }
    else
    {
        // The bouncer says what stood in the way: the folder, a file or the format.
        auto text = juce::translate ("Failed to start bouncing.") + "\n" + juce::translate ("Please check the destination and file name.");
        if (bouncer.getLastError().isNotEmpty())
            text << "\n\n" << bouncer.getLastError();
        applicationModel->getDialogs().showWarning (juce::translate ("Bounce to Files"), text);
    }
    updateBounceButton();
}

void RenderPanel::setBouncingState (bool bouncing)
{
    // Modal state keeps input from the components outside this panel while the bounce runs; the
    // last argument keeps the panel from being deleted when that state ends.
    if (bouncing)
        enterModalState (true, nullptr, false);
    else if (isCurrentlyModal (false))
        exitModalState (0);
    // bounceButton is not in this list, as it must stay clickable to abort.
    for (juce::Component* control : std::initializer_list<juce::Component*> { &browseButton, &destinationField, &fileNameField, &selectAllButton,
                                                                                &unselectAllButton, &channelsBox, &aspirationBox, &bitDepthBox,
                                                                                &sampleRateBox, &trackSelector })
        control->setEnabled (! bouncing);
}

void RenderPanel::updateBounceButton()
{
    auto* manager = applicationModel != nullptr ? applicationModel->getProjectManager() : nullptr;
    if (manager == nullptr)
        return;
    const auto* bouncer = manager->findBouncer();
    if (bouncer == nullptr || ! bouncer->isRunning())
        bounceButton.setButtonText (juce::translate ("Bounce to Files"));
    else
        bounceButton.setButtonText (juce::translate (bouncer->isPending() ? "Abort (pending...)" : "Abort (bouncing...)"));
}

void RenderPanel::reportBounceEnd()
{
    auto* manager = applicationModel->getProjectManager();
    const auto* bouncer = manager != nullptr ? manager->findBouncer() : nullptr;
    const auto error = bouncer != nullptr ? bouncer->getLastError() : juce::String();
    // The abort is tested first, so an error text that comes with it is not shown as a failure.
    if (abortRequested)
        applicationModel->postStatusBarMessage (juce::translate ("The bounce was aborted; no file was written."), false);
    else if (error.isNotEmpty())
        applicationModel->getDialogs().showWarning (juce::translate ("Bounce to Files"), error);
    else
    {
        const auto folder = getProject() != nullptr ? getProject()->getRenderConfig().getDestinationFolder().getFullPathName() : juce::String();
        applicationModel->postStatusBarMessage (juce::translate ("Bounced to _.").replace ("_", folder), false);
        juce::StringArray written;
        for (const auto& file : bounceFiles)
            written.add (file.getFullPathName());
        const auto files = written.joinIntoString ("\n");
        // Silence or a tone where the user asked for singing is no finished song: said as the
        // editor says it, track by track.
        const auto* project = getProject();
        // Even without an error the result may lack singing; any entry here turns the closing
        // information into a warning that lists the entries above the files.
        const auto unsung = manager != nullptr && project != nullptr ? manager->describeWhatWasNotSung (project->getRenderConfig().exportMixDown)
                                                                      : juce::StringArray();
        if (unsung.isEmpty())
            applicationModel->getDialogs().showInformation (juce::translate ("Bounce to Files"),
                                                            juce::translate ("The bounce has finished. It wrote:") + "\n\n" + files);
        else
            applicationModel->getDialogs().showWarning (juce::translate ("Bounce to Files"),
                                                        juce::translate ("The bounce has finished, but it does not sing all that the project asks for:")
                                                            + "\n\n" + unsung.joinIntoString ("\n") + "\n\n" + juce::translate ("It wrote:") + "\n\n" + files);
    }
    abortRequested = false;
}

void RenderPanel::wake()
{
    quietTicks = 0;
    // Starting a running timer again would restart its interval, so events closer together than a
    // twelfth of a second could hold off every tick.
    if (! timer.isTimerRunning())
        timer.startTimerHz (12);
}

void RenderPanel::tick()
{
    auto* manager = applicationModel != nullptr ? applicationModel->getProjectManager() : nullptr;
    if (manager == nullptr)
    {
        timer.stopTimer();
        return;
    }
    const auto* bouncer = manager->findBouncer();
    const auto bouncing = bouncer != nullptr && bouncer->isRunning();
    if (bounceOwned && ! bouncing)
    {
        // The flag falls before the report, so each bounce is reported once. The modal state ends
        // first too, ahead of the dialog the report may open.
        bounceOwned = false;
        setBouncingState (false);
        reportBounceEnd();
    }
    updateBounceButton();

    // Asleep once nothing has changed for a second, nothing renders and no bounce runs; any
    // event of the project wakes it.
    quietTicks = trackSelector.updateProgress() ? 0 : quietTicks + 1;
    // At 12 ticks a second the limit is passed on the thirteenth quiet tick, a little over one
    // second. A running bounce or an active job keeps the timer going even without visible
    // progress.
    if (quietTicks > 12 && ! bouncing && manager->countActiveJobs() == 0)
        timer.stopTimer();
}

void RenderPanel::handleMessageProject (ObjectPath path, const juce::Message& event)
{
    wake();
    if (dynamic_cast<const Project::EventAddRemoveTrack*> (&event) != nullptr
        || dynamic_cast<const Project::EventDisplayOrderUpdate*> (&event) != nullptr)
        trackSelector.updateContent();
    else if (dynamic_cast<const Track::EventAttributeChange*> (&event) != nullptr)
        trackSelector.repaint();
    // Tested by path, apart from the chain above, because any event under the render configuration
    // refreshes the controls.
    if (path.getNumLevels() > 0 && path.getKind (-1) == Project::renderConfigKind)
        updateContent();
}

void RenderPanel::handleMessageSettings (ObjectPath path, const juce::Message& event)
{
    SidePanelFrame::handleMessageSettings (path, event);
    if (dynamic_cast<const ApplicationModel::EventProjectChanged*> (&event) == nullptr)
        return;
    // The render state was made anew: a bounce started here went with the old one.
    if (bounceOwned)
    {
        // Dropped before the next tick, which would otherwise find the new manager without a
        // running bounce and report the files as written.
        bounceOwned = false;
        abortRequested = false;
        setBouncingState (false);
        applicationModel->getDialogs().showWarning (juce::translate ("Bounce to Files"),
                                                    juce::translate ("The export was stopped: the project was closed."));
    }
    // The selector model holds the old project and manager until this call, so it must come before
    // the refresh and the wake-up.
    trackSelectorModel.setProject (getProject(), applicationModel->getProjectManager());
    updateContent();
    wake();
}

void RenderPanel::resized()
{
    SidePanelFrame::resized();
    // The height handed to setSize is the stack's own, so the minimum for the visible area has to
    // be set first.
    stack.setMinimumHeight (getContentArea().getHeight());
    stack.setSize (getWidth(), stack.getHeight());
}
