/*
 * Runs an export as a hand-over between two threads. start() copies the settings, opens a writer
 * for each planned output and sets running last; from then until finish() clears it, the outputs,
 * the converter and the slice buffers belong to the bouncer thread. Each slice pulls four channels
 * per track through the converter, and writeSlice() folds them into the outputs. A cancel or a
 * failure during the export records a reason and sets finishRequest; the next slice then calls
 * finish(), where targets are replaced or left alone. The destructor calls finish() itself once
 * slices have stopped.
 */
#include "render/scheduling/ProjectBouncer.h"

#include "model/Project.h"
#include "model/Track.h"
#include "render/output/BounceFileNames.h"
#include "render/scheduling/ProjectManager.h"

namespace LRS
{
using Config = Project::RenderConfiguration;

struct ProjectBouncer::Output
{
    int trackIndex = -1; // -1: the mix-down
    int wantedLayer = 0; // 1: an aspiration file
    int numChannels = 1;
    juce::File target;
    // Declared before the writer so that it is destroyed after it: the file has to be closed
    // before it can be deleted.
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

namespace
{
// The channel formats put aspiration in extra channels of the same file, the file formats in a
// second file. The isolated variants also keep it out of the main signal; the others leave it
// mixed in there.
bool isAspirationAsChannels (int format) { return format == Config::asChannels || format == Config::asIsolatedChannels; }
bool isAspirationAsFiles (int format) { return format == Config::asFiles || format == Config::asIsolatedFiles; }
juce::String writeError (const juce::File& file) { return juce::String ("Failed to write '_'.").replace ("_", file.getFullPathName()); }
} // namespace

ProjectBouncer::ProjectBouncer (ProjectManager& m)
    : manager (m), source (m, exportLayout)
{
    // A cancel or a failure ends a slice that waits for rendering.
    source.setGiveUp ([this] { return finishRequest.load(); });
    bouncerThread->addTimeSliceClient (this);
}

ProjectBouncer::~ProjectBouncer()
{
    // A slice waiting for rendering gives up, so removing the client cannot hang.
    source.abortReads();
    // Returns only when no slice is running, so finish() below has the outputs to itself.
    bouncerThread->removeTimeSliceClient (this);
    if (running.load())
    {
        fail ("The export was stopped: the project was closed.");
        finish();
    }
    // A throttle restore still in the message queue finds the token gone and does not touch the
    // destroyed object. This relies on the destructor running on the message thread too.
    aliveToken.reset();
}

juce::String ProjectBouncer::getLastError() const
{
    const juce::ScopedLock sl (errorLock);
    return lastError;
}

juce::File ProjectBouncer::getOutputFile (int trackIndex, bool aspiration) const
{
    const auto& config = manager.getProject().getRenderConfig();
    if (trackIndex < 0)
        return BounceFileNames::getOutputFile (config, nullptr, aspiration);
    const auto* track = manager.getProject().getTrack (trackIndex);
    return track != nullptr ? BounceFileNames::getOutputFile (config, &track->name, aspiration) : juce::File();
}

// Both the preview of file names and start() go through this list, so they agree on which files
// are made and in which order.
std::vector<ProjectBouncer::PlannedOutput> ProjectBouncer::planOutputs() const
{
    const auto& project = manager.getProject();
    const auto& config = project.getRenderConfig();
    const auto asFiles = isAspirationAsFiles (config.aspirationFormat);
    std::vector<PlannedOutput> planned;
    const auto add = [&] (int trackIndex) {
        planned.push_back ({ trackIndex, false });
        if (asFiles)
            planned.push_back ({ trackIndex, true });
    };
    if (config.exportMixDown)
        add (-1);
    for (int t = 0; t < project.getNumTracks(); ++t)
        if (project.getTrack (t)->renderEnabled)
            add (t);
    return planned;
}

juce::Array<juce::File> ProjectBouncer::getPlannedFiles() const
{
    juce::Array<juce::File> files;
    for (const auto& planned : planOutputs())
    {
        const auto file = getOutputFile (planned.trackIndex, planned.aspiration);
        // Names are made distinct against the earlier ones, as in addOutput, so two tracks with
        // the same name show the files a start would write. An invalid file stays in the list to
        // keep its place.
        files.add (file == juce::File() ? file : BounceFileNames::makeDistinct (file, files));
    }
    return files;
}

bool ProjectBouncer::addOutput (int trackIndex, bool aspiration)
{
    auto output = std::make_unique<Output>();
    output->trackIndex = trackIndex;
    output->wantedLayer = aspiration ? 1 : 0;
    // Stereo with aspiration as channels gives 2 * 2 = 4 channels, mono gives 2; with the other
    // formats the file has just numChannels.
    output->numChannels = numChannels * (! aspiration && isAspirationAsChannels (aspirationFormat) ? 2 : 1);

    juce::Array<juce::File> taken;
    for (const auto& other : outputs)
        taken.add (other->target);
    const auto file = getOutputFile (trackIndex, aspiration);
    if (file == juce::File())
        return startError ("The file name points outside the destination folder.");
    output->target = BounceFileNames::makeDistinct (file, taken);
    if (! output->target.getParentDirectory().createDirectory())
        return startError (juce::String ("Cannot create the folder '_'.").replace ("_", output->target.getParentDirectory().getFullPathName()));
    // Found here, before anything is rendered; otherwise the move over the target would fail only
    // at the end of the export.
    if (output->target.isDirectory())
        return startError (juce::String ("'_' is a folder.").replace ("_", output->target.getFullPathName()));

    output->temporary = std::make_unique<juce::TemporaryFile> (output->target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (output->temporary->getFile(), 32768);
    if (! stream->openedOk())
        return startError (writeError (output->target));
    // When this returns null the stream still belongs to the unique_ptr, which closes the file
    // before the output deletes it.
    output->writer.reset (format->createWriterFor (stream.get(), exportRate, (unsigned int) output->numChannels, bitDepth, {}, 0));
    // Filled one placeholder at a time, bit depth first and then rate; a plain replace would put
    // the bit depth in both.
    if (output->writer == nullptr)
        return startError (juce::String ("Cannot write _-bit audio at _ Hz.").replaceFirstOccurrenceOf ("_", juce::String (bitDepth)).replaceFirstOccurrenceOf ("_", juce::String (exportRate)));
    stream.release(); // the writer owns it now
    outputs.push_back (std::move (output));
    return true;
}

// Replaces the last error, unlike fail(), and returns false so that a caller can return the result
// directly.
bool ProjectBouncer::startError (const juce::String& error)
{
    const juce::ScopedLock sl (errorLock);
    lastError = error;
    return false;
}

bool ProjectBouncer::start()
{
    if (running.load())
        return false;

    // The slices work from these copies, so changing the configuration during an export cannot
    // alter the channel layout of files already open.
    const auto& config = manager.getProject().getRenderConfig();
    exportPitch = config.exportPitch;
    numChannels = juce::jlimit (1, 2, (int) config.numChannels);
    aspirationFormat = config.aspirationFormat;
    bitDepth = config.bitDepth;
    exportRate = config.sampleRate;
    {
        const juce::ScopedLock sl (errorLock);
        lastError.clear();
    }

    source.resetBlocks();
    source.releaseResources();
    format = std::make_unique<juce::WavAudioFormat>();
    outputs.clear();

    auto& project = manager.getProject();
    const auto numTracks = project.getNumTracks();
    // With no tracks this still asks for one channel; writeSlice then counts 1 / 4 = 0 tracks and
    // writes silence.
    const auto numSourceChannels = std::max (1, numTracks * 4);
    converter = std::make_unique<HighQualityResamplingAudioSource> (&source, false, numSourceChannels,
                                                                    manager.getFormat().sampleRate, exportRate);
    auto prepared = true;
    for (const auto& planned : planOutputs())
        if (! (prepared = addOutput (planned.trackIndex, planned.aspiration)))
            break;

    if (! prepared)
    {
        // Closing the writers first; each temporary file goes with its output.
        outputs.clear();
        converter.reset();
        return false;
    }

    sourceSlice.setSize (numSourceChannels, sliceLength);
    // Room for two sides with two layers each; formats without aspiration channels use only the
    // first numChannels.
    outputSlice.setSize (numChannels * 2, sliceLength);
    // Takes the snapshot of the track list and the mixer settings of this moment.
    converter->prepareToPlay (sliceLength, exportRate);
    source.setNextReadPosition (0);
    progress.store (0.0);

    // A restore still pending from the last export holds the user's factor; the present one is
    // the export's own 1.0.
    if (! savedThrottleFactor.has_value())
        savedThrottleFactor = manager.getThrottleFactor();
    manager.setThrottleFactor (1.0);

    stoppedEvent.reset();
    finishRequest.store (false);
    completed.store (false);
    waitingForRender.store (true);
    // Last: the bouncer thread starts on everything above.
    running.store (true);
    // An idle client is called only every 500 ms, so without this the export could begin that much
    // later.
    bouncerThread->moveToFrontOfQueue (this);
    return true;
}

// The wait is bounded, so the export may still be running on return; a start() made then is
// refused until finish() has run.
void ProjectBouncer::cancel()
{
    if (! running.load())
        return;
    fail ("The export was cancelled.");
    stoppedEvent.wait (200);
}

// Does nothing while an export runs. If a new one starts before the posted call arrives, a saved
// factor of 0.5 stays saved, and the finish of the new export posts the restore again.
void ProjectBouncer::restoreThrottleFactor()
{
    if (running.load() || ! savedThrottleFactor.has_value())
        return;
    manager.setThrottleFactor (*savedThrottleFactor);
    savedThrottleFactor.reset();
}

// Keeps the first reason: after a cancel, the aborted read also reports a failure, but the user
// still sees that the export was cancelled.
void ProjectBouncer::fail (const juce::String& error)
{
    {
        const juce::ScopedLock sl (errorLock);
        if (lastError.isEmpty())
            lastError = error;
    }
    finishRequest.store (true);
}

void ProjectBouncer::finish()
{
    waitingForRender.store (false);
    // A cancel or a failure that came with the last slice wins: nothing is replaced then.
    const auto replaceTargets = completed.load() && getLastError().isEmpty();

    for (auto& output : outputs)
    {
        const auto written = output->writer != nullptr && output->writer->flush();
        // The writer completes the WAV header and closes the file here, which has to happen before
        // the file is moved.
        output->writer.reset();
        if (replaceTargets && (! written || ! output->temporary->overwriteTargetFileWithTemporary()))
            fail (writeError (output->target));
    }
    // The temporary files that were not moved go with their outputs.
    outputs.clear();
    if (converter != nullptr)
        converter->releaseResources();

    // Cleared before running: once running is false a new export may start, and clearing the flag
    // later could wipe out its cancel.
    finishRequest.store (false);
    running.store (false);
    stoppedEvent.signal();

    juce::MessageManager::callAsync ([token = std::weak_ptr<bool> (aliveToken), this] {
        if (token.lock() != nullptr)
            restoreThrottleFactor();
    });
}

int ProjectBouncer::useTimeSlice()
{
    // Tested before everything else, so a cancel also takes effect while the export is still
    // waiting for rendering.
    if (finishRequest.load())
    {
        finish();
        return 10;
    }
    // Idle, the thread sleeps as long as it may: a start calls it back at once.
    if (! running.load())
        return idleSliceIntervalMs;
    if (waitingForRender.load())
    {
        // Polled every 10 ms; the first slice is pulled only once no render job is active.
        if (manager.countActiveJobs() > 0)
            return 10;
        waitingForRender.store (false);
    }

    converter->getNextAudioBlock ({ &sourceSlice, 0, sliceLength });
    // An aborted read may have left the slice incomplete, so it is dropped; the next call
    // finishes.
    if (source.wasAborted())
    {
        fail ("The export was stopped.");
        return 10;
    }
    writeSlice();

    const auto total = source.getTotalLength();
    const auto position = source.getNextReadPosition();
    // Both figures count source frames at the project's rate, so the export rate does not matter.
    // A total of 0 gives progress 1 and ends the export after this slice.
    progress.store (total > 0 ? std::min (1.0, (double) position / (double) total) : 1.0);
    if (position >= total)
    {
        if (exportPitch && ! writePitchFiles())
            fail ("Failed to write the pitch files.");
        else
            completed.store (true);
        finishRequest.store (true);
    }
    return 0;
}

// A track's four source channels are left main, left aspiration, right main, right aspiration.
// Whole slices are written, so a file's length is a multiple of 4096 frames.
void ProjectBouncer::writeSlice()
{
    const auto numTracks = sourceSlice.getNumChannels() / 4;
    const auto layers = isAspirationAsChannels (aspirationFormat) ? 2 : 1;
    const auto asFiles = isAspirationAsFiles (aspirationFormat);

    for (auto& output : outputs)
    {
        outputSlice.clear();
        for (int j = 0; j < 4; ++j)
        {
            const auto side = j / 2, layer = j % 2;
            // With separate files, the aspiration file takes layer 1 only. The main file takes
            // layer 0, plus layer 1 unless the format is the isolated one.
            const auto take = ! asFiles || layer == output->wantedLayer
                              || (output->wantedLayer == 0 && layer == 1 && aspirationFormat == Config::asFiles);
            if (! take)
                continue;
            // Stereo with aspiration channels sends right aspiration (side 1, layer 1) to 1 * 2 +
            // 1 = 3. In mono both sides land on the same channel and add up.
            const auto destination = (numChannels == 2 ? side * layers : 0) + (layers == 2 ? layer : 0);
            for (int k = 0; k < numTracks; ++k)
                if (output->trackIndex < 0 || output->trackIndex == k)
                    outputSlice.addFrom (destination, 0, sourceSlice, k * 4 + j, 0, sliceLength);
        }
        // Adds each side's aspiration to its main channel, so that one carries the full sound
        // while the next still holds aspiration alone.
        if (aspirationFormat == Config::asChannels && output->wantedLayer == 0)
            for (int side = 0; side < numChannels; ++side)
                outputSlice.addFrom (side * 2, 0, outputSlice, side * 2 + 1, 0, sliceLength);
        // Turns the sum of the two sides into their average: 0.8 and 0.4 give 0.6.
        if (numChannels == 1)
            outputSlice.applyGain (0.5f);

        // Refers to the slice's own memory, without a copy, and shows the writer only as many
        // channels as the file has.
        const juce::AudioBuffer<float> fileChannels (outputSlice.getArrayOfWritePointers(), output->numChannels, sliceLength);
        if (! output->writer->writeFromAudioSampleBuffer (fileChannels, 0, sliceLength))
            fail (writeError (output->target));
    }
}

bool ProjectBouncer::writePitchFiles()
{
    const auto rate = (double) manager.getFormat().sampleRate;
    // One line per 10 ms of the project: 96000 frames at 48000 Hz are 2 s, so 200 lines, the last
    // at 1.99.
    const auto numLines = (int) ((double) source.getTotalLength() / rate / 0.01);
    const auto channelsPerTrack = source.getChannelsPerTrack();
    bool written = true;

    for (const auto& output : outputs)
    {
        if (output->trackIndex < 0 || output->wantedLayer != 0)
            continue;
        // Pitch is collected per source channel, and the track's first channel is the one read:
        // with 4 channels per track, track 2 uses channel 8.
        const auto& points = source.getCollectedPitch (output->trackIndex * channelsPerTrack);
        juce::StringArray lines;
        for (int i = 0; i < numLines; ++i)
        {
            const auto t = 0.01 * i;
            // Stays 0 on every line when the track has no pitch points.
            float value = 0.0f;
            if (! points.empty())
            {
                const auto next = std::lower_bound (points.begin(), points.end(), t, [] (const auto& p, double time) {
                    return p.time < time || (p.time == time && p.value < 0.0f);
                });
                // Outside the range of the points the nearest end value is held.
                if (next == points.end())
                    value = points.back().value;
                else if (next == points.begin())
                    value = next->value;
                else
                {
                    const auto& before = *(next - 1);
                    value = (float) (before.value + (next->value - before.value) * (t - before.time) / (next->time - before.time));
                }
            }
            lines.add (juce::String (t) + "," + juce::String (value));
        }
        // The write comes before "&& written", so a failure for one track does not keep the later
        // ones from being written. "Lead.wav" gets "Lead.pitch.txt".
        written = output->target.withFileExtension ("pitch.txt").replaceWithText (lines.joinIntoString ("\r\n"), false, false, nullptr) && written;
    }
    return written;
}
} // namespace LRS
