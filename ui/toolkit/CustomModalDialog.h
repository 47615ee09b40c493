// The studio's own dialog window for message boxes, questions and small forms: a frameless,
// rounded window with an optional icon band, a column of items and a row of text buttons,
// each of which ends the modal state with its result. Message thread only.
#pragma once

#include "ui/toolkit/FilledTextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LabelValueSlider;

class CustomModalDialog : public juce::TopLevelWindow,
                          private juce::KeyListener,
                          private juce::Button::Listener,
                          private juce::ComponentListener
{
public:
    enum IconType
    {
        NoIcon = 0,
        QuestionIcon = 1,
        WarningIcon = 2,
        InfoIcon = 3,
        KeyCaptureIcon = 4,
        LyricsIcon = 5,
        SparkIcon = 6,
        PitchIcon = 7,
        SuccessIcon = 8,
        SmallQuestionIcon = 9
    };

    enum ItemType
    {
        TextBlockItem = 0,
        LabelItem = 1,
        TitleItem = 2,
        MessageItem = 3,
        ComponentItem = 4
    };

    struct Item
    {
        int type = TextBlockItem;
        juce::String text;
        std::shared_ptr<juce::Component> component;
        int y = 0;
        int height = 0;
    };

    CustomModalDialog (const juce::String& title, const juce::String& message, IconType icon);
    ~CustomModalDialog() override;

    void addButton (const juce::String& text, int result, const juce::KeyPress& shortcut, int width = 0);
    void addTextBlock (const juce::String& text);
    void addCustomComponent (std::shared_ptr<juce::Component> component);
    std::shared_ptr<juce::ComboBox> addComboBox (const juce::String& label, const juce::StringArray& choices);
    // A field filled by the caller: it bounds what is given or pasted to it (FilledTextField).
    std::shared_ptr<FilledTextField> addTextEditor (const juce::String& label);
    void addLabelValueSlider (std::shared_ptr<LabelValueSlider> slider);
    std::shared_ptr<juce::ToggleButton> addToggleButton();
    void setMessage (const juce::String& message);
    juce::String getMessage() const;

    // Centres the dialog on the component (when null, on the window it will belong to, see
    // windowsystem::findOwnerFor) at its preferred size, and again whenever the component's
    // window moves or resizes until the user moves the dialog: a window that gets its final
    // place after its box appeared (its saved state restored, a window manager maximising it)
    // takes the box along.
    void centreOn (juce::Component* target);
    // Puts the dialog on screen above every window it blocks, owned by the window beneath it
    // (the topmost it blocks, else the one it is centred on), modal, with the keyboard in its
    // first text field when it has one. The dialog then owns itself: it is deleted once it is
    // dismissed, right after the callback, so it must have been made with new and be held by
    // nothing else.
    void showModal (juce::ModalComponentManager::Callback* callback);
    // Shows the dialog in the same way and waits in a nested message loop (the studio's own, see
    // NestedMessageLoop) for the button that ends it; its result, 0 when the studio quits first.
    // The caller keeps owning the dialog. For a question that must be answered before the code
    // asking it can go on.
    int runModal();
    // Asked before a button ends the dialog with its result: a text says why it cannot, and the
    // dialog shows it and stays.
    std::function<juce::String (int result)> problemWithResult;

    bool isMessageBox() const;
    int getPreferredWidth() const;
    int getContentWidth() const;
    int getPreferredHeight() const noexcept { return preferredHeight; }
    int getButtonRowY() const noexcept { return buttonRowY; }
    const std::vector<std::unique_ptr<Item>>& getItems() const noexcept { return items; }
    juce::TextButton* getButton (int index) const { return buttons[index]; }
    int getNumButtons() const noexcept { return buttons.size(); }
    void updateLayout();

    // The size of text wrapped at wrapWidth, with a space put behind every 10 characters so that
    // text without spaces can wrap.
    static std::pair<float, float> measureText (const juce::String& text, int fontHeight, int wrapWidth);

    // Boxes shown asynchronously; the callback (may be null) receives the clicked button's result.
    static void showMessageBoxAsync (IconType, const juce::String& title, const juce::String& message,
                                     const juce::String& buttonText, juce::Component* associatedComponent,
                                     juce::ModalComponentManager::Callback* callback);
    static void showOkCancelBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                                 const juce::String& button1Text, const juce::String& button2Text,
                                 juce::Component* associatedComponent, juce::ModalComponentManager::Callback* callback);
    static void showYesNoCancelBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                                    const juce::String& button1Text, const juce::String& button2Text,
                                    const juce::String& button3Text, juce::Component* associatedComponent,
                                    juce::ModalComponentManager::Callback* callback);
    // The dialogs the static boxes build, before they are shown.
    static std::unique_ptr<CustomModalDialog> createOkCancelBox (juce::MessageBoxIconType, const juce::String& title,
                                                                 const juce::String& message, const juce::String& button1Text,
                                                                 const juce::String& button2Text);
    static std::unique_ptr<CustomModalDialog> createYesNoCancelBox (juce::MessageBoxIconType, const juce::String& title,
                                                                    const juce::String& message, const juce::String& button1Text,
                                                                    const juce::String& button2Text,
                                                                    const juce::String& button3Text);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void inputAttemptWhenModal() override;

private:
    using juce::TopLevelWindow::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    void buttonClicked (juce::Button*) override;
    void pressDefaultButton();
    void keepAboveBlockedWindows();
    void putOnScreen (juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed);
    juce::TextEditor* findFirstTextEditor() const;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void stopFollowing();

    void addItem (int type, const juce::String& text, std::shared_ptr<juce::Component> component = {});
    bool isForm() const { return ! isMessageBox(); }
    juce::Rectangle<int> getItemArea (const Item& item) const;
    static void showAsync (std::unique_ptr<CustomModalDialog> dialog, juce::Component* associatedComponent,
                           juce::ModalComponentManager::Callback* callback);

    int buttonRowY = 28;
    int preferredHeight = 84;
    int iconType;
    std::vector<std::unique_ptr<Item>> items;
    juce::ComponentDragger dragger;
    // What the dialog is centred on and its window, watched until the user moves the dialog.
    juce::Component::SafePointer<juce::Component> centredOn, centredOnWindow;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Array<int> buttonResults;
    juce::Array<int> buttonWidths;
};
