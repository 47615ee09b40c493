/*
 * Lists the registered commands and lets the user change their key presses. The model hands the
 * list box a row component per command and recycles it, and a row builds its buttons from the
 * command manager's mapping set. A click on a button opens a modal window that collects a key
 * press, and its result code comes back to the row through a callback. The row then edits the
 * mapping set and rebuilds itself from it, so what is shown is read from the set and not tracked
 * separately.
 */
#include "ui/panels/settings/KeyMappingListComponent.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/MainMenuModel.h"

namespace
{
// The theme's colour of the shortcut list's texts.
constexpr int commandTextColourId = 0x0FF34004;
constexpr int textButtonBackgroundColourId = juce::TextButton::buttonColourId;
} // namespace

KeyMappingListComponent::KeyMappingListComponent (ApplicationModel& model) : juce::ListBox ({}, nullptr), applicationModel (model)
{
    setRowHeight (rowHeight);
    // The menu model may be absent, so constructor and destructor both check for it. Its item
    // changes make the list count and refresh its rows again.
    if (auto* menu = applicationModel.getMainMenuModel())
        menu->addListener (this);
}

KeyMappingListComponent::~KeyMappingListComponent()
{
    // Without this the menu model would keep calling a destroyed list. The application model is
    // held by reference and has to outlive the list.
    if (auto* menu = applicationModel.getMainMenuModel())
        menu->removeListener (this);
}

//==============================================================================
KeyMappingListComponent::Model::Model (juce::ApplicationCommandManager& manager, KeyMappingListComponent& listBox)
    : commandManager (&manager), list (listBox)
{
    list.setModel (this);
}

KeyMappingListComponent::Model::~Model()
{
    // Another model may have been installed since, and that one has to stay. If this one is still
    // in place, the list must not be left with a pointer to it.
    if (list.getModel() == this)
        list.setModel (nullptr);
}

int KeyMappingListComponent::Model::getNumRows()
{
    return commandManager->getNumCommands();
}

void KeyMappingListComponent::Model::paintListBoxItem (int, juce::Graphics& g, int, int, bool)
{
    g.fillAll (list.getRowBackgroundColour());
}

juce::Component* KeyMappingListComponent::Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The list box can ask for rows past the end, where getCommandForIndex gives null. It also
    // hands over ownership of the existing component, so that is deleted here or it would leak.
    if (row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }
    const auto command = commandManager->getCommandForIndex (row)->commandID;
    if (auto* item = dynamic_cast<CommandRowItem*> (existing))
    {
        // Done even if the row already shows this command, since its key presses may have been
        // edited from outside the row.
        item->setCommand (command);
        return item;
    }
    delete existing;
    return new CommandRowItem (*commandManager, command);
}

//==============================================================================
KeyMappingListComponent::CommandRowItem::CommandRowItem (juce::ApplicationCommandManager& manager, juce::CommandID command)
    : commandManager (&manager)
{
    addButton.normalPaint = [this] (juce::Graphics& g, UnaliasingContext*) {
        paintAddButton (g, *this, addButton.getLocalBounds().toFloat(), 0.1f);
    };
    addButton.overPaint = addButton.downPaint = [this] (juce::Graphics& g, UnaliasingContext*) {
        paintAddButton (g, *this, addButton.getLocalBounds().toFloat(), 0.3f);
    };
    addButton.onClick = [this] {
        // The empty key press opens the window without its remove button, so the result is 1 or 0.
        // OK before a key was pressed leaves the chosen key invalid, and nothing is added.
        openEntryWindow ({}, [this] (int result, const juce::KeyPress& chosen) {
            if (result == 1 && chosen.isValid())
            {
                commandManager->getKeyMappings()->addKeyPress (commandId, chosen, -1);
                setCommand (commandId);
            }
        });
    };
    addAndMakeVisible (addButton);
    setCommand (command);
}

KeyMappingListComponent::CommandRowItem::~CommandRowItem()
{
    // The pointer is null once the window has been dismissed, so this only deletes a window that
    // is still open.
    delete entryWindow.getComponent();
}

