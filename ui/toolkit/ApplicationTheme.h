// The studio's one look and feel: a fixed dark colour scheme, the colour table of the framework's
// widgets and of the studio's own views, and the drawing of the framework's controls, menus and
// windows. Built once at start-up before any window exists; read on the message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Drawing code can ask for colours by id through findColour, and the answers come from the table
// built from scheme. The desktop keeps a pointer to the theme without owning it, so the theme must
// outlive its time as default. Ids that the table does not set keep the values given by
// LookAndFeel_V4's constructor.
class ApplicationTheme : public juce::LookAndFeel_V4
{
public:
    // Hides the LookAndFeel_V4 type of the same name. The base class keeps a scheme of its own,
    // which this one does not touch, so inherited drawing that reads the base scheme directly does
    // not follow the colours here.
    class ColourScheme
    {
    public:
        // The order is shared with the initialiser list of the constructor and with the key list
        // used for saving, both matched by position. A colour inserted in the middle shifts all
        // that follow, so those lists must change with it.
        enum Index
        {
            windowBackground,
            widgetBackground,
            menuBackground,
            outline,
            defaultText,
            defaultFill,
            highlightedText,
            highlightedFill,
            menuText,
            resizeHintFill,
            // Index 10, past the end of the key list: it keeps its value through readFrom and is
            // absent from what writeTo stores.
            accentFill,
            // Not a colour but the array size, 11, and the upper bound of the range checks.
            numColours
        };

        ColourScheme();

        // Outside 0..10 reading gives transparent black and writing does nothing.
        juce::Colour getColour (int index) const noexcept;
        void setColour (int index, juce::Colour colour) noexcept;

        // Compares all eleven colours, so two schemes that save the same text can still differ in
        // accentFill.
        bool operator== (const ColourScheme& other) const noexcept { return colours == other.colours; }
        bool operator!= (const ColourScheme& other) const noexcept { return ! operator== (other); }

        // The ten named colours as hexadecimal ARGB text; a missing key keeps the default.
        void writeTo (juce::PropertySet& properties) const;
        // Changes the scheme in place. A key that is present replaces its colour whatever the
        // text, and text without hexadecimal digits reads as 0, which is transparent black.
        void readFrom (const juce::PropertySet& properties);

    private:
        std::array<juce::Colour, numColours> colours;
    };

    ApplicationTheme();
    explicit ApplicationTheme (const ColourScheme& scheme);
    ~ApplicationTheme() override;

    // The reference shows the result of later setScheme calls. Changes have to go through
    // setScheme, because the table is not rebuilt otherwise.
    const ColourScheme& getScheme() const noexcept { return scheme; }
    void setScheme (const ColourScheme& newScheme);

    // Makes the theme the default look and feel and gives every top-level resizable window the
    // window background colour.
    void applyAsDefault();

    // Controls.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void changeToggleButtonWidthToFitText (juce::ToggleButton&) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    // The position is a proportion from 0 to 1 between the two angles, which are in radians, so
    // 0.5 stands for the angle midway between them.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    // The slider takes ownership of the returned label. The same holds for the caret and the title
    // bar buttons created below, so each call has to hand out a new object.
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;

    // Menus, windows and panels.
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // icon and textColour may be null: the item then has no picture, or no colour of its own.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar, bool isMouseOver,
                                          bool isMouseDragging) override;
    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text,
                                    const juce::Justification& position, juce::GroupComponent&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;

private:
    // Copies scheme into the colour ids, so scheme must be set first; the constructor and
    // setScheme both keep to that order.
    void installColourTable();

    ColourScheme scheme;
};
