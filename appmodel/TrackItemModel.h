// One row of the arrangement: a 50-pixel title bar, drawn by the track's header, whose extent
// the track's lane shares. Message thread only.
#pragma once

#include "editing/viewmodels/ResizableItemModel.h"

class Track;

class TrackItemModel : public ResizableItemModel
{
public:
    explicit TrackItemModel (Track* rowTrack) : ResizableItemModel (ModeTLAttached), track (rowTrack) { contentLength = 0; }

    juce::String getTitle() const override { return "Track"; }
    bool isHighlightedWhenCollapsed() const override { return false; }
    int getTitleBarHeight() const override { return 50; }
    int getMinimumContentLength() const override { return 0; }

    Track* getTrack() const noexcept { return track; }

private:
    Track* track;
};