void KeyMappingListComponent::CommandRowItem::setCommand (juce::CommandID command)
{
    // Both arrays are refilled in the order of the mapping set, so an index means the same key
    // press in keyButtons, keyPresses and the set. buttonClicked depends on that.
    keyButtons.clear();
    keyPresses.clear();
    commandId = command;
    for (const auto& key : commandManager->getKeyMappings()->getKeyPressesAssignedToCommand (command))
    {
        auto* button = keyButtons.add (new juce::TextButton (key.getTextDescription()));
        addAndMakeVisible (button);
        button->addListener (this);
        keyPresses.add (key);
    }
    // The row's own size has not changed, so nothing else would place the new buttons.
    resized();
    repaint();
}

void KeyMappingListComponent::CommandRowItem::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // The lower band holds the key buttons and the rest the command's name: a row 48 high splits
    // into 24 and 24. A row lower than 24 goes entirely to the band. resized must use the same
    // split.
    const int band = juce::jmin (h, 24);
    g.setColour (juce::Colours::black.withAlpha (0.03f));
    g.fillRect (x, y, w, h - band);

    juce::String text;
    // An id that is not registered gives null and leaves the name blank.
    if (const auto* info = commandManager->getCommandForID (commandId))
        text = info->categoryName + " - " + info->shortName;
    const auto textColour = findColour (commandTextColourId);
    g.setColour (textColour);
    g.setFont (juce::Font (15.0f));
    g.drawText (text, x + 8, y, juce::jmax (0, w - 16), juce::jmax (0, h - band), juce::Justification::centredLeft, true);
    if (keyButtons.isEmpty())
    {
        g.setColour (textColour.withMultipliedAlpha (0.3f));
        g.drawText (juce::translate ("(not mapped)"), x + 8, y + h - band, juce::jmax (0, w - 16), band, juce::Justification::centredLeft, true);
    }
}

void KeyMappingListComponent::CommandRowItem::resized()
{
    const auto bounds = getLocalBounds();
    const int band = juce::jmin (bounds.getHeight(), 24);
    // In a row 48 high the buttons start at 48 - 24 + 3 = 27 and are 18 high, which leaves 3
    // pixels above and below.
    const int top = bounds.getY() + bounds.getHeight() - band + 3;
    const int side = juce::jmax (0, band - 6);
    const juce::Font font (14.0f);
    int left = bounds.getX() + 8;
    for (auto* button : keyButtons)
    {
        const int width = font.getStringWidth (button->getButtonText()) + 10;
        button->setBounds (left, top, width, side);
        left += width + 4;
    }
    const int lastEnd = keyButtons.isEmpty() ? bounds.getX() : keyButtons.getLast()->getRight();
    const int right = bounds.getX() + 8 + juce::jmax (0, bounds.getWidth() - 16);
    const int width = juce::jmin (side, juce::jmax (0, right - bounds.getX()));
    // The add button keeps to the right margin until the key buttons reach it. In a row 300 wide
    // right is 292, so it starts at 274, or at 280 if the last key button ends there.
    addButton.setBounds (juce::jmax (right - width, lastEnd), top, width, side);
}

void KeyMappingListComponent::CommandRowItem::paintAddButton (juce::Graphics& g, juce::Component& row, juce::Rectangle<float> bounds,
                                                               float brightness)
{
    juce::Path plus;
    plus.addRoundedRectangle (0.0f, 0.0f, 100.0f, 100.0f, 20.0f);
    plus.addRectangle (20.0f, 45.0f, 60.0f, 10.0f);
    // The upright is two pieces that stop at the crossbar. Under the even-odd rule set below, the
    // bars become holes in the square, and an overlap of the two would be filled in again.
    plus.addRectangle (45.0f, 20.0f, 10.0f, 25.0f);
    plus.addRectangle (45.0f, 55.0f, 10.0f, 25.0f);
    plus.setUsingNonZeroWinding (false);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto area = bounds.reduced (1.0f);
    // Snaps the square to physical pixels to keep its edges sharp. At a scale of 1.5 an area at 1
    // with size 16 becomes 2 and 24 device pixels, so 1.33 and 16 after dividing back.
    area = juce::Rectangle<float> (std::round (area.getX() * scale), std::round (area.getY() * scale), std::round (area.getWidth() * scale),
                                   std::round (area.getHeight() * scale))
               / scale;
    g.setColour (row.findColour (textButtonBackgroundColourId).brighter (brightness));
    g.fillPath (plus, plus.getTransformToScaleToFit (area, true));
}

