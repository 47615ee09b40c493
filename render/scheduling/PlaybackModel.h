// The transport of a window: plays the current project's audio source through a transport
// source, keeps the playhead, the loop range and the playback status, and posts them as model
// events; the playhead is published 30 times a second while a source is attached.
// Message thread only; the audio thread pulls the transport, and the playhead is read from the
// extender's position without a lock (a value one callback old is good enough). A source that
// goes (its project closes) detaches itself first, stopping playback.
#pragma once

#include "model/NestedObject.h"
#include "render/scheduling/AudioSourceExtender.h"
#include "render/scheduling/ProjectAudioSource.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

class PlaybackModel : public NestedObject, private juce::Timer, private LRS::ProjectAudioSource::Player
{
public:
    enum Status : int32_t
    {
        playing = 0,
        playingIgnoringLoop = 1,
        recording = 2,
        looping = 3,
        stopped = 4
    };

    struct EventPlayheadMoved : juce::Message
    {
        EventPlayheadMoved (double p, bool m) : position (p), moved (m) {}
        double position;
        bool moved; // the transport was repositioned, not just running
    };

    struct EventStatusChanged : juce::Message
    {
        explicit EventStatusChanged (int32_t s) : status (s) {}
        int32_t status;
    };

    // The loop range, looping or the resume mode changed.
    struct EventModeChanged : juce::Message
    {
    };

    PlaybackModel();
    ~PlaybackModel() override;

    // The caller stops playback before replacing the source.
    void setSource (LRS::ProjectAudioSource* source);
    // The session's channel layout code, read at every start from stopped.
    void setChannelLayoutSource (std::function<int32_t()> layout) { channelLayout = std::move (layout); }

    void start (bool record, bool ignoreLoop, bool notify);
    void play (bool ignoreLoop, bool notify) { start (false, ignoreLoop, notify); }
    void record (bool notify) { start (true, false, notify); }
    void pause();
    void stop();
    void stopPlayback();

    void seek (bool immediate, bool notify, double seconds);
    void seekToBeginning();
    void seekToEnd();

    void setLoopRange (bool notify, double start, double end);
    void setLooping (bool on, bool notify);
    void setResumeMode (bool on, bool notify);

    double getPlayhead() const;
    int32_t getStatus() const noexcept { return status; }
    double getLoopStart() const noexcept { return loopStart; }
    double getLoopEnd() const noexcept { return loopEnd; }
    bool isLooping() const noexcept { return loopingOn; }
    bool getResumeMode() const noexcept { return resumeMode; }

    juce::AudioTransportSource& getTransport() noexcept { return transport; }
    // Publishes the playhead, follows the loop and the material and notices the end of it; runs
    // only while playing or while a seek is still to be announced.
    void timerCallback() override;

private:
    static constexpr int followIntervalMs = 33;
    void followPlayback();
    void followWhileNeeded();
    void sourceGoing (LRS::ProjectAudioSource& going) override;
    double playheadWithStatus (int32_t statusToUse) const;
    void moveTo (double seconds); // the transport, the pending seek and the kept positions
    double getSourceRate() const;
    void post (std::unique_ptr<juce::Message> event) const { sendEvent (std::move (event)); }

    double loopStart = 0.0, loopEnd = 0.0;
    double startPosition = 0.0;
    double currentPosition = 0.0;
    double pendingSeek = -1.0;
    int32_t status = stopped;
    bool loopingOn = false;
    bool resumeMode = true;
    LRS::ProjectAudioSource* source = nullptr;
    std::unique_ptr<AudioSourceExtender> extender;
    juce::AudioTransportSource transport;
    std::function<int32_t()> channelLayout = [] { return (int32_t) 0x20000011; };
};
