#include "lyrics/LyricsProcessor.h"

LyricsProcessor::ResultTable::TrackResults* LyricsProcessor::ResultTable::getTrack (int trackIndex)
{
    return trackIndex >= 0 && trackIndex < (int) tracks.size() ? &tracks[(size_t) trackIndex] : nullptr;
}

LyricsProcessor::ResultTable::TrackResults& LyricsProcessor::ResultTable::addTrack()
{
    return tracks.emplace_back();
}
