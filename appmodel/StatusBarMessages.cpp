#include "appmodel/StatusBarMessages.h"

#include "appmodel/ApplicationModel.h"

void postStatusBarMessage (NestedObject* sender, const juce::String& text, int kind, bool later)
{
    if (sender == nullptr)
        return;
    sender->sendEvent (std::make_unique<ApplicationModel::EventStatusBarMessage> (text, kind, juce::Time::currentTimeMillis()), later);
}
