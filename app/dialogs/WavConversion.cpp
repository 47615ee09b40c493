/*
 * Converts a readable audio source to a 16-bit WAV file on a worker thread, after asking the user
 * when the source is an MP3. `create` checks the source and opens the output before a window
 * exists, so a refusal comes back as plain text. `launch` makes the window its own owner and
 * starts the worker, which copies block by block into a temporary file and swaps it for the target
 * at the end. The worker leaves its outcome in `failure` and `complete`; `threadComplete` reads
 * both and lets the window go.
 */
#include "app/dialogs/WavConversion.h"

#include "app/dialogs/FileChoosers.h"
#include "app/dialogs/ModalDialogs.h"
#include "render/output/SharedAudioObjects.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
// What a damaged file may claim but no audio file holds; beyond these it is refused.
constexpr unsigned int mostChannels = 64;
constexpr double highestSampleRate = 768000.0;
constexpr const char* writeFailure = "_ could not be written (is the disk full?).";

// Translates first and fills in the path afterwards, so the text looked up is the same for every
// file.
juce::String describe (const juce::File& file, const char* problem)
{
    return juce::translate (problem).replace ("_", file.getFullPathName());
}
} // namespace

std::unique_ptr<WavConvertProgressWindow> WavConvertProgressWindow::create (const juce::File& source, const juce::File& target,
                                                                           juce::String& problem)
{
    // Recognised by content, not by name: a file's extension may not say what it holds.
    std::unique_ptr<juce::AudioFormatReader> reader (SharedAudioObjects::getInstance()->getFormatManager().createReaderFor (source.createInputStream()));
    if (reader == nullptr)
    {
        problem = describe (source, "_ cannot be read: the studio has no decoder for it, or it is damaged.");
        return nullptr;
    }
    return create (std::move (reader), target, problem);
}

