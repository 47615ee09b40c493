// The theme colour ids the arrangement's views read (defaults in the theme's colour table).
#pragma once

namespace ArrangementColourIds
{
enum : int
{
    notePreview = 0x0FF15001,
    blockBackground = 0x0FF23001,
    blockBackgroundSelected = 0x0FF23002,
    blockWaveform = 0x0FF23003,
    blockText = 0x0FF23004
};
} // namespace ArrangementColourIds
