/*
 * Registers the basic audio formats, and on destruction clears the singleton pointer so nothing
 * finds the deleted object.
 */
#include "render/output/SharedAudioObjects.h"

JUCE_IMPLEMENT_SINGLETON (SharedAudioObjects)

SharedAudioObjects::SharedAudioObjects()
{
    formatManager.registerBasicFormats();
}

SharedAudioObjects::~SharedAudioObjects()
{
    clearSingletonInstance();
}
