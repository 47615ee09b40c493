/*
 * Builds a dialog from an ordered list of items and a row of buttons, and runs it modally. The add
 * methods append their content and call updateLayout, which stacks the items downwards and sets
 * buttonRowY and preferredHeight; resized and paint work from those stored positions. centreOn
 * sizes the dialog and remembers the window that putOnScreen passes on for ownership, so it has to
 * run before showModal or runModal for that window to count. A click ends the modal state with the
 * button's result unless problemWithResult objects.
 */
#include "ui/toolkit/CustomModalDialog.h"

#include "appmodel/NestedMessageLoop.h"
#include "ui/toolkit/DialogIcons.h"
#include "ui/toolkit/FilledTextBound.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/ThemeColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"
#include "ui/windowsystem/WindowOwnership.h"
#include "ui/windowsystem/WindowShowing.h"

namespace
{
constexpr int defaultButtonWidth = 100;
constexpr int iconColumnWidth = 40;
} // namespace

CustomModalDialog::CustomModalDialog (const juce::String& title, const juce::String& message, IconType icon)
    : juce::TopLevelWindow (title, false), iconType (icon)
{
    // Empty texts make no item, so later code cannot assume that a title or message exists.
    if (title.isNotEmpty())
        items.push_back (std::make_unique<Item> (Item { TitleItem, title, {}, 0, 0 }));
    if (message.isNotEmpty())
        items.push_back (std::make_unique<Item> (Item { MessageItem, FilledTextBound::shownMessage (message), {}, 0, 0 }));
    updateLayout();
    setOpaque (true);
    setAlwaysOnTop (true);
    addKeyListener (this);
}

CustomModalDialog::~CustomModalDialog()
{
    // The followed components must drop this listener before it dies, or their next move would
    // call a destroyed dialog.
    stopFollowing();
    for (int i = buttons.size(); --i >= 0;)
        buttons.remove (i);
    while (! items.empty())
        items.pop_back();
}

bool CustomModalDialog::isMessageBox() const
{
    return std::none_of (items.begin(), items.end(), [] (const auto& item) {
        return item->type == TextBlockItem || item->type == ComponentItem;
    });
}

int CustomModalDialog::getPreferredWidth() const
{
    if (isMessageBox())
        return 420;
    return iconType != NoIcon ? 360 : 320;
}

// The width is counted from the dialog's right edge and includes a margin of 20 on each side. A
// message box 420 wide with an icon uses 380, which leaves 40 at the left for the icon column.
int CustomModalDialog::getContentWidth() const
{
    if (isForm())
        return 320;
    return iconType != NoIcon ? 380 : 420;
}

void CustomModalDialog::addItem (int type, const juce::String& text, std::shared_ptr<juce::Component> component)
{
    items.push_back (std::make_unique<Item> (Item { type, text, std::move (component), 0, 0 }));
}

void CustomModalDialog::addButton (const juce::String& text, int result, const juce::KeyPress& shortcut, int width)
{
    auto* button = buttons.add (new juce::TextButton (text));
    addAndMakeVisible (button);
    button->addListener (this);
    const auto textColour = findColour (ThemeColourIds::dialogHeading);
    button->setColour (juce::TextButton::textColourOffId, textColour);
    button->setColour (juce::TextButton::textColourOnId, textColour);
    if (shortcut.isValid())
        button->addShortcut (shortcut);
    // buttons, buttonResults and buttonWidths are read by the same index, so all three are filled
    // before updateLayout places the row. A width of 0 means defaultButtonWidth.
    buttonResults.add (result);
    buttonWidths.add (width);
    updateLayout();
}

void CustomModalDialog::addTextBlock (const juce::String& text)
{
    addItem (TextBlockItem, text);
    updateLayout();
}

void CustomModalDialog::addCustomComponent (std::shared_ptr<juce::Component> component)
{
    // A named component gets its name as a label above it. It must already have its height, since
    // updateLayout reads that; its width is replaced by the column's.
    if (component->getName().isNotEmpty())
        addItem (LabelItem, component->getName());
    addAndMakeVisible (*component);
    addItem (ComponentItem, {}, std::move (component));
    updateLayout();
}

std::shared_ptr<juce::ComboBox> CustomModalDialog::addComboBox (const juce::String& label, const juce::StringArray& choices)
{
    auto box = std::make_shared<juce::ComboBox> (label);
    box->setSize (100, 25);
    // Item ids start at 1 because a combo box uses 0 for no selection.
    box->addItemList (choices, 1);
    addItem (LabelItem, label);
    addAndMakeVisible (*box);
    addItem (ComponentItem, {}, box);
    updateLayout();
    return box;
}