// The reader must not be null, as it is used unchecked. Nothing touches the target itself here;
// only the temporary file beside it is opened.
std::unique_ptr<WavConvertProgressWindow> WavConvertProgressWindow::create (std::unique_ptr<juce::AudioFormatReader> reader, const juce::File& target,
                                                                           juce::String& problem)
{
    // The rate test is written as a negated range so that NaN, which fails every comparison, is
    // refused too. A length of 0 passes and gives a WAV file without samples.
    if (reader->numChannels < 1 || reader->numChannels > mostChannels || ! (reader->sampleRate > 0.0 && reader->sampleRate <= highestSampleRate)
        || reader->lengthInSamples < 0)
    {
        problem = juce::translate ("The audio cannot be converted: its channel count or sample rate is out of range.");
        return nullptr;
    }

    // The partial file lies beside the target, so the final move stays on one drive.
    auto partial = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::putNumbersInBrackets);
    // Declared after `partial`, so on an early return the stream closes the file before the
    // TemporaryFile tries to delete it.
    auto stream = std::make_unique<juce::FileOutputStream> (partial->getFile(), 32768);
    if (! stream->openedOk())
    {
        problem = describe (target, "_ cannot be written: ") + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created; on null the stream is still owned
    // here and is freed by the return below.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, 16, {}, 0));
    if (writer == nullptr)
    {
        problem = describe (target, "_ cannot be written as a WAV file.");
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return std::unique_ptr<WavConvertProgressWindow> (
        new WavConvertProgressWindow (target, std::move (reader), std::move (partial), std::move (writer)));
}

WavConvertProgressWindow::WavConvertProgressWindow (const juce::File& t, std::unique_ptr<juce::AudioFormatReader> r,
                                                    std::unique_ptr<juce::TemporaryFile> p, std::unique_ptr<juce::AudioFormatWriter> w)
    : ThreadWithCustomModalDialog ("Convert to WAV", true, true, 1000, CustomModalDialog::NoIcon, nullptr),
      target (t),
      reader (std::move (r)),
      partial (std::move (p)),
      writer (std::move (w))
{
}

WavConvertProgressWindow::~WavConvertProgressWindow()
{
    // The worker stops before the files it writes go; the partial file is deleted with `partial`.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    // Closes the partial file before `partial` is destroyed, since Windows does not delete a file
    // that is still open this way.
    writer.reset();
    reader.reset();
}

void WavConvertProgressWindow::launch (std::unique_ptr<WavConvertProgressWindow> window, std::function<void (juce::File)> onFinished,
                                       std::function<void (juce::String)> onFailed)
{
    // The reference is taken before the pointer moves into the window's own `self`. The callbacks
    // and `self` must be in place before the thread starts, because `threadComplete` uses all
    // three.
    auto& w = *window;
    w.onFinished = std::move (onFinished);
    w.onFailed = std::move (onFailed);
    w.self = std::move (window);
    w.launchThread();
}

void WavConvertProgressWindow::run()
{
    failure = convert();
}

// Runs on the worker. An empty result means success or a cancel, and `complete` tells the two
// apart.
juce::String WavConvertProgressWindow::convert()
{
    setStatusMessage (juce::translate ("Converting..."));
    juce::AudioBuffer<float> block ((int) reader->numChannels, blockSize);
    block.clear();
    const auto length = reader->lengthInSamples;
    // Exactly the source's length: the last block is written only as far as the source goes.
    for (juce::int64 start = 0; start < length; start += blockSize)
    {
        if (threadShouldExit())
            return {};
        // The minimum is taken in 64 bits and is at most 65536, so the cast cannot overflow. A
        // source of 150000 samples is copied in blocks of 65536, 65536 and 18928.
        const auto count = (int) std::min<juce::int64> (blockSize, length - start);
        if (! reader->read (&block, 0, count, start, true, true))
            return describe (target, "The audio could not be read while converting to _.");
        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            return describe (target, writeFailure);
        // The division is sound because the loop body runs only when the length is above 0.
        setProgress ((double) start / (double) length);
    }
    // Bytes still buffered may fail to reach the disk only now. This has to be checked before the
    // target is replaced, as destroying the writer reports no error.
    if (! writer->flush())
        return describe (target, writeFailure);
    writer.reset(); // completes the header and closes the file
    // The first step that changes the target; every return above leaves an existing file of that
    // name as it was.
    if (! partial->overwriteTargetFileWithTemporary())
        return describe (target, "_ could not be replaced.");
    complete = true;
    return {};
}

// The cancel flag is ignored and `complete` decides, so a cancel arriving after the worker's last
// check still hands the finished file on. An earlier cancel leaves `failure` empty and calls
// nothing. Moving `self` out ends the window's ownership of itself; the shared pointer is there
// because the posted function must be copyable.
void WavConvertProgressWindow::threadComplete (bool)
{
    // The worker has stopped: its results are safe to read here.
    if (complete)
    {
        if (onFinished)
            onFinished (target);
    }
    else if (failure.isNotEmpty() && onFailed)
        onFailed (failure);
    // Deleted in a later turn, once the timer callback that called this has returned.
    juce::MessageManager::callAsync ([gone = std::shared_ptr<WavConvertProgressWindow> (std::move (self))] {});
}

// The comparison is case-sensitive and only the last extension is replaced: "song.mp3", "song.WAV"
// and "song" all become "song.wav", while "take.1" becomes "take.wav".
juce::File Dialogs::wavTargetFor (const juce::String& chosenPath)
{
    const juce::File chosen (chosenPath);
    return chosen.getFileExtension() == ".wav" ? chosen : chosen.withFileExtension ("wav");
}

void Dialogs::mp3ToWavConversionPrompt (const juce::File& mp3, std::function<void (juce::File)> onFile)
{
    auto box = CustomModalDialog::createOkCancelBox (juce::MessageBoxIconType::QuestionIcon, juce::translate ("Import Audio"),
                                                     juce::translate ("MP3 files do not support sample-exact seeking. Convert to WAV format?"),
                                                     juce::translate ("Yes"), juce::translate ("Keep using MP3 format."));
    // Any result but 1 keeps the MP3, so closing the question with 0 also imports the file
    // unconverted.
    showModalDialogAsync (box.release(), [mp3, onFile = std::move (onFile)] (int result) {
        if (result != 1)
            return onFile (mp3);
        chooseFileToSave ("Convert to WAV", mp3, "wav", true, [mp3, onFile] (juce::String path) {
            if (path.isEmpty())
                return;
            juce::String problem;
            auto window = WavConvertProgressWindow::create (mp3, wavTargetFor (path), problem);
            // Serves both kinds of failure: a refusal by `create` and, through `launch`, one
            // during the conversion.
            const auto showProblem = [] (juce::String text) {
                CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, juce::translate ("Convert to WAV"), text, {}, nullptr, nullptr);
            };
            if (window == nullptr)
                return showProblem (problem);
            WavConvertProgressWindow::launch (std::move (window), onFile, showProblem);
        });
    });
}
