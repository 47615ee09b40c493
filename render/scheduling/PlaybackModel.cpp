/*
 * Runs a small state machine around an audio transport: start attaches the extender to the
 * transport, pause and stopPlayback detach it, and a timer turns the read position into playhead
 * events. While stopped, the transport has no source and the playhead lives in currentPosition,
 * which start hands back to it. A pending seek overrides both until an immediate seek clears it.
 * The timer also wraps loops and ends playback, and switches itself off when nothing is left to
 * follow.
 */
#include "render/scheduling/PlaybackModel.h"

#include "render/output/TrackMixingStage.h"

PlaybackModel::PlaybackModel() = default;

PlaybackModel::~PlaybackModel()
{
    stopTimer();
    transport.setSource (nullptr);
    if (source != nullptr)
        source->removePlayer (this);
}

double PlaybackModel::getSourceRate() const
{
    return source != nullptr ? (double) source->getSampleRate() : 44100.0;
}

void PlaybackModel::setSource (LRS::ProjectAudioSource* newSource)
{
    // The transport holds a plain pointer to the extender, so it lets go before the extender is
    // replaced below.
    transport.setSource (nullptr);
    if (source != nullptr)
        source->removePlayer (this);
    source = newSource;
    if (source != nullptr)
        source->addPlayer (this);
    extender = newSource != nullptr ? std::make_unique<AudioSourceExtender> (*newSource) : nullptr;
    followWhileNeeded();
}

void PlaybackModel::followWhileNeeded()
{
    // Stopped and with no seek to announce, there is nothing to follow: the timer sleeps.
    const auto needed = source != nullptr && (status != stopped || (pendingSeek >= 0.0 && pendingSeek != currentPosition));
    if (! needed)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (followIntervalMs);
}

void PlaybackModel::sourceGoing (LRS::ProjectAudioSource&)
{
    // Read before the status changes, so that listeners hear of a stop only if something was
    // playing.
    const auto wasPlaying = status != stopped;
    setSource (nullptr);
    status = stopped;
    if (wasPlaying)
        post (std::make_unique<EventStatusChanged> (status));
}

double PlaybackModel::playheadWithStatus (int32_t statusToUse) const
{
    if (pendingSeek >= 0.0)
        return pendingSeek;
    if (source == nullptr)
        return 0.0;
    if (statusToUse == stopped)
        return currentPosition;
    return (double) extender->getNextReadPosition() / getSourceRate();
}

double PlaybackModel::getPlayhead() const
{
    return playheadWithStatus (status);
}

// A stopped transport has no source to move, so the kept positions carry the seek to the next
// start. Moving startPosition too makes a stop outside resume mode return to the last seek.
void PlaybackModel::moveTo (double seconds)
{
    transport.setPosition (seconds);
    pendingSeek = -1.0;
    startPosition = currentPosition = seconds;
}

void PlaybackModel::start (bool record, bool ignoreLoop, bool notify)
{
    if (source == nullptr)
        return;

    const auto previous = status;
    source->setRecording (record);
    if (previous == stopped)
    {
        // The layout is set while the transport is detached, so no block is pulled with the old
        // one.
        const auto layout = channelLayout();
        source->setOutputLayout (layout);
        transport.setSource (extender.get(), 0, nullptr, getSourceRate(), std::max (2, LRS::TrackMixingStage::getNumChannels (layout)));
        transport.setPosition (resumeMode ? currentPosition : startPosition);
        transport.start();
    }
    else
    {
        // Already running, playback is repositioned instead of reattached: to the loop start when
        // the loop applies, otherwise to the last followed position.
        seek (true, true, (loopingOn && ! ignoreLoop && ! record) ? loopStart : currentPosition);
    }

    startPosition = playheadWithStatus (previous);
    status = record ? recording : loopingOn ? (ignoreLoop ? playingIgnoringLoop : looping) : (ignoreLoop ? playingIgnoringLoop : playing);
    followWhileNeeded();
    if (status != previous && notify)
        post (std::make_unique<EventStatusChanged> (status));
}

