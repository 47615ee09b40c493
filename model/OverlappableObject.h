// Something with a position and a length on the time axis, in blicks.
#pragma once

#include <cstdint>

class OverlappableObject
{
public:
    virtual ~OverlappableObject() = default;
    virtual int64_t getOnset() const = 0;
    virtual int64_t getDuration() const = 0;
    int64_t getEnd() const { return getOnset() + getDuration(); }
};
