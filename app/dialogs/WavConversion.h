// MP3 files cannot be positioned to an exact sample, so before one becomes an instrumental track
// the user is offered a conversion to a 16-bit WAV file, which runs on a worker thread under a
// modal progress dialog. The WAV file appears only once the conversion is whole: it is written
// beside the target and moved into place at the end, so a cancel, a read or write failure or an
// existing file of that name never leaves a partial or mixed file behind. Message thread, except
// the conversion itself.
#pragma once

#include "ui/toolkit/ThreadWithCustomModalDialog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

class WavConvertProgressWindow : public ThreadWithCustomModalDialog
{
public:
    static constexpr int blockSize = 65536;

    // Null, with the reason in `problem`, when the source cannot be read or the target not written.
    static std::unique_ptr<WavConvertProgressWindow> create (const juce::File& source, const juce::File& target, juce::String& problem);
    // The same from a reader already open.
    static std::unique_ptr<WavConvertProgressWindow> create (std::unique_ptr<juce::AudioFormatReader> reader, const juce::File& target,
                                                            juce::String& problem);
    ~WavConvertProgressWindow() override;

    // Shows the dialog and converts; the window keeps itself alive until the end. onFinished gets
    // the complete target, onFailed the reason; a cancel calls neither.
    static void launch (std::unique_ptr<WavConvertProgressWindow> window, std::function<void (juce::File)> onFinished,
                        std::function<void (juce::String)> onFailed);

private:
    WavConvertProgressWindow (const juce::File& target, std::unique_ptr<juce::AudioFormatReader> reader,
                              std::unique_ptr<juce::TemporaryFile> partial, std::unique_ptr<juce::AudioFormatWriter> writer);
    void run() override;
    void threadComplete (bool userPressedCancel) override;
    juce::String convert();

    const juce::File target;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<juce::TemporaryFile> partial;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Written by the worker, read once it has stopped.
    juce::String failure;
    bool complete = false;
    std::function<void (juce::File)> onFinished;
    std::function<void (juce::String)> onFailed;
    std::unique_ptr<WavConvertProgressWindow> self;
};

namespace Dialogs
{
// "Convert to WAV format?": "Keep using MP3 format." hands the MP3 file on at once; "Yes" asks
// where the WAV file goes and hands on the converted file. A cancelled chooser or conversion
// hands on nothing; a failed one says why and hands on nothing.
void mp3ToWavConversionPrompt (const juce::File& mp3, std::function<void (juce::File)> onFile);

// The file a chosen save path names, with ".wav" (exactly) as its extension.
juce::File wavTargetFor (const juce::String& chosenPath);
} // namespace Dialogs
