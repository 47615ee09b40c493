// The dialogs of user scripts in the studio window: the forms scripts describe in the studio's
// own dialog; the other boxes as the application model shows them. Message thread only.
#pragma once

#include "appmodel/PlainScriptDialogs.h"

class StudioScriptDialogs : public PlainScriptDialogs
{
public:
    void showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop) override;
};
