// Registration of the studio's language data files with the language front end, which reads
// each one only when an environment first needs it. Registration runs once per process from the
// LanguageManager constructor; tests point it at another folder with setLanguageDataFolder.
#pragma once

#include <juce_core/juce_core.h>

// Registers every data file of the language data folder under its resource name; an empty
// folder setting becomes the "clf-data" folder found above the executable first.
void registerLanguageResources();
// Stores the folder and registers again, replacing every resource by one reading from it.
void setLanguageDataFolder (const juce::String& folder);
juce::String getLanguageDataFolder();
