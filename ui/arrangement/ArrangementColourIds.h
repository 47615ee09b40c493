// The theme colour ids the arrangement's views read (defaults in the theme's colour table).
#pragma once

namespace ArrangementColourIds
{
enum : int
{
    transportIcon = 0x0FF12001,
    transportIconOver = 0x0FF12002, // under the pointer or pressed
    transportIconActive = 0x0FF12003,
    playhead = 0x0FF13001,
    loopMarker = 0x0FF13101,
    loopBand = 0x0FF13102,
    rulerBackground = (int) 0xff0a0001,
    rulerText = (int) 0xff0a0002, // measure lines, numbers and mark labels
    titleBand = 0x0FF10001,
    reinsertionHint = 0x0FF0B002,
    viewBackground = 0x0FF20001,
    lanesBorder = 0x0FF21001, // also the headers' bottom lines and the column's top line
    headerBackground = 0x0FF21002,
    headerBackgroundCurrent = 0x0FF21003,
    headerIcon = 0x0FF21004,
    headerGrip = 0x0FF21005,
    headerName = 0x0FF21006,
    muteSoloOffFill = 0x0FF21007,
    muteSoloOnText = 0x0FF21009,
    knobGlyph = 0x0FF2100A,
    muteSoloOffText = (int) 0xFF110002,
    navigatorBar = 0x0FF24001,
    navigatorBarOver = 0x0FF24002,
    laneSeparator = 0x0FF22001, // also the measure lines
    beatLine = 0x0FF22002,
    notePreview = 0x0FF15001,
    blockBackground = 0x0FF23001,
    blockBackgroundSelected = 0x0FF23002,
    blockWaveform = 0x0FF23003,
    blockText = 0x0FF23004
};
} // namespace ArrangementColourIds
