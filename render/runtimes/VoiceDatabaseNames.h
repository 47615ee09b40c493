// The fixed names by which installed voices are found and read: the entries of a voice container
// that identify it, the file that points a voice folder elsewhere and the container file pattern.
// The voice-package services store voices under the same names.
#pragma once

namespace VoiceDatabaseNames
{
// Voice folders and their files.
inline constexpr const char* databasesFolder = "databases";
inline constexpr const char* redirectFile = "redirect.txt"; // holds the path of the content folder
inline constexpr const char* containerPattern = "*.qlv";
inline constexpr const char* backgroundImage = "background.png";

// Identity and languages, read by every voice model.
inline constexpr const char* kindEntry = ".kind";
inline constexpr const char* aiMarker = "ai-voice"; // the kind entry of an AI voice
inline constexpr const char* nameEntry = ".name";
inline constexpr const char* versionEntry = ".version";
inline constexpr const char* vendorEntry = ".vendor";
inline constexpr const char* defaultLanguageEntry = ".language";
inline constexpr const char* defaultPhonesetEntry = ".phoneset";
inline constexpr const char* languageListEntry = ".languages";
inline constexpr const char* vocalModeListEntry = ".vocal-modes";

// Capabilities.
inline constexpr const char* groupsEntry = ".groups";
inline constexpr const char* timbreRetakesEntry = ".hdvm";
inline constexpr const char* arpabetTwdwEntry = ".arpabet-twdw";
inline constexpr const char* rapLanguagesEntry = ".feature_rap_languages";
inline constexpr const char* vibratoModulationEntry = ".feature_f0_vibmod";
inline constexpr const char* improvisationEntry = ".feature_f0_orn";
inline constexpr const char* musicalPreferenceEntry = ".musical_preference";
// The timbre-model type of AI voices whose notes may each carry a language.
inline constexpr const char* perNoteLanguageTimbreType = "gen4";

// The pitch models a voice carries, the entries the pitch-model factory reads, newest first.
inline constexpr const char* pitchModelDistilled = "f0model-dds"; // level 6; rap needs it
inline constexpr const char* pitchModelGen5 = "f0model-g5";
inline constexpr const char* pitchModelGen4 = "f0model-g4";
inline constexpr const char* pitchModelGen3 = "f0model-g3";
inline constexpr const char* pitchModelGen2Decoder = "f0model-g2a";
inline constexpr const char* pitchModelGen2Predictor = "f0model-g2b";
inline constexpr const char* pitchModelGen1 = "f0model";
} // namespace VoiceDatabaseNames