std::shared_ptr<FilledTextField> CustomModalDialog::addTextEditor (const juce::String& label)
{
    auto editor = std::make_shared<FilledTextField> (label);
    addItem (LabelItem, label);
    addAndMakeVisible (*editor);
    addItem (ComponentItem, {}, editor);
    editor->setFont (juce::Font (16.0f));
    editor->setSize (100, 25);
    editor->setMultiLine (false);
    // The field takes Return for itself: it answers as the default button would.
    editor->onReturnKey = [dialog = juce::Component::SafePointer<CustomModalDialog> (this)] {
        // The caller shares the field, so it can outlive the dialog; the pointer is null by then.
        if (dialog != nullptr)
            dialog->pressDefaultButton();
    };
    updateLayout();
    return editor;
}

void CustomModalDialog::addLabelValueSlider (std::shared_ptr<LabelValueSlider> slider)
{
    slider->setSize (100, 36);
    addCustomComponent (std::move (slider));
}

std::shared_ptr<juce::ToggleButton> CustomModalDialog::addToggleButton()
{
    // It has no name, so addCustomComponent puts no label above it.
    auto toggle = std::make_shared<juce::ToggleButton>();
    toggle->setSize (100, 20);
    addCustomComponent (toggle);
    return toggle;
}

juce::String CustomModalDialog::getMessage() const
{
    const auto existing = std::find_if (items.begin(), items.end(), [] (const auto& item) { return item->type == MessageItem; });
    return existing != items.end() ? (*existing)->text : juce::String();
}

void CustomModalDialog::setMessage (const juce::String& message)
{
    const auto existing = std::find_if (items.begin(), items.end(), [] (const auto& item) { return item->type == MessageItem; });
    if (existing != items.end())
        (*existing)->text = FilledTextBound::shownMessage (message);
    else
    {
        // A new message goes below the title, at index 1, or to the front when there is no title.
        const auto at = ! items.empty() && items.front()->type == TitleItem ? 1 : 0;
        items.insert (items.begin() + at, std::make_unique<Item> (Item { MessageItem, FilledTextBound::shownMessage (message), {}, 0, 0 }));
    }
    updateLayout();
    setSize (getPreferredWidth(), preferredHeight);
    repaint();
}

// A space after every tenth character lets unbroken text wrap in the measurement: 25 characters
// get one after the 10th and one after the 20th. The result can exceed what the plain text needs.
std::pair<float, float> CustomModalDialog::measureText (const juce::String& text, int fontHeight, int wrapWidth)
{
    juce::String spaced;
    for (int i = 0; i < text.length(); ++i)
    {
        spaced << juce::String::charToString (text[i]);
        if ((i + 1) % 10 == 0)
            spaced << " ";
    }
    juce::AttributedString attributed;
    attributed.append (spaced, juce::Font ((float) fontHeight));
    juce::TextLayout layout;
    layout.createLayout (attributed, (float) wrapWidth);
    return { layout.getWidth(), layout.getHeight() };
}

// Walks the items with y as the next free position. Outside a form a title sits at 20 and its
// message at 68; a message 40 high moves y to 124, which puts the buttons at 132 and the preferred
// height at 188, leaving 24 below the buttons.
void CustomModalDialog::updateLayout()
{
    if (items.empty())
    {
        buttonRowY = 28;
        preferredHeight = 84;
        return;
    }

    const auto form = isForm();
    auto y = 20;
    auto afterToggle = false;
    for (auto& item : items)
    {
        item->y = y;
        switch (item->type)
        {
            case TitleItem:
                item->height = 20;
                y += form ? 40 : 48;
                break;
            case MessageItem:
            {
                if (items.front()->type != TitleItem)
                {
                    y += 20;
                    item->y = y;
                }
                // These must equal the widths getItemArea yields once the dialog has its preferred
                // width, or the measured height would not fit the drawn text.
                const auto wrap = form ? 280 : (iconType != NoIcon ? 340 : 380);
                item->height = (int) measureText (item->text, 16, wrap).second;
                y += item->height + (form ? 8 : 16);
                break;
            }
            case TextBlockItem:
                item->height = 18;
                y += 26;
                break;
            case LabelItem:
                item->height = 16;
                y += 20;
                break;
            case ComponentItem:
                item->height = item->component->getHeight();
                // A component right after a toggle moves up by 6, halving the gap of 12; a label
                // in between restores the full gap.
                if (afterToggle)
                {
                    y -= 6;
                    item->y = y;
                }
                y += item->height + 12;
                break;
            default:
                break;
        }
        afterToggle = item->type == ComponentItem && dynamic_cast<juce::ToggleButton*> (item->component.get()) != nullptr;
    }
    buttonRowY = y + 8;
    preferredHeight = y + (form ? 60 : 64);
    // What was added after the dialog took its size is placed too: a later size equal to this
    // one would not place it.
    resized();
}

