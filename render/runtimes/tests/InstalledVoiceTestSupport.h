// Test support: synthetic voices written by the project's own voice writers into a temporary
// folder, and a render loop that drives an engine the way a group render job does.
#pragma once

#include "render/runtimes/SynthesisEngine.h"
#include "render/runtimes/VoiceDatabaseNames.h"
#include "render/runtimes/tests/ScoreInputs.h"
#include "engine/container/container.h"
#include "engine/container/memstream.h"
#include "tools/synthvoice/ai_voice.h"
#include "tools/synthvoice/singing_voice.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <map>

namespace installed_voice_test
{
struct TemporaryFolder
{
    TemporaryFolder() { root.getFile().createDirectory(); }
    ~TemporaryFolder() { root.getFile().deleteRecursively(); }

    juce::File write (const juce::String& relativePath, const std::string& bytes) const
    {
        auto file = root.getFile().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
    juce::File getFile() const { return root.getFile(); }

    juce::TemporaryFile root { juce::String(), juce::File::tempDirectory };
};

using Entries = std::map<std::string, std::string>;

// Voice text that is not UTF-8 (an overlong zero ahead of it), and the text the studio reads from
// it: one character per byte.
inline std::string notUtf8() { return "\xc0\x80" + std::string (40, 'A'); }
inline juce::String notUtf8AsRead() { return juce::String (juce::CharPointer_UTF8 ("\xc3\x80\xe2\x82\xac")) + juce::String::repeatedString ("A", 40); }

// A container holding only the given entries: enough for the catalogue, not for singing.
inline std::string identityContainer (const Entries& entries)
{
    nofs::container container (std::make_unique<nofs::memstream> (4096), true);
    for (const auto& [name, content] : entries)
        container.write_file (name, content);
    return nofs::stream_to_string (*container.release_stream());
}

inline Entries identity (const std::string& name, const std::string& version, const std::string& vendor = {})
{
    namespace names = VoiceDatabaseNames;
    return { { names::nameEntry, name }, { names::versionEntry, version }, { names::vendorEntry, vendor },
             { names::defaultLanguageEntry, "english" }, { names::defaultPhonesetEntry, "arpabet" } };
}

// The synthetic voices that sing, named and versioned for the catalogue.
inline std::string singingStandardVoice (const Entries& entries)
{
    synthvoice::register_singing_language();
    auto voice = synthvoice::make_singing_voice();
    for (const auto& [name, content] : entries)
        voice.raw_entries[name] = content;
    return synthvoice::write_standard_voice (voice);
}

inline std::string singingAIVoice (Entries entries, const synthvoice::ai_model_sizes& sizes = {})
{
    synthvoice::register_singing_language();
    auto voice = synthvoice::make_singing_ai_voice (synthvoice::ai_vocoder_kind::autoregressive, sizes);
    entries[VoiceDatabaseNames::kindEntry] = VoiceDatabaseNames::aiMarker;
    for (const auto& [name, content] : entries)
        voice.entries[name] = content;
    return synthvoice::write_ai_voice (voice);
}

inline LRS::NoteInput sung (double duration, int pitch, const juce::String& phonemes)
{
    auto input = ScoreInputs::note (duration, "la");
    input.note->pitch = pitch;
    input.phonemes = phonemes;
    return input;
}

struct Rendered
{
    std::vector<float> audio;
    juce::Array<LRS::PitchPoint> pitch;
    juce::Array<LRS::PhonemeMark> labels;
    bool complete = false;

    // Sound, not silence, and no sample that is not a number.
    bool sings() const
    {
        double energy = 0.0;
        for (float x : audio)
        {
            if (! std::isfinite (x))
                return false;
            energy += (double) x * x;
        }
        return energy > 0.0;
    }
    juce::StringArray labelTexts() const
    {
        juce::StringArray texts;
        for (const auto& l : labels)
            texts.add (l.text);
        return texts;
    }
};

// Three notes (0.75 s) in the phonemes of the synthetic AI voice and of the standard one.
inline std::vector<LRS::NoteInput> aiPhrase()
{
    std::vector<LRS::NoteInput> notes;
    notes.push_back (sung (0.3, 60, "k aa"));
    notes.push_back (sung (0.25, 62, "s iy t"));
    notes.push_back (sung (0.2, 64, "aa"));
    return notes;
}

inline std::vector<LRS::NoteInput> standardPhrase()
{
    std::vector<LRS::NoteInput> notes;
    notes.push_back (sung (0.3, 60, "s aa"));
    notes.push_back (sung (0.25, 62, "k aa"));
    notes.push_back (sung (0.2, 64, "k iy"));
    return notes;
}

// A 0.5 s rest, the notes and a pitch curve every 10 ms, then blocks of 512 samples until
// `blocks` are read (or the step budget runs out).
inline Rendered renderPhrase (LRS::SynthesisEngine& engine, const std::vector<LRS::NoteInput>& notes, int blocks, int maxSteps = 200000)
{
    engine.setSampleRate (44100);
    engine.setOutputStart (0.5);
    engine.addNote (ScoreInputs::rest (0.5));
    for (const auto& n : notes)
        engine.addNote (n);
    engine.endInput();
    for (int i = 0; i <= 130; ++i)
        engine.addControlPoint (i * 0.01, ScoreInputs::pitch (200.0f + (float) i));

    Rendered out;
    juce::AudioBuffer<float> block (1, 512);
    for (int step = 0; step < maxSteps && (int) out.audio.size() < blocks * 512; ++step)
    {
        engine.renderStep();
        while (engine.availableSamples() >= 512 && (int) out.audio.size() < blocks * 512)
        {
            const auto start = 0.5 + (double) out.audio.size() / 44100.0;
            if (! engine.readSamples (block))
                break;
            out.audio.insert (out.audio.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
            out.pitch.addArray (engine.takePitchPoints (start + 512 / 44100.0));
            out.labels.addArray (engine.takePhonemeLabels (start + 512 / 44100.0));
        }
    }
    out.complete = (int) out.audio.size() == blocks * 512;
    return out;
}
} // namespace installed_voice_test
