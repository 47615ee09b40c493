// Exports a project to WAV files on "SharedBouncerThread", one 4096-frame slice per call: the
// mix-down, one file per track that has rendering enabled, optional aspiration files and pitch
// text files. It pulls the export source through the high-quality converter to the export rate.
// Each file is written beside its target under a temporary name and moved over the target only
// when the export reaches the end; a failed start, a cancel, a failed write or the project
// closing removes the temporary files, leaves every existing file as it was and says why.
// start, cancel, isRunning, getProgress and getLastError run on the message thread; the slices
// (source, converter, writers, pitch files) on the bouncer thread. The flags and the progress
// are atomic; the error text is guarded by its lock; the user's throttle factor is kept and
// restored on the message thread only.
#pragma once

#include "render/output/HighQualityResamplingAudioSource.h"
#include "render/scheduling/BlockingProjectAudioSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace LRS
{
class ProjectBouncer : private juce::TimeSliceClient
{
public:
    static constexpr int sliceLength = 4096;
    static constexpr int exportLayout = 0x20000022;

    explicit ProjectBouncer (ProjectManager& manager);
    ~ProjectBouncer() override;

    // False when already running or when an output cannot be created (the last error says
    // which and why); nothing is deleted then.
    bool start();
    // Waits up to 200 ms for the bouncer thread to remove the files; a slice waiting for
    // rendering gives up at once.
    void cancel();
    bool isRunning() const noexcept { return running.load(); }
    // Running but still waiting for the project's rendering to finish; nothing is written yet.
    bool isPending() const noexcept { return running.load() && waitingForRender.load(); }
    double getProgress() const noexcept { return progress.load(); }
    // Why the last export failed or was cancelled; empty when it completed.
    juce::String getLastError() const;

    // The file of a track (or of the mix-down for -1); invalid when the configured name points
    // outside the destination folder.
    juce::File getOutputFile (int trackIndex, bool aspiration) const;
    // The WAV files a start would write now, in the order it makes them (the mix-down, then the
    // ticked tracks, each followed by its aspiration file when those are separate files); an
    // invalid file where a name points outside the destination folder. Message thread.
    juce::Array<juce::File> getPlannedFiles() const;

    BlockingProjectAudioSource& getSource() noexcept { return source; }

private:
    struct Output;
    struct PlannedOutput
    {
        int trackIndex; // -1: the mix-down
        bool aspiration;
    };

    std::vector<PlannedOutput> planOutputs() const;

    struct BouncerThread : juce::TimeSliceThread
    {
        BouncerThread() : juce::TimeSliceThread ("SharedBouncerThread") { startThread(); }
        ~BouncerThread() override { stopThread (-1); } // slices end on their own; never killed
    };

    int useTimeSlice() override;
    // False with the reason kept as the last error.
    bool addOutput (int trackIndex, bool aspiration);
    bool startError (const juce::String& error);
    void writeSlice();
    bool writePitchFiles();
    // Moves the files over their targets when the export completed, removes them otherwise;
    // the stopped event is signalled.
    void finish();
    void fail (const juce::String& error);
    void restoreThrottleFactor();

    ProjectManager& manager;
    BlockingProjectAudioSource source;
    // The user's factor while an export or its posted restore is pending; message thread only.
    std::optional<double> savedThrottleFactor;
    bool exportPitch = false;
    juce::WaitableEvent stoppedEvent;
    std::atomic<bool> running { false }, waitingForRender { false }, finishRequest { false };
    // Set once the last slice and the pitch files are written: only then are targets replaced.
    std::atomic<bool> completed { false };
    std::atomic<double> progress { 0.0 };
    // Copied from the render configuration at start.
    int numChannels = 1, aspirationFormat = 0, bitDepth = 16, exportRate = 44100;
    std::unique_ptr<juce::WavAudioFormat> format;
    std::unique_ptr<HighQualityResamplingAudioSource> converter;
    std::vector<std::unique_ptr<Output>> outputs;
    juce::AudioBuffer<float> sourceSlice, outputSlice;
    juce::CriticalSection errorLock;
    juce::String lastError;
    // Lets the posted throttle restore see whether the bouncer is still there.
    std::shared_ptr<bool> aliveToken = std::make_shared<bool> (true);
    juce::SharedResourcePointer<BouncerThread> bouncerThread;
    static constexpr int idleSliceIntervalMs = 500;
};
} // namespace LRS
