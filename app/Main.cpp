// The program's entry: the framework creates the application object and runs its message loop.
#include "app/QLStudioApplication.h"

START_JUCE_APPLICATION (QLStudioApplication)
