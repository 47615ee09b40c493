/*
 * Sends status texts as events from a model object, and fills the gaps in hint templates.
 */
#include "appmodel/StatusBarMessages.h"

#include "appmodel/ApplicationModel.h"

void postStatusBarMessage (NestedObject* sender, const juce::String& text, int kind, bool later)
{
    if (sender == nullptr)
        return;
    sender->sendEvent (std::make_unique<ApplicationModel::EventStatusBarMessage> (text, kind, juce::Time::currentTimeMillis()), later);
}

juce::String fillStatusTemplate (juce::String text, const juce::StringArray& values)
{
    int from = 0;
    for (const auto& value : values)
    {
        const auto gap = text.indexOfChar (from, '_');
        if (gap < 0)
            break;
        text = text.replaceSection (gap, 1, value);
        // Searching resumes after the inserted value, so its own underscores survive: "_ to _"
        // with "a_b" and "c" gives "a_b to c".
        from = gap + value.length();
    }
    return text;
}
