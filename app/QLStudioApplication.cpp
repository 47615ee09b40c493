#include "app/QLStudioApplication.h"

#include "model/DebugTrace.h"

QLStudioApplication::QLStudioApplication()
{
    // The selection state is noisy; it stays out of the trace even when tracing is enabled.
    DebugTrace::exclude ({ "TrackInnerSelectionState" });
    DebugTrace::setLevel (0);
}

void QLStudioApplication::initialise (const juce::String&) {}

void QLStudioApplication::shutdown() {}
