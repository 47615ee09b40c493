// The list of every command of the window with the key presses assigned to it: a row per command
// with a button per key press (click to change or remove it) and a button to add one. Edits go
// straight into the command manager's key-press mapping set; the application model saves it.
// Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/GraphicalButton.h"

class ApplicationModel;

class KeyMappingListComponent : public SidePanelFrame::EmbeddedListBase,
                                public juce::ListBox,
                                public juce::MenuBarModel::Listener
{
public:
    class Model;
    class CommandRowItem;
    class KeyEntryWindow;

    static constexpr int rowHeight = 48;

    explicit KeyMappingListComponent (ApplicationModel& applicationModel);
    ~KeyMappingListComponent() override;

    void menuBarItemsChanged (juce::MenuBarModel*) override { updateContent(); }
    void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}

private:
    ApplicationModel& applicationModel;
};

class KeyMappingListComponent::Model : public juce::ListBoxModel
{
public:
    // Installs itself as the list's model.
    Model (juce::ApplicationCommandManager& commandManager, KeyMappingListComponent& list);
    ~Model() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

private:
    juce::ApplicationCommandManager* commandManager;
    KeyMappingListComponent& list;
};

class KeyMappingListComponent::CommandRowItem : public juce::Component, private juce::Button::Listener
{
public:
    CommandRowItem (juce::ApplicationCommandManager& commandManager, juce::CommandID command);
    ~CommandRowItem() override;

    // Shows the command's key presses as they stand in the mapping set.
    void setCommand (juce::CommandID command);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::CommandID getCommand() const noexcept { return commandId; }
    int getNumKeyButtons() const noexcept { return keyButtons.size(); }
    juce::TextButton* getKeyButton (int index) const { return keyButtons[index]; }
    GraphicalButton& getAddButton() noexcept { return addButton; }
    KeyEntryWindow* getEntryWindow() const { return entryWindow.getComponent(); }

    static void paintAddButton (juce::Graphics&, juce::Component& row, juce::Rectangle<float> bounds, float brightness);

private:
    void buttonClicked (juce::Button*) override;
    void openEntryWindow (const juce::KeyPress& current, std::function<void (int result, const juce::KeyPress& chosen)> onResult);

    juce::ApplicationCommandManager* commandManager;
    juce::CommandID commandId = 0;
    // Deleted by the framework when dismissed, by the row when another opens or the row goes.
    juce::Component::SafePointer<KeyEntryWindow> entryWindow;
    juce::OwnedArray<juce::TextButton> keyButtons;
    juce::Array<juce::KeyPress> keyPresses;
    GraphicalButton addButton { GraphicalButton::plainTemplate };
};

// Captures one key press, Escape and Return included; only its buttons close it: "OK" (1),
// "Remove Shortcut" (2, for an existing key) and "Cancel" (0).
class KeyMappingListComponent::KeyEntryWindow : public CustomModalDialog
{
public:
    KeyEntryWindow (juce::KeyPressMappingSet& mappings, juce::CommandID command, const juce::KeyPress& current);

    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool) override { return true; }

    const juce::KeyPress& getKeyPress() const noexcept { return keyPress; }

private:
    void showKeyPress();

    juce::KeyPressMappingSet& mappings;
    juce::CommandID command;
    juce::KeyPress keyPress;
};
