// A top-level listener that counts every model event it hears, as the application model hears
// them, so that a benchmark pays for delivering events and reports how many there were.
#pragma once

#include "model/TopLevelMessageListener.h"

struct CountingListener : TopLevelMessageListener
{
    CountingListener() : TopLevelMessageListener (2) {}
    void handleMessage (ObjectPath, const juce::Message&) override { ++events; }
    int64_t events = 0;
};
