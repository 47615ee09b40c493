// The colour table the theme installs: the framework's widgets and the studio's own colour ids.
#include "ui/toolkit/ApplicationTheme.h"

namespace
{
using Scheme = ApplicationTheme::ColourScheme;

// Wraps a literal, since Colour's constructor from a number is explicit and a bare value would not
// fill a table entry. The bytes run alpha, red, green, blue: 0x80666666 is a grey at about half
// alpha, and a leading 00 makes the entry invisible whatever follows.
juce::Colour argb (juce::uint32 value) { return juce::Colour (value); }

// Adds delta to the packed value as one 32-bit number, not channel by channel. With the default
// accent 0xFF7DB235, a delta of 0x00101010 gives 0xFF8DC245, a little lighter. Nothing is clamped:
// a channel above 0xEF carries into the one to its left, so blue 0xF8 would become 0x08 and raise
// green by one more. A carry out of red reaches alpha, which wraps from 0xFF to 0 and makes the
// colour transparent. An accent with its channels at 0xEF or below avoids this.
juce::Colour plus (juce::Colour c, juce::uint32 delta) { return juce::Colour (c.getARGB() + delta); }
// Works on the packed value too, so a channel smaller than its share of delta borrows from the one
// to its left. The one use here takes 0x00050500 from the accent: 0xFF7DB235 becomes 0xFF78AD35,
// slightly darker with blue untouched. Green below 0x05 would take one more from red and end up
// near 0xFF.
juce::Colour minus (juce::Colour c, juce::uint32 delta) { return juce::Colour (c.getARGB() - delta); }

// The studio's own ids: 0x0FFGGGNN (a group per view family) and four ids outside the pattern.
std::vector<std::pair<int, juce::Colour>> ownColours (const Scheme& s)
{
    // Nine entries below follow the scheme: five take the accent as it is, three a shifted accent,
    // and 0x0FF0B002 takes resizeHintFill. The others are fixed, so a different scheme leaves them
    // alone. Since the accent has no saved key, reading a scheme from properties can change only
    // 0x0FF0B002 here.
    const auto accent = s.getColour (Scheme::accentFill);
    // The last four ids do not fit in a signed int, so the cast turns the unsigned literal into
    // the negative int that setColour takes; a lookup must use the same 32-bit value. Ids must
    // stay unique, because a repeated one would silently replace the earlier colour. Entries with
    // alpha 0, such as 0x0FF09002 and 0x0FF35001, paint nothing, which differs from leaving the id
    // out: findColour gives black for an id that was never set.
    return {
        { 0x0FF04001, argb (0xFF237191) }, { 0x0FF04002, argb (0x80808080) }, { 0x0FF04003, argb (0x80666666) },
        { 0x0FF04A01, argb (0xFF464747) }, { 0x0FF04A02, argb (0x9AFFFFFF) },
        { 0x0FF05000, argb (0xFFB4B4B4) }, { 0x0FF05001, argb (0xFF1D1D1D) }, { 0x0FF05002, argb (0xFF333333) },
        { 0x0FF05003, accent }, { 0x0FF05004, plus (accent, 0x00101010) }, { 0x0FF05005, argb (0xFF707070) },
        { 0x0FF06000, argb (0xFF2E2E2E) }, { 0x0FF06001, argb (0xFF262626) }, { 0x0FF06002, argb (0xFF1E1E1E) },
        { 0x0FF06003, argb (0xA0000000) }, { 0x0FF06004, argb (0x50000000) }, { 0x0FF06005, argb (0x661B1B1B) },
        { 0x0FF07000, argb (0xFF727272) }, { 0x0FF07001, argb (0xFFCFCFCF) }, { 0x0FF07002, plus (accent, 0x00101010) },
        { 0x0FF07003, argb (0xFFCFCFCF) }, { 0x0FF07004, argb (0xFF9FC257) }, { 0x0FF07005, argb (0xFFCFCFCF) },
        { 0x0FF07100, argb (0xFF9F9F9F) }, { 0x0FF07101, argb (0xFFE6E6E6) }, { 0x0FF07102, argb (0xFF9F9F9F) },
        { 0x0FF07103, argb (0xFFD9D9D9) }, { 0x0FF07104, argb (0x0CFFFFFF) }, { 0x0FF07105, argb (0x18FFFFFF) },
        { 0x0FF07110, argb (0xFFCA7090) }, { 0x0FF07111, argb (0xFFD09090) }, { 0x0FF07112, argb (0xFFCA7090) },
        { 0x0FF07113, argb (0xFFD09090) }, { 0x0FF07114, argb (0x18CA7090) }, { 0x0FF07115, argb (0x26CA7090) },
        { 0x0FF08001, argb (0xCD2F2F2F) }, { 0x0FF08002, argb (0x80DFDFDF) },
        { 0x0FF09001, minus (accent, 0x00050500) }, { 0x0FF09002, argb (0x00383838) }, { 0x0FF09003, argb (0xFF1D1D1D) },
        { 0x0FF09004, argb (0xFFB8B8B8) }, { 0x0FF09005, accent }, { 0x0FF09006, argb (0x661B1B1B) },
        { 0x0FF09012, argb (0xFFCA7090) },
        { 0x0FF0B001, argb (0xFF232323) }, { 0x0FF0B002, s.getColour (Scheme::resizeHintFill) },
        { 0x0FF10001, argb (0xFF363737) }, { 0x0FF10002, argb (0xFF333333) }, { 0x0FF10003, argb (0xD9FFFFFF) },
        { 0x0FF10004, argb (0xFFA0A0A0) },
        { 0x0FF12001, argb (0xFFB8B8B8) }, { 0x0FF12002, accent }, { 0x0FF12003, argb (0xFFD14F5B) },
        { 0x0FF13001, argb (0xA0FFFFFF) }, { 0x0FF13101, argb (0xFF979797) }, { 0x0FF13102, argb (0x0CFFFFFF) },
        { 0x0FF14001, argb (0xFF949494) }, { 0x0FF14002, argb (0x33000000) }, { 0x0FF14003, argb (0xFF979797) },
        { 0x0FF14004, argb (0xFFC6C6C6) }, { 0x0FF14005, argb (0xFF979797) }, { 0x0FF14006, argb (0xFF9FC257) },
        { 0x0FF15001, accent },
        { 0x0FF16001, argb (0xFF474747) }, { 0x0FF16002, argb (0xFFA6A6A6) }, { 0x0FF16003, argb (0xFF989998) },
        { 0x0FF16004, argb (0xFF474747) }, { 0x0FF16010, argb (0xFF2E2E2E) },
        { 0x0FF17001, argb (0xFF252626) },
        { 0x0FF18001, argb (0xFF363737) }, { 0x0FF18002, argb (0xFF2E2E2E) }, { 0x0FF18003, argb (0xFFE8E8E8) },
        { 0x0FF18004, argb (0xFF949494) }, { 0x0FF18005, argb (0xFF314648) }, { 0x0FF18006, argb (0xFF259AA1) },
        { 0x0FF18007, argb (0xFF724436) }, { 0x0FF18008, argb (0xFFFF6333) }, { 0x0FF18009, argb (0xFFBDBDBD) },
        { 0x0FF1800A, argb (0xFF4A6733) }, { 0x0FF1800B, argb (0xFF79D825) }, { 0x0FF18010, argb (0xFF2E2E2E) },
        { 0x0FF20001, argb (0xFF2E2E2E) }, { 0x0FF20002, argb (0xFF1E1E1E) },
        { 0x0FF21001, argb (0xFF232323) }, { 0x0FF21002, argb (0xFF363737) }, { 0x0FF21003, argb (0xFF515151) },
        { 0x0FF21004, argb (0xFF363737) }, { 0x0FF21005, argb (0x80494949) }, { 0x0FF21006, argb (0xFFBDBDBD) },
        { 0x0FF21007, argb (0xA01A1A1A) }, { 0x0FF21009, argb (0xFF252626) }, { 0x0FF2100A, argb (0x80B8B8B8) },
        { 0x0FF22001, argb (0xA0000000) }, { 0x0FF22002, argb (0x50000000) },
        { 0x0FF23001, argb (0x20FFFFFF) }, { 0x0FF23002, argb (0x40FFFFFF) }, { 0x0FF23003, argb (0xA0B8B8B8) },
        { 0x0FF23004, argb (0x60FFFFFF) },
        { 0x0FF24001, argb (0xFF606060) }, { 0x0FF24002, argb (0xFF7D7D7D) },
        { 0x0FF30001, argb (0xFF2D2D2D) }, { 0x0FF30002, argb (0xFF2D2D2D) }, { 0x0FF30003, argb (0xFF363737) },
        { 0x0FF30004, argb (0xFF79D825) }, { 0x0FF30005, argb (0xFF979797) },
        { 0x0FF31001, argb (0xFF363737) }, { 0x0FF31002, argb (0xFF3C3C3C) }, { 0x0FF31003, argb (0xFF2D2D2D) },
        { 0x0FF31004, argb (0xFFE8E8E8) }, { 0x0FF31005, argb (0xFF949494) }, { 0x0FF31006, argb (0xFF2E2E2E) },
        { 0x0FF31007, argb (0xFF2D2D2D) }, { 0x0FF31008, argb (0x10000000) },
        { 0x0FF32001, argb (0xFF2D2D2D) }, { 0x0FF32002, argb (0xFFBDBDBD) },
        { 0x0FF32003, argb (0xFFBDBDBD).brighter (0.4f) }, { 0x0FF32004, argb (0xFF949494) },
        { 0x0FF32100, argb (0xFFAFDC54) },
        { 0x0FF34002, accent }, { 0x0FF34004, argb (0xA0FFFFFF) }, { 0x0FF34005, argb (0xFF2D2D2D) },
        { 0x0FF34006, argb (0xFF363737) },
        { 0x0FF35001, argb (0x00000000) },
        { 0x0FF37001, argb (0xFF373838) }, { 0x0FF37002, argb (0xFF464646) }, { 0x0FF37003, argb (0xFFAFDC54) },
        { 0x0FF40001, argb (0xFF2D2D2D) },
        { 0x0FF41001, argb (0xFF858585) },
        { (int) 0xFF0A0001, argb (0x00363737) }, { (int) 0xFF0A0002, argb (0xFFBDBDBD) },
        { (int) 0xFF110001, argb (0xFF858585) }, { (int) 0xFF110002, argb (0xFFB8B8B8) },
    };
}

// The framework's widgets in the scheme's colours.
std::vector<std::pair<int, juce::Colour>> frameworkColours (const Scheme& s)
{
    using namespace juce;
    // Reaches a single entry, ResizableWindow::backgroundColourId, which serves windows that have
    // no background colour of their own.
    const auto windowBackground = s.getColour (Scheme::windowBackground);
    // Taken with less alpha where what lies beneath should show through: 0 for the slider's text
    // box, 0.4 for the toolbar. Toolbar buttons get a contrasting shade of it, stronger when
    // pressed (0.5) than under the mouse (0.2).
    const auto widgetBackground = s.getColour (Scheme::widgetBackground);
    // Goes to the file browser's boxes and the search path list. Popup menus do not follow it;
    // their background is the fixed 0xFF313232 below.
    const auto menuBackground = s.getColour (Scheme::menuBackground);
    const auto outline = s.getColour (Scheme::outline);
    // Also the base of two derived colours: half alpha for the tick of a disabled toggle button,
    // and links, which are mixed four tenths of the way to pure blue.
    const auto defaultText = s.getColour (Scheme::defaultText);
    // Marks selected text in slider boxes and code editors at alpha 0.4, so that the text stays
    // readable, and colours the side panel's dismiss button, darker under the mouse and brighter
    // when pressed.
    const auto defaultFill = s.getColour (Scheme::defaultFill);
    // Read on top of highlightedFill in tooltips, file lists and switched-on drawable buttons, by
    // default dark 0xFF404040 on light 0xFF868787. A scheme that changes one of the two has to
    // keep the contrast with the other.
    const auto highlightedText = s.getColour (Scheme::highlightedText);
    const auto highlightedFill = s.getColour (Scheme::highlightedFill);
    // Popup menus do not use it: their text is the fixed 0xFFB8B8B8, and this colour goes to the
    // file views' text and arrow.
    const auto menuText = s.getColour (Scheme::menuText);
    // Installed explicitly so that it replaces any colour LookAndFeel_V4 set for the same id;
    // leaving such an entry out would let the base colour show.
    const auto clear = argb (0x00000000);
    // CodeEditorComponent, ColourSelector and KeyMappingEditorComponent belong to juce_gui_extra,
    // which the theme's header does not include, so their ids stand as numbers. The compiler
    // cannot match those against the classes, so a wrong digit would simply colour nothing there.
    // Entries that are a bare argb value ignore the scheme; popup menus, text buttons and table
    // headers are fixed throughout.
    return {
        { ToggleButton::textColourId, defaultText }, { ToggleButton::tickColourId, defaultText },
        { ToggleButton::tickDisabledColourId, defaultText.withAlpha (0.5f) },
        { TextEditor::backgroundColourId, widgetBackground }, { TextEditor::textColourId, argb (0xFFD8D8D8) },
        { TextEditor::highlightColourId, argb (0xFF515151) }, { TextEditor::highlightedTextColourId, argb (0xFFD8D8D8) },
        { TextEditor::outlineColourId, clear }, { TextEditor::focusedOutlineColourId, argb (0x0AD8D8D8) },
        { TextEditor::shadowColourId, clear },
        { Label::backgroundColourId, clear }, { Label::textColourId, defaultText }, { Label::outlineColourId, clear },
        { Label::textWhenEditingColourId, defaultText },
        { ScrollBar::backgroundColourId, clear }, { ScrollBar::thumbColourId, argb (0xFF606060) },
        { ScrollBar::trackColourId, clear },
        { TreeView::linesColourId, clear }, { TreeView::backgroundColourId, clear },
        { TreeView::dragAndDropIndicatorColourId, outline }, { TreeView::selectedItemBackgroundColourId, clear },
        { TreeView::oddItemsColourId, clear }, { TreeView::evenItemsColourId, clear },
        { PropertyComponent::backgroundColourId, widgetBackground }, { PropertyComponent::labelTextColourId, defaultText },
        { TextPropertyComponent::backgroundColourId, widgetBackground }, { TextPropertyComponent::textColourId, defaultText },
        { TextPropertyComponent::outlineColourId, outline },
        { BooleanPropertyComponent::backgroundColourId, widgetBackground },
        { BooleanPropertyComponent::outlineColourId, outline },
        { ListBox::backgroundColourId, widgetBackground }, { ListBox::outlineColourId, outline },
        { ListBox::textColourId, defaultText },
        { Slider::backgroundColourId, widgetBackground }, { Slider::trackColourId, highlightedFill },
        { Slider::textBoxTextColourId, defaultText }, { Slider::textBoxBackgroundColourId, widgetBackground.withAlpha (0.0f) },
        { Slider::textBoxHighlightColourId, defaultFill.withAlpha (0.4f) }, { Slider::textBoxOutlineColourId, outline },
        { Slider::thumbColourId, argb (0xFFB8B8B8) }, { Slider::rotarySliderFillColourId, argb (0xA01A1A1A) },
        { Slider::rotarySliderOutlineColourId, argb (0xA01A1A1A) },
        { ResizableWindow::backgroundColourId, windowBackground }, { DocumentWindow::textColourId, defaultText },
        { AlertWindow::backgroundColourId, widgetBackground }, { AlertWindow::textColourId, defaultText },
        { AlertWindow::outlineColourId, outline },
        { ProgressBar::backgroundColourId, widgetBackground }, { ProgressBar::foregroundColourId, highlightedFill },
        { TooltipWindow::backgroundColourId, highlightedFill }, { TooltipWindow::textColourId, highlightedText },
        { TooltipWindow::outlineColourId, clear },
        { TabbedComponent::backgroundColourId, clear }, { TabbedComponent::outlineColourId, outline },
        { TabbedButtonBar::tabOutlineColourId, outline.withAlpha (0.5f) }, { TabbedButtonBar::frontOutlineColourId, outline },
        { Toolbar::backgroundColourId, widgetBackground.withAlpha (0.4f) }, { Toolbar::separatorColourId, outline },
        { Toolbar::buttonMouseOverBackgroundColourId, widgetBackground.contrasting (0.2f) },
        { Toolbar::buttonMouseDownBackgroundColourId, widgetBackground.contrasting (0.5f) },
        { Toolbar::labelTextColourId, defaultText }, { Toolbar::editingModeOutlineColourId, outline },
        { DrawableButton::textColourId, defaultText }, { DrawableButton::textColourOnId, highlightedText },
        { DrawableButton::backgroundColourId, clear }, { DrawableButton::backgroundOnColourId, highlightedFill },
        { HyperlinkButton::textColourId, defaultText.interpolatedWith (argb (0xFF0000FF), 0.4f) },
        { GroupComponent::outlineColourId, outline }, { GroupComponent::textColourId, defaultText },
        { BubbleComponent::backgroundColourId, widgetBackground }, { BubbleComponent::outlineColourId, outline },
        { DirectoryContentsDisplayComponent::highlightColourId, highlightedFill },
        { DirectoryContentsDisplayComponent::textColourId, menuText },
        { DirectoryContentsDisplayComponent::highlightedTextColourId, highlightedText },
        { LassoComponent<int>::lassoFillColourId, defaultFill }, { LassoComponent<int>::lassoOutlineColourId, outline },
        { 0x1004500, widgetBackground }, // CodeEditorComponent::backgroundColourId
        { 0x1004502, defaultFill.withAlpha (0.4f) }, // CodeEditorComponent::highlightColourId
        { 0x1004503, defaultText }, // CodeEditorComponent::defaultTextColourId
        { 0x1004504, highlightedFill.withAlpha (0.5f) }, // CodeEditorComponent::lineNumberBackgroundId
        { 0x1004505, defaultFill }, // CodeEditorComponent::lineNumberTextId
        { 0x1007000, widgetBackground }, // ColourSelector::backgroundColourId
        { 0x1007001, defaultText }, // ColourSelector::labelTextColourId
        { 0x100AD00, widgetBackground }, // KeyMappingEditorComponent::backgroundColourId
        { 0x100AD01, defaultText }, // KeyMappingEditorComponent::textColourId
        { FileSearchPathListComponent::backgroundColourId, menuBackground },
        { FileChooserDialogBox::titleTextColourId, defaultText },
        { SidePanel::backgroundColour, widgetBackground }, { SidePanel::titleTextColour, defaultText },
        { SidePanel::shadowBaseColour, widgetBackground.darker (0.4f) },
        { SidePanel::dismissButtonNormalColour, defaultFill },
        { SidePanel::dismissButtonOverColour, defaultFill.darker (0.4f) },
        { SidePanel::dismissButtonDownColour, defaultFill.brighter (0.4f) },
        { FileBrowserComponent::currentPathBoxBackgroundColourId, menuBackground },
        { FileBrowserComponent::currentPathBoxTextColourId, menuText },
        { FileBrowserComponent::currentPathBoxArrowColourId, menuText },
        { FileBrowserComponent::filenameBoxBackgroundColourId, menuBackground },
        { FileBrowserComponent::filenameBoxTextColourId, menuText },
        { CaretComponent::caretColourId, argb (0x80D8D8D8) },
        { PopupMenu::backgroundColourId, argb (0xFF313232) }, { PopupMenu::textColourId, argb (0xFFB8B8B8) },
        { PopupMenu::headerTextColourId, argb (0xFFD9D9D9) }, { PopupMenu::highlightedTextColourId, argb (0xFFD9D9D9) },
        { PopupMenu::highlightedBackgroundColourId, argb (0xFF515151) },
        { TextButton::buttonColourId, argb (0xFF474747) }, { TextButton::buttonOnColourId, argb (0xFF474747) },
        { TextButton::textColourOnId, argb (0xFFBDBDBD) }, { TextButton::textColourOffId, argb (0xFFBDBDBD) },
        { ComboBox::buttonColourId, outline }, { ComboBox::outlineColourId, outline },
        { ComboBox::textColourId, defaultText }, { ComboBox::backgroundColourId, argb (0xFF313232) },
        { ComboBox::arrowColourId, defaultText }, { ComboBox::focusedOutlineColourId, outline },
        { TableHeaderComponent::outlineColourId, argb (0xFF2D2D2D) },
        { TableHeaderComponent::backgroundColourId, argb (0xFF767777) },
        { TableHeaderComponent::textColourId, argb (0xFF1D1D1D) }, { TableHeaderComponent::highlightColourId, clear },
    };
}
} // namespace

// Each run writes every listed id again, so no entry from an older scheme is left behind. Nothing
// is repainted: components that call findColour while painting show the new colours at their next
// repaint, and colours copied earlier stay as they were. Calling LookAndFeel_V4's own
// setColourScheme afterwards would write its colours over the framework part.
void ApplicationTheme::installColourTable()
{
    // This setColour is LookAndFeel's, by colour id, not the scheme's setter by index. It stores a
    // copy, so the temporary vector only has to live for the loop, which the range-for sees to.
    for (const auto& [id, colour] : frameworkColours (scheme))
        setColour (id, colour);
    // Runs second, so an id that stood in both lists would end with the studio's colour.
    for (const auto& [id, colour] : ownColours (scheme))
        setColour (id, colour);
}
