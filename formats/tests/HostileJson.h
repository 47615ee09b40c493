// JSON documents that every reader of outside JSON must refuse with a message instead of
// overflowing the stack: each nests 10,000 levels deep, some behind strings that a scan for
// brackets could take to end elsewhere than they do (a double quote inside single quotes,
// escaped quotes, a string ending in a backslash).
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace hostile_json
{
struct Case
{
    const char* what;
    juce::String text;
};

inline std::vector<Case> deeplyNestedDocuments()
{
    constexpr int depth = 10000;
    const auto arrays = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    const auto objects = juce::String::repeatedString ("{\"a\":", depth) + "0" + juce::String::repeatedString ("}", depth);
    return {
        { "arrays", arrays },
        { "objects", objects },
        { "arrays behind a double quote in single quotes", "{\"version\":134,\"comment\":'\"',\"tracks\":" + arrays + "}" },
        { "objects behind escaped quotes in single quotes", "{\"a\":'\\'\"\\'',\"b\":" + objects + "}" },
        { "arrays behind a string ending in a backslash", "{\"a\":\"\\\\\",\"b\":" + arrays + "}" },
    };
}
} // namespace hostile_json