void PlaybackModel::pause()
{
    if (status == stopped)
        return;
    if (! resumeMode)
    {
        stopPlayback();
        return;
    }
    // Taken before the status changes, because a stopped playhead just answers currentPosition.
    currentPosition = getPlayhead();
    transport.setSource (nullptr);
    status = stopped;
    post (std::make_unique<EventStatusChanged> (status));
}

void PlaybackModel::stopPlayback()
{
    transport.setSource (nullptr);
    status = stopped;
    currentPosition = startPosition;
    post (std::make_unique<EventStatusChanged> (status));
    post (std::make_unique<EventPlayheadMoved> (startPosition, true));
}

void PlaybackModel::stop()
{
    if (status != stopped)
        stopPlayback();
}

void PlaybackModel::seek (bool immediate, bool notify, double seconds)
{
    // Only an immediate seek touches the transport; otherwise the target is held as the playhead
    // and the timer announces it.
    const auto t = std::max (0.0, seconds);
    if (immediate)
        moveTo (t);
    else
        pendingSeek = t;
    followWhileNeeded();
    if (notify)
        post (std::make_unique<EventPlayheadMoved> (t, immediate));
}

void PlaybackModel::seekToBeginning()
{
    seek (true, true, loopingOn ? loopStart : 0.0);
}

void PlaybackModel::seekToEnd()
{
    if (loopingOn && loopEnd > loopStart)
        seek (true, true, loopEnd);
    else if (source != nullptr)
        seek (true, true, (double) source->getRenderedLength() / getSourceRate()); // while recording too: not the metronome's endless length
}

void PlaybackModel::setLoopRange (bool notify, double start, double end)
{
    loopStart = std::max (0.0, start);
    // An end before the start gives an empty range: 4 to 1 becomes 4 to 4, which followPlayback
    // and seekToEnd ignore.
    loopEnd = std::max (end, loopStart);
    if (notify)
        post (std::make_unique<EventModeChanged>());
}

void PlaybackModel::setLooping (bool on, bool notify)
{
    loopingOn = on;
    // Turning looping on leaves a running status alone; the next start picks it up.
    if (! on && status == looping)
        status = playing;
    if (notify)
        post (std::make_unique<EventModeChanged>());
}

void PlaybackModel::setResumeMode (bool on, bool notify)
{
    resumeMode = on;
    if (notify)
        post (std::make_unique<EventModeChanged>());
}

void PlaybackModel::timerCallback()
{
    followPlayback();
    followWhileNeeded();
}

void PlaybackModel::followPlayback()
{
    if (extender != nullptr && status != stopped)
        extender->followMaterial();

    // The transport can stop by itself, for instance at the end of its stream; the status then
    // follows through pause.
    const auto checkTransport = [this] {
        if (status != stopped && ! transport.isPlaying())
            pause();
    };

    if (pendingSeek >= 0.0)
    {
        // Already announced by an earlier tick, so the event is not repeated.
        if (pendingSeek == currentPosition)
            return checkTransport();
        currentPosition = pendingSeek;
    }
    else
    {
        if (status == stopped)
            return;
        const auto p = extender != nullptr ? (double) extender->getNextReadPosition() / getSourceRate() : 0.0;
        if (p == currentPosition)
            return checkTransport();
        currentPosition = p;
    }

    // With a loop from 2 to 6 seconds, a position of 6.01 or of 1.5 goes back to 2. The test runs
    // once a tick, so playback can pass the end slightly before it wraps.
    if (status == looping && loopEnd > loopStart && (currentPosition >= loopEnd || currentPosition < loopStart))
    {
        seek (true, true, loopStart);
        return;
    }
    if (status == playing && source != nullptr && extender->getNextReadPosition() >= source->getTotalLength())
    {
        pause();
        return checkTransport();
    }

    post (std::make_unique<EventPlayheadMoved> (currentPosition, false));
    checkTransport();
}