// Items hang from the right edge: a message box 420 wide with an icon has v = 380, so x0 is 60 and
// the width 340. Before the dialog has a size, the width is held at 0.
juce::Rectangle<int> CustomModalDialog::getItemArea (const Item& item) const
{
    const auto v = juce::jmin (getContentWidth(), getWidth());
    const auto x0 = getWidth() - v + 20;
    return { x0, item.y, juce::jmax (v - 40, 0), juce::jmax (item.height, 0) };
}

void CustomModalDialog::resized()
{
    for (auto& item : items)
        if (item->type == ComponentItem)
            item->component->setBounds (getItemArea (*item));

    const auto v = juce::jmin (getContentWidth(), getWidth());
    const auto x0 = getWidth() - v + 20;
    const auto columnWidth = juce::jmax (v - 40, 0);
    const auto n = buttons.size();
    if (n == 0)
        return;

    if (isForm())
    {
        // Form buttons share the column evenly and ignore buttonWidths: two in 280 get 136 each
        // with 8 between them.
        const auto w = (int) ((double) (columnWidth - 8 * (n - 1)) / n);
        for (int i = 0; i < n; ++i)
            buttons[i]->setBounds (x0 + i * (w + 8), buttonRowY, w, 32);
        return;
    }

    auto total = 8 * (n - 1);
    for (int i = 0; i < n; ++i)
        total += buttonWidths[i] != 0 ? buttonWidths[i] : defaultButtonWidth;
    // The row ends flush with the column's right edge. Two default buttons total 208, so in a
    // message box 420 wide with an icon they start at 192 and 300 and end at 400.
    auto x = x0 + columnWidth - total;
    for (int i = 0; i < n; ++i)
    {
        const auto w = buttonWidths[i] != 0 ? buttonWidths[i] : defaultButtonWidth;
        buttons[i]->setBounds (x, buttonRowY, w, 32);
        x += w + 8;
    }
}

void CustomModalDialog::paint (juce::Graphics& g)
{
    const UnaliasingContext ctx (*this);
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (ThemeColourIds::dialogBackground));
    g.fillRoundedRectangle (bounds, 4.0f);

    if (const auto icon = DialogIcons::forType (iconType))
    {
        const auto s = (float) juce::jmin (getWidth(), iconColumnWidth);
        g.setColour (findColour (icon->bandColourId));
        g.fillRoundedRectangle (ctx.snapRectangle ({ 0.0f, 0.0f, s, bounds.getHeight() }, false), 4.0f);
        // Squares the band's right corners from x = 30 on, leaving just the left ones round.
        g.fillRect (ctx.snapRectangle (juce::Rectangle<float>::leftTopRightBottom (30.0f, 0.0f, juce::jmax (30.0f, s), bounds.getHeight()), false));
        const juce::Rectangle<float> box ((s - 15.0f) / 2.0f, (bounds.getHeight() - icon->height) / 2.0f, 15.0f, icon->height);
        g.setColour (findColour (icon->glyphColourId));
        g.fillPath (icon->glyph, icon->glyph.getTransformToScaleToFit (box, true));
    }

    g.setColour (findColour (ThemeColourIds::dialogOutline));
    g.drawRoundedRectangle (bounds, 4.0f, 2.0f);

    for (const auto& item : items)
    {
        const auto area = getItemArea (*item);
        switch (item->type)
        {
            case TitleItem:
                g.setColour (findColour (ThemeColourIds::dialogHeading));
                drawApplicationText (g, item->text, area, 18, 0.4f);
                break;
            case MessageItem:
                g.setColour (findColour (ThemeColourIds::dialogText));
                g.setFont (juce::Font (16.0f));
                // The y passed is the first line's baseline, so that line stands above the area's
                // top.
                g.drawMultiLineText (item->text, area.getX(), area.getY(), area.getWidth(), juce::Justification::left);
                break;
            case TextBlockItem:
                g.setColour (findColour (ThemeColourIds::dialogMessageText));
                drawApplicationText (g, item->text, area, 16, 0.4f);
                break;
            case LabelItem:
                g.setColour (findColour (ThemeColourIds::dialogText));
                g.setFont (juce::Font (16.0f));
                g.drawFittedText (item->text, area, juce::Justification::centredLeft, 1);
                break;
            default:
                break;
        }
    }
}

