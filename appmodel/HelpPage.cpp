/*
 * Returns the help address fixed at compile time by a macro.
 */
#include "appmodel/HelpPage.h"

juce::String HelpPage::getAddress()
{
    return QL_HELP_ADDRESS;
}
