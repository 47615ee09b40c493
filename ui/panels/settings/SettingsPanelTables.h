// The fixed item lists of the settings panel's combo boxes and the text of its one multi-line
// label, shared by its refresh and its change handlers.
#pragma once

namespace settings_panel
{
// The mouse-wheel rows: the "Editor" key each writes, its items with the modifier each stores,
// and what an absent key means.
inline constexpr const char* navigationKeys[] = { "modHNavigation", "modHZooming", "modVNavigation" };
inline constexpr const char* navigationItems[] = { "Mouse Wheel", "Ctrl + Mouse Wheel", "Shift + Mouse Wheel" };
inline constexpr const char* navigationModifiers[] = { "", "Command", "Shift" };
inline constexpr const char* navigationDefaults[] = { "Shift", "Command", "" };

inline constexpr const char* pitchModeItems[] = { "Manual", "Sing", "Rap" };
inline constexpr const char* pitchModeValues[] = { "manual", "sing", "rap" };

// Items in order, with the quantization mode each stores.
inline constexpr const char* quantizationItems[] = { "Run Smart Quantization on recorded notes", "Snap recorded notes to the grid",
                                                     "Do not quantize", "Ask me what to do" };
inline constexpr int quantizationModes[] = { 2, 1, 3, 0 };

inline constexpr const char* preservePitchText = "Preserve the pitch and vibrato for a note when switching between the following pitch modes:";
} // namespace settings_panel
