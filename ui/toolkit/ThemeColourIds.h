// The theme's own colour ids read by the toolkit's widgets (the full table is in
// ApplicationThemeColourTable.cpp). Looked up with juce::Component::findColour.
#pragma once

namespace ThemeColourIds
{
enum : int
{
    windowBackground = 0x0FF10001, // panel titles, status bar, top-level windows
    titleCollapsedLine = 0x0FF10002,
    titleGlyph = 0x0FF10003,
    titleGlyphHover = 0x0FF10004,

    sliderText = 0x0FF14001,
    sliderTrack = 0x0FF14002,
    sliderValueBar = 0x0FF14003,
    sliderThumb = 0x0FF14004,
    sliderThumbDragging = 0x0FF14005,
    sliderReferenceBar = 0x0FF14006,
    barSliderThumbText = 0x0FF17001,

    buttonOff = 0x0FF16001,
    buttonGlyphOff = 0x0FF16002,
    buttonOn = 0x0FF16003,
    buttonGlyphOn = 0x0FF16004,
    pitchModeActiveLabel = 0x0FF16010,
    singingFill = 0x0FF09001,
    rappingFill = 0x0FF09012,

    dialogBackground = 0x0FF18001,
    dialogOutline = 0x0FF18002,
    dialogHeading = 0x0FF18003,
    dialogText = 0x0FF18004,
    dialogQuestionBand = 0x0FF18005,
    dialogQuestionGlyph = 0x0FF18006,
    dialogWarningBand = 0x0FF18007,
    dialogWarningGlyph = 0x0FF18008,
    dialogMessageText = 0x0FF18009,
    dialogSuccessBand = 0x0FF1800A,
    dialogSuccessGlyph = 0x0FF1800B,
    dialogControlFill = 0x0FF18010,

    scrollThumbHover = 0x0FF24002,
    sidePanelTickMark = 0x0FF31001,
    sidePanelOutline = 0x0FF31003,
    sidePanelControlFill = 0x0FF31006,
    statusBarText = 0x0FF41001,

    comboCaption = (int) 0xFF110001,
    comboCaptionHover = (int) 0xFF110002,
};
} // namespace ThemeColourIds
