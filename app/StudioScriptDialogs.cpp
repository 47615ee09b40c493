#include "app/StudioScriptDialogs.h"

#include "app/dialogs/ScriptCustomDialog.h"

void StudioScriptDialogs::showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop)
{
    Dialogs::showCustomDialog (form, std::move (onClose), std::move (onStop));
}