void KeyMappingListComponent::CommandRowItem::buttonClicked (juce::Button* button)
{
    const int index = keyButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (index < 0)
        return;
    openEntryWindow (keyPresses[index], [this, index] (int result, const juce::KeyPress& chosen) {
        if (result != 1 && result != 2)
            return;
        auto& mappings = *commandManager->getKeyMappings();
        // A change is a removal followed by an append, so turning the first of A, B into C gives
        // B, C. The old key must go first: adding a key the command already has does nothing, so
        // confirming it unchanged would otherwise lose it.
        mappings.removeKeyPress (commandId, index);
        if (result == 1)
            mappings.addKeyPress (commandId, chosen, -1);
        setCommand (commandId);
    });
}

void KeyMappingListComponent::CommandRowItem::openEntryWindow (const juce::KeyPress& current,
                                                               std::function<void (int, const juce::KeyPress&)> onResult)
{
    // A row has at most one entry window, so one still open is replaced.
    delete entryWindow.getComponent();
    auto* window = new KeyEntryWindow (*commandManager->getKeyMappings(), commandId, current);
    entryWindow = window;
    juce::Component::SafePointer<CommandRowItem> row (this);
    window->showModal (juce::ModalCallbackFunction::create ([row, window = juce::Component::SafePointer<KeyEntryWindow> (window),
                                                              onResult = std::move (onResult)] (int result) {
        // The framework deletes the window right after this call; a row gone meanwhile took it along.
        if (row == nullptr || window == nullptr)
            return;
        onResult (result, window->getKeyPress());
    }));
    window->grabKeyboardFocus();
}

//==============================================================================
KeyMappingListComponent::KeyEntryWindow::KeyEntryWindow (juce::KeyPressMappingSet& mappingSet, juce::CommandID commandToEdit,
                                                         const juce::KeyPress& current)
    : CustomModalDialog (juce::translate ("Edit Keyboard Shortcuts"), {}, KeyCaptureIcon), mappings (mappingSet),
      command (commandToEdit), keyPress (current)
{
    showKeyPress();
    addButton (juce::translate ("OK"), 1, {}, 100);
    if (current.isValid())
        addButton (juce::translate ("Remove Shortcut"), 2, {}, 150);
    addButton (juce::translate ("Cancel"), 0, {}, 75);
    // A focused button would take Return or Space as a click, and the window could not capture
    // those keys. Focus therefore stays with the window itself.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (true);
    updateLayout();
    const auto width = getPreferredWidth(), height = getPreferredHeight();
    // The new window may itself count as the active one, and centring it around itself would say
    // nothing about where to put it.
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow(); active != nullptr && active != this)
        centreAroundComponent (active, width, height);
    else
        centreWithSize (width, height);
    // The size may be the one the dialog already had, which lays nothing out.
    resized();
}

bool KeyMappingListComponent::KeyEntryWindow::keyPressed (const juce::KeyPress& key)
{
    // A later press replaces an earlier one, and the mapping set stays untouched until the row
    // gets the result. Returning true stops the key from travelling on and triggering something
    // else.
    keyPress = key;
    showKeyPress();
    return true;
}

void KeyMappingListComponent::KeyEntryWindow::showKeyPress()
{
    setMessage (keyPress.isValid() ? juce::translate ("Currently assigned to: ") + keyPress.getTextDescription() + "\n"
                                         + juce::translate ("Press a key combination to reassign...")
                                   : juce::translate ("Please press a key combination now..."));
}