void CustomModalDialog::mouseDown (const juce::MouseEvent& e) { dragger.startDraggingComponent (this, e); }

void CustomModalDialog::mouseDrag (const juce::MouseEvent& e)
{
    // Where the user puts the dialog, it stays.
    stopFollowing();
    dragger.dragComponent (this, e, nullptr);
}

void CustomModalDialog::centreOn (juce::Component* target)
{
    // Drops the previous target first, so its moves no longer recentre the dialog.
    stopFollowing();
    if (target == nullptr)
        target = windowsystem::findOwnerFor (*this);
    centreAroundComponent (target, getPreferredWidth(), getPreferredHeight());
    if (target == nullptr)
        return;
    centredOn = target;
    centredOnWindow = target->getTopLevelComponent();
    target->addComponentListener (this);
    // A child is not told when its window moves, so the window is listened to as well; when both
    // are the same component, one registration is enough.
    if (centredOnWindow != centredOn)
        centredOnWindow->addComponentListener (this);
}

void CustomModalDialog::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (centredOn != nullptr)
        centreAroundComponent (centredOn, getWidth(), getHeight());
}

void CustomModalDialog::stopFollowing()
{
    for (auto* followed : { centredOn.getComponent(), centredOnWindow.getComponent() })
        if (followed != nullptr)
            followed->removeComponentListener (this);
    centredOn = nullptr;
    centredOnWindow = nullptr;
}

void CustomModalDialog::buttonClicked (juce::Button* button)
{
    const auto index = buttons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (index < 0)
        return;
    // A non-empty answer vetoes the result: the dialog stays open, shows the text as its message
    // and puts the focus in the first text field. With no callback set, the result is accepted.
    if (const auto problem = problemWithResult ? problemWithResult (buttonResults[index]) : juce::String(); problem.isNotEmpty())
    {
        setMessage (problem);
        if (auto* editor = findFirstTextEditor())
            editor->grabKeyboardFocus();
        return;
    }
    exitModalState (buttonResults[index]);
}

// Takes the first button with plain Return as its shortcut and sends it through buttonClicked, so
// the same check applies. Without such a button nothing happens.
void CustomModalDialog::pressDefaultButton()
{
    for (auto* button : buttons)
        if (button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)))
        {
            buttonClicked (button);
            return;
        }
}

juce::TextEditor* CustomModalDialog::findFirstTextEditor() const
{
    for (const auto& item : items)
        if (auto* editor = dynamic_cast<juce::TextEditor*> (item->component.get()))
            return editor;
    return nullptr;
}

// The dialog is deleted on dismissal, so it must have been made with new and have no other owner.
void CustomModalDialog::showModal (juce::ModalComponentManager::Callback* callback) { putOnScreen (callback, true); }

// Blocks in a nested message loop until the dialog is done. The dialog is not deleted, so the
// caller keeps ownership.
int CustomModalDialog::runModal()
{
    putOnScreen (nullptr, false);
    return NestedMessageLoop::runModal (*this);
}

// The order matters: the desktop window has to exist before it can be owned or restacked,
// keepAboveBlockedWindows does nothing until the dialog is modal, and the text field takes the
// focus last because enterModalState grabs it for the dialog.
void CustomModalDialog::putOnScreen (juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed)
{
    addToDesktop();
    windowsystem::ownByWindowBeneath (*this, centredOnWindow);
    windowsystem::showInPlace (*this);
    enterModalState (true, callback, deleteWhenDismissed);
    keepAboveBlockedWindows();
    if (auto* editor = findFirstTextEditor())
        editor->grabKeyboardFocus();
}

void CustomModalDialog::inputAttemptWhenModal()
{
    keepAboveBlockedWindows();
    juce::TopLevelWindow::inputAttemptWhenModal();
}

void CustomModalDialog::keepAboveBlockedWindows()
{
    // Asking to come to the front is a request to a window manager; without one (a bare X
    // server) the window would stay wherever it was mapped, perhaps under the window it blocks,
    // which then ignores every click. Restacking the others below this one needs no manager.
    auto* own = getPeer();
    // Passing true asks for the foremost modal component, so a dialog beneath another modal one
    // does not climb over it.
    if (own == nullptr || ! isCurrentlyModal (true))
        return;
    // On X the framework's restacking keeps the window it is called on and puts the other one
    // directly beneath it.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != own && peer->getComponent().isVisible())
            own->toBehind (peer);
}
