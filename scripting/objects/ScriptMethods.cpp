/*
 * Maps a script's text to a parameter type; the table is searched first.
 */
#include "scripting/objects/ScriptMethods.h"

ParameterType ScriptMethods::parameterTypeFromName (const juce::String& name)
{
    for (const auto& row : ParameterTypeInfo::getTable())
        if (row.typeName == name)
            return { row.index, {} };
    // The prefix is 10 characters long, hence substring (10).
    if (name.startsWith ("vocalMode_"))
        return { ParameterType::vocalMode, name.substring (10) };
    return {};
}
