// The AI retakes panel: pitch or timbre takes of the track editor's selection. It says what it
// acts on ("Selection: ...", the track or the group), why takes cannot be used when the voice
// cannot make them, offers "Generate Take" and lists the merged takes of the selection (or, with
// nothing selected, the group's own takes that apply to all its notes). Rebuilds are deferred, so
// a burst of events causes one. Message thread only.
#pragma once

#include "ui/panels/InstantModeProgressWindow.h"
#include "ui/panels/SectionWidgets.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/panels/retakes/TakeList.h"

class BlickBasedEditorModel;

// One line in an 18-point font, highlighted or plain.
class TitleLabelComponent : public juce::Component
{
public:
    void setText (const juce::String& newText, bool highlighted);
    const juce::String& getText() const noexcept { return text; }
    bool isHighlighted() const noexcept { return highlighted; }
    void paint (juce::Graphics&) override;

private:
    juce::String text;
    bool highlighted = false;
};

class DigitalRetakesPanel : public SidePanelFrame, private SectionTabsComponent::Listener, private juce::Button::Listener
{
public:
    DigitalRetakesPanel (DigitalRetakesModel* model, BlickBasedEditorModel* editorModel);
    ~DigitalRetakesPanel() override;

    void handleMessageEditorModel (ObjectPath, const juce::Message&) override;
    void handleMessageSettings (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void updateContent() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void resized() override;

    SectionTabsComponent& getTabs() noexcept { return tabs; }
    TitleLabelComponent& getTitleLabel() noexcept { return titleLabel; }
    const juce::String& getMessage() const noexcept { return message; }
    juce::Button& getGenerateButton() noexcept { return generateButton; }
    juce::Button& getAutoModeButton() noexcept { return autoModeButton; }
    TakeListContainer& getTakeList() noexcept { return takeList; }
    TakeListHeaderComponent& getTakeListHeader() noexcept { return takeListHeader; }

private:
    void tabChanged (const juce::String& name, int index) override;
    void buttonClicked (juce::Button*) override;

    bool showsTimbre() const { return tabs.getCurrentTab() == 1; }
    bool isContentSelected() const;
    TakeListContainer::Gathered gatherTakes() const;
    void refreshList();
    void updateTitle();
    std::vector<InstantModeProgressWindow::Target> notesMeant() const;
    // Switches the notes meant to automatic pitch in one undo step.
    void enterAutoMode();

    // Made by the stack for the take list's row; the stack lets go of it when it goes.
    std::unique_ptr<juce::ScrollBar> listScrollBar;
    StackingLayoutContainer stack;
    BlickBasedEditorModel* editorModel;
    SectionTabsComponent tabs { "AIRetakes", { "Pitch", "Timbre" } };
    TitleLabelComponent titleLabel;
    MultilineLabelComponent messageLabel;
    juce::String message;
    juce::TextButton generateButton { "Generate Take" }, autoModeButton { "Enter Auto Mode" };
    TakeListContainer takeList;
    TakeListHeaderComponent takeListHeader;
    FunctionalAsyncUpdater listUpdater { [this] { refreshList(); } };
    FunctionalAsyncUpdater contentUpdater { [this] { updateContent(); } };
};
