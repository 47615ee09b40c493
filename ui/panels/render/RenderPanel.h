// The render panel: the project's render configuration (destination folder, file-name pattern,
// channels, aspiration output, bit depth, sample rate), which tracks and whether the mix-down are
// written, and the bounce button that starts and aborts the bounce. While a bounce runs the
// panel holds the modal state, so the rest of the window takes no input; one 12 Hz timer follows
// the rows' progress and the bounce, and reports how the bounce ended: the bouncer's error when
// it failed, the files it wrote when it finished. A bounce that would replace existing files asks
// first. Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/panels/render/TrackSelectorComponent.h"
#include "ui/toolkit/FunctionalTimer.h"
#include "ui/toolkit/PluginSafeTextEditor.h"

class Project;

class RenderPanel : public SidePanelFrame,
                    private juce::ComboBox::Listener,
                    private juce::Button::Listener,
                    private juce::TextEditor::Listener
{
public:
    explicit RenderPanel (RenderPanelModel* model);
    ~RenderPanel() override;

    void updateContent() override;
    void handleMessageSettings (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void resized() override;

    void updateBounceButton();
    void setBouncingState (bool bouncing);

    juce::TextButton& getBounceButton() noexcept { return bounceButton; }
    juce::TextEditor& getDestinationField() noexcept { return destinationField; }
    juce::TextEditor& getFileNameField() noexcept { return fileNameField; }
    juce::ComboBox& getChannelsBox() noexcept { return channelsBox; }
    juce::ComboBox& getAspirationBox() noexcept { return aspirationBox; }
    juce::ComboBox& getBitDepthBox() noexcept { return bitDepthBox; }
    juce::ComboBox& getSampleRateBox() noexcept { return sampleRateBox; }
    juce::Button& getSelectAllButton() noexcept { return selectAllButton; }
    juce::Button& getUnselectAllButton() noexcept { return unselectAllButton; }
    TrackSelectorComponent& getTrackSelector() noexcept { return trackSelector; }
    // The panel's timer: runs while rows may change or a bounce is on.
    bool isTicking() const { return timer.isTimerRunning(); }

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    Project* getProject() const;
    void postConfigurationChanged();
    void setAllTicked (bool ticked);
    void browseForDestination();
    void bounceClicked();
    void startBounce();
    void tick();
    void wake();
    void reportBounceEnd();

    // Made by the stack for the track list's row; the stack lets go of it when it goes.
    std::unique_ptr<juce::ScrollBar> trackScrollBar;
    StackingLayoutContainer stack;
    RenderPanelModel* model;
    std::unique_ptr<StackingLayoutContainer::LabelRow> destinationLabel, fileNameLabel, channelsLabel, aspirationLabel, bitDepthLabel,
        sampleRateLabel;
    juce::DrawableButton browseButton { "Browse...", juce::DrawableButton::ImageOnButtonBackground };
    PluginSafeTextEditor destinationField, fileNameField;
    juce::TextButton bounceButton { "Bounce to Files" };
    juce::TextButton selectAllButton { "Select All" }, unselectAllButton { "Unselect All" };
    juce::ComboBox channelsBox, aspirationBox, bitDepthBox, sampleRateBox;
    TrackSelectorComponent trackSelector;
    TrackSelectorComponent::Model trackSelectorModel { trackSelector };
    std::unique_ptr<juce::FileChooser> folderChooser;
    // Set while this panel's bounce runs; an abort asked here is no failure to report.
    bool bounceOwned = false, abortRequested = false;
    // What the last bounce started here writes, named when it has finished.
    juce::Array<juce::File> bounceFiles;
    int quietTicks = 0;
    FunctionalTimer timer { [this] { tick(); } };
};
