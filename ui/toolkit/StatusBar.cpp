/*
 * Paints one status message and, for a timed one, works out its age from the wall clock at each
 * paint. The timer only triggers repaints; no age is stored, so getDisplayedText gives the current
 * wording whenever it is called. setText and setTimedText replace each other's state, including
 * whether the timer runs.
 */
#include "ui/toolkit/StatusBar.h"

#include "ui/toolkit/ThemeColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
constexpr int ageRepaintIntervalMs = 5000;
constexpr double ageShownAfterSeconds = 10.0;

juce::String countOf (juce::int64 count, const char* singular, const char* plural)
{
    // The plural is translated with its sample number 2, which is then swapped for the count: "2
    // hrs" with 36 becomes "36 hrs". A translation therefore has to keep the digit 2.
    return count == 1 ? juce::translate (singular) : juce::translate (plural).replace ("2", juce::String (count));
}
} // namespace

StatusBar::StatusBar (ApplicationModel::UIModel* interfaceModel) : model (interfaceModel) {}

StatusBar::~StatusBar() = default;

void StatusBar::setText (const juce::String& newText)
{
    text = newText;
    isTimed = false;
    stopTimer();
    repaint();
}

void StatusBar::setTimedText (const juce::String& newText, juce::int64 postedAtMillis)
{
    text = newText;
    postedAt = postedAtMillis;
    isTimed = true;
    // Only a timed text's age changes as it stands; a plain text leaves the bar asleep.
    startTimer (ageRepaintIntervalMs);
    repaint();
}

juce::String StatusBar::describeAge (double seconds)
{
    if (seconds <= 1.0)
        return juce::translate ("< 1 sec");
    // Each unit is a whole-number division, tried from the largest down. Days and weeks start at
    // two, so 36 hours reads "36 hrs" and 13 days reads "13 days"; 9 weeks gives 9 * 12 / 52 = "2
    // months".
    const auto s = (juce::int64) seconds;
    const auto weeks = s / 604800;
    if (weeks > 52)
        return countOf (weeks / 52, "1 year", "2 years");
    if (weeks > 8)
        return countOf (weeks * 12 / 52, "1 month", "2 months");
    if (weeks > 1)
        return countOf (weeks, "1 week", "2 weeks");
    if (s / 86400 > 1)
        return countOf (s / 86400, "1 day", "2 days");
    if (s / 3600 > 0)
        return countOf (s / 3600, "1 hr", "2 hrs");
    if (s / 60 > 0)
        return countOf (s / 60, "1 min", "2 mins");
    return countOf (s, "1 sec", "2 secs");
}

juce::String StatusBar::getDisplayedText() const
{
    if (! isTimed)
        return text;
    const auto age = (double) (juce::Time::currentTimeMillis() - postedAt) * 0.001;
    if (age <= ageShownAfterSeconds)
        return text;
    // The age replaces the underscore after translation, so a translation can place it freely: 75
    // seconds gives "(1 min ago)".
    return text + " " + juce::translate ("(_ ago)").replace ("_", describeAge (age));
}

void StatusBar::paint (juce::Graphics& g)
{
    const UnaliasingContext ctx (*this);
    g.setColour (findColour (ThemeColourIds::windowBackground));
    g.fillRect (ctx.getSnappedLocalBounds());
    g.setColour (findColour (ThemeColourIds::sidePanelOutline));
    g.fillRect (ctx.verticalLine (0.0f, 0.0f, (float) getHeight()));

    g.setColour (findColour (ThemeColourIds::statusBarText));
    g.setFont (juce::Font (16.0f));
    // Leaves 8 units on either side; the lower limit of 0 keeps a very narrow bar from giving a
    // negative width.
    const auto area = ctx.snapRectangle (juce::Rectangle<int> (8, 0, juce::jmax (getWidth() - 16, 0), juce::jmax (getHeight(), 0)).toFloat(), false);
    g.drawText (getDisplayedText(), area, juce::Justification::centredLeft, false);
}

void StatusBar::timerCallback() { repaint(); }
