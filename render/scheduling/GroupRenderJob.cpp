#include "lyrics/Phonemizer.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/DefaultToneSynthesisEngine.h"
#include "render/runtimes/SilenceSkippingEngineWrapper.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace LRS
{
namespace GroupRenderJobCopies
{
// The expression of the active timbre take; a further reference's is scaled by the main one's.
float timbreExpressionOf (const NoteGroupReference& reference)
{
    const auto expressionOf = [] (const RetakeList& takes) {
        const auto* take = takes.getActiveTake();
        return take != nullptr ? take->expr : 1.0f;
    };
    auto expression = expressionOf (reference.timbreTakes);
    if (const auto* track = reference.getTrack(); track != nullptr && ! reference.isMain)
        expression *= expressionOf (track->mainRef.timbreTakes);
    return expression;
}
} // namespace GroupRenderJobCopies

GroupManager::GroupRenderJob::GroupRenderJob (GroupManager& owner, Key initialKey, juce::Range<int> chunks)
    : WSRenderJob (&owner, owner.getOutputBuffer(), initialKey, chunks),
      project (owner.getOwner()),
      group (&owner),
      editsReachPhraseEnd (owner.editsReachPhraseEnd),
      database (owner.getReference().getEffectiveDatabase()),
      voice (owner.getReference().getEffectiveVoice()),
      timbreExpression (GroupRenderJobCopies::timbreExpressionOf (owner.getReference()))
{
    if (const auto* track = owner.getReference().getTrack())
        trackName = track->name;
}

GroupManager::GroupRenderJob::~GroupRenderJob()
{
    engine.reset();
}

float GroupManager::GroupRenderJob::fadeLoudness (float decibels)
{
    if (decibels >= -36.0f)
        return decibels;
    const auto x = decibels + 48.0f;
    return decibels + (x > 0.0f ? 20.0f * std::log10 (x / 12.0f + 0.0000001f) : 20.0f * std::log10 (0.0000001f));
}

int GroupManager::GroupRenderJob::inputDemand()
{
    if (engine == nullptr)
        return 0; // render first: that sets the engine up
    // How far the notes handed over reach, not where the next request resumes: a chunk's input
    // stops before the note that holds its end chunk's start. The demand is the number of
    // chunks of input wanted. Once rendering has used up one chunk of the window ahead, a whole
    // window more is asked for: the message thread then answers once a window instead of once
    // every few chunks, and what lies ahead never drops below a window.
    const auto chunksAhead = (int) std::floor (inputReach * sampleRate / blockSize) - getNextChunk();
    const auto wanted = juce::jlimit (1, inputAheadChunks, inputAheadChunks - chunksAhead);
    if (! engine->isInputFull())
        return juce::jmax (2, wanted);
    return chunksAhead < inputAheadChunks ? inputAheadChunks : 0;
}

void GroupManager::GroupRenderJob::prepareToRender (int newBlockSize, int newSampleRate)
{
    blockSize = newBlockSize;
    sampleRate = newSampleRate;
    engineStartChunk = getNextChunk();

    EngineOptions options;
    options.language = database.getEffectiveLanguage();
    options.phoneset = database.getEffectivePhoneset();
    options.vocalModeParams = voice.vocalModeParams;
    options.renderMode = voice.renderMode;
    options.timbreExpression = timbreExpression;

    std::unique_ptr<SynthesisEngine> voiceEngine;
    ProjectManager::NoteReport toneReport;
    toneReport.group = group;
    juce::String& toneInstead = toneReport.toneInsteadOfVoice.emplace();
    if (auto runtime = DatabaseRuntimeManager::getInstance().getRuntime (database.name, database.version))
    {
        voiceEngine = runtime->createEngine (options);
        // The tone sings instead: the user learns why, once, rather than hearing only a tone.
        if (voiceEngine == nullptr && runtime->getProblem().isNotEmpty())
        {
            ProjectManager::NoteReport report;
            report.text = runtime->getProblem();
            callWhileAttached ([&] { project.reportNote (std::move (report)); });
        }
        if (voiceEngine == nullptr)
            toneInstead = runtime->getProblem().isNotEmpty() ? runtime->getProblem().trimCharactersAtEnd (".")
                                                             : "the voice \"" + database.name + "\" could not be loaded";
    }
    else if (database.name.isNotEmpty())
    {
        toneInstead = describeMissingVoice();
    }
    // The group's last render says whether its voice sang (a bounce tells the user when not).
    // A job set up after its manager went reports nothing: the manager is gone with its project.
    callWhileAttached ([&] { project.reportNote (std::move (toneReport)); });
    if (voiceEngine == nullptr)
        voiceEngine = std::make_unique<DefaultToneSynthesisEngine>();

    engine = std::make_unique<SilenceSkippingEngineWrapper> (std::move (voiceEngine));
    editsReachPhraseEnd->store (engine->editsReachPhraseEnd());
    engine->setSampleRate (sampleRate);
}

juce::String GroupManager::GroupRenderJob::describeMissingVoice() const
{
    const auto quoted = "\"" + database.name + "\"";
    if (DatabaseManager::getInstance()->findModel (database.name, "-1") == nullptr)
        return "the voice " + quoted + " is not installed";
    if (DatabaseManager::getInstance()->findModel (database.name, database.version) == nullptr)
        return "the version " + database.version + " of the voice " + quoted + " it names is no longer installed";
    return "the voice " + quoted + " was being installed or updated";
}

juce::Array<float> GroupManager::GroupRenderJob::InputDataChunk::samplePitch() const
{
    juce::Array<float> values;
    if (! pitchSource.has_value() || ! juce::isPositiveAndBelow (pitchCurveIndex, parameters.size()))
        return values;
    const auto n = parameters.getReference (pitchCurveIndex).values.size();
    values.resize (n);
    const auto pitch = pitchSource->generate();
    for (int i = 0; i < n && i < (int) pitch.size(); ++i)
        values.set (i, (float) std::abs (pitch[(size_t) i]) + pitchTranspose);
    return values;
}

const juce::Array<float>& GroupManager::GroupRenderJob::InputDataChunk::valuesOf (int index, const juce::Array<float>& sampledPitch) const
{
    return pitchSource.has_value() && index == pitchCurveIndex ? sampledPitch : parameters.getReference (index).values;
}

void GroupManager::GroupRenderJob::takeInput (const RenderJob::InputDataChunk& baseChunk)
{
    const auto& chunk = static_cast<const InputDataChunk&> (baseChunk);
    if (engine == nullptr)
        return;

    reportUnsingableNotes (chunk);
    for (const auto& entry : chunk.notes)
    {
        if (firstInput)
        {
            // The engine starts a second before the phrase's first note, on a sample, wherever
            // the job begins: its noise, phases and frames then run as in every other render of
            // the phrase. What it sings before the job's first sample (one block before the
            // job's first chunk, the block the write session splices onto) is dropped; where it
            // starts after that sample, zeros lead in.
            firstInput = false;
            samplesTaken = (int64_t) (engineStartChunk - 1) * blockSize;
            const auto t = entry.isRest() ? entry.onset + entry.duration : entry.onset;
            const auto engineStart = (int64_t) std::floor ((t - engineLeadSeconds) * sampleRate);
            timeOffset = (double) engineStart / sampleRate;
            samplesToDrop = std::max<int64_t> (0, samplesTaken - engineStart);
            zerosToLeadIn = std::max<int64_t> (0, engineStart - samplesTaken);
            engine->setOutputStart (0.0);
            firstNoteKeepsOnset = addLeadRests (t);
            if (entry.isRest())
                continue;
        }
        if (std::exchange (firstNoteKeepsOnset, false) && ! entry.isRest())
        {
            auto opening = entry;
            opening.onsetInside = true;
            engine->addNote (opening);
            continue;
        }
        engine->addNote (entry);
    }
    if (! chunk.notes.empty())
        notesReach = chunk.notes.back().onset + chunk.notes.back().duration;
    curvesCut = chunk.curvesCut;
    inputReach = curvesCut.has_value() ? std::min (notesReach, curvesCut->curvesEndSeconds) : notesReach;
    if (chunk.final)
        engine->endInput();

    addControlPoints (chunk, chunk.samplePitch());
}

bool GroupManager::GroupRenderJob::addLeadRests (double firstNoteOnset)
{
    // Consonants sing before their note's onset, in the rest before it. What lies before the
    // timeline's start is never heard, so the rest is cut there and only the part after it can
    // take them; with too little of that, they sing within the note.
    const auto lead = firstNoteOnset - timeOffset;
    const auto heard = juce::jlimit (0.0, lead, firstNoteOnset);
    if (lead - heard > 0.0)
        engine->addNote (NoteInput { lead - heard, {}, nullptr, 0.0 });
    if (heard > 0.0)
        engine->addNote (NoteInput { heard, {}, nullptr, 0.0 });
    return heard < shortestHeardLead;
}

bool GroupManager::GroupRenderJob::readLeadInAndSamples (juce::AudioBuffer<float>& audio)
{
    const auto zeros = (int) std::min<int64_t> (zerosToLeadIn, audio.getNumSamples());
    if (zeros == 0)
        return engine->readSamples (audio);

    juce::AudioBuffer<float> sung (audio.getNumChannels(), audio.getNumSamples() - zeros);
    if (sung.getNumSamples() > 0 && ! engine->readSamples (sung))
        return false;
    audio.clear();
    for (int channel = 0; channel < sung.getNumChannels() && sung.getNumSamples() > 0; ++channel)
        audio.copyFrom (channel, zeros, sung, channel, 0, sung.getNumSamples());
    zerosToLeadIn -= zeros;
    return true;
}

void GroupManager::GroupRenderJob::reportUnsingableNotes (const InputDataChunk& chunk)
{
    // A note the voice cannot sing renders as silence: the user learns which note and why, in
    // the status bar and on the note, instead of hearing a silent track. A note that sings
    // clears its mark. A note is reported only when it will not sing, so that the report and
    // the sound agree, or when it sings without a phoneme the user typed.
    for (const auto& entry : chunk.notes)
    {
        if (entry.note == nullptr)
        {
            unsungNoteHeld.reset(); // after a rest a continuation sings on its own
            continue;
        }
        const auto& lyric = entry.note->lyrics;
        const auto noteName = "note " + juce::String (entry.noteIndex + 1) + " \"" + lyric + "\"";
        ProjectManager::NoteReport report { group, entry.note->onset, lyric, {}, {}, {} };
        if (entry.phonemes.isEmpty() && Note::isDashLyric (lyric))
        {
            // It holds the note before it and is as silent as that note, of which the user was
            // told already: it is marked, but not told of again.
            if (unsungNoteHeld.has_value())
                report.reason = "it continues " + *unsungNoteHeld + ", which the voice cannot sing";
            project.reportNote (std::move (report));
            continue;
        }

        juce::String& reason = report.reason;
        bool sings = true;
        if (entry.phonemes.isEmpty())
        {
            if (lyric.isNotEmpty() && ! engine->singsNotesWithoutPhonemes())
                reason = Note::isPlusLyric (lyric) ? "no syllable of the word before it is left for it"
                                                   : "its lyric has no phonemes in the voice's language";
            sings = reason.isEmpty();
        }
        else
        {
            // The rest of a note sings without what the voice lacks: a phoneme the user typed is
            // named even then, since the user meant it; one a conversion made is left out quietly.
            sings = engine->singsPhonemes (entry.phonemes);
            const bool typed = entry.note->phonemes.isNotEmpty() || Phonemizer::isPhonemeInput (lyric);
            const auto unknown = sings && ! typed ? juce::StringArray() : engine->findUnknownPhonemes (entry.phonemes);
            if (! unknown.isEmpty())
                reason = "the voice has no sound for the phonemes \"" + unknown.joinIntoString (" ") + "\"";
            else if (! sings)
                reason = "the voice sings no note without a vowel, and its phonemes \"" + entry.phonemes + "\" have none";
        }
        if (sings)
            unsungNoteHeld.reset();
        else
            unsungNoteHeld = noteName;
        if (reason.isNotEmpty())
        {
            report.text = "The voice \"" + database.name + "\" cannot sing " + noteName + " at " + juce::String (entry.onset, 2) + " s of track \""
                          + trackName + "\": " + reason + ".";
        }
        project.reportNote (std::move (report));
    }
}

void GroupManager::GroupRenderJob::reportEngineFailure()
{
    // The engine renders silence from here on: without this the track would only go quiet. The
    // report marks no note (it names no group), and reaches the status bar once per project.
    const auto failure = engine->takeFailure();
    if (failure.isEmpty())
        return;
    ProjectManager::NoteReport report;
    report.text = "The voice \"" + database.name + "\" stopped singing track \"" + trackName + "\": " + failure;
    callWhileAttached ([&] { project.reportNote (std::move (report)); });
}

void GroupManager::GroupRenderJob::reportPaused()
{
    ProjectManager::NoteReport report;
    report.text = "Rendering paused: the memory for rendered singing is full and the disk holding the rest ("
                  + BlockSpillFile::getDefaultFolder().getFullPathName() + ") has no room. Rendering goes on once there is room.";
    callWhileAttached ([&] { project.reportNote (std::move (report)); });
}

void GroupManager::GroupRenderJob::addControlPoints (const InputDataChunk& chunk, const juce::Array<float>& sampledPitch)
{
    if (chunk.parameters.isEmpty())
        return;

    const auto valueAt = [] (const juce::Array<float>& values, int k) { return k < values.size() ? values.getUnchecked (k) : 0.0f; };
    const auto baseValue = [&] (int kind, int k) { return kind < chunk.parameters.size() ? valueAt (chunk.valuesOf (kind, sampledPitch), k) : 0.0f; };

    const auto axisSnapshot = project.getTimeAxis();
    const auto& axis = *axisSnapshot;
    const auto& pitch = chunk.parameters.getReference (0);
    const auto& pitchValues = chunk.valuesOf (0, sampledPitch);
    for (int k = 0; k < pitchValues.size(); ++k)
    {
        const auto p = pitchValues.getUnchecked (k);
        if (p == 0.0f)
            continue;

        ControlPointInput point;
        point.f0 = (float) (440.0 * std::pow (2.0, ((double) p - 69.0) / 12.0));
        point.tension = baseValue (ParameterType::tension, k);
        point.loudness = fadeLoudness (baseValue (ParameterType::loudness, k));
        point.breathiness = baseValue (ParameterType::breathiness, k);
        point.voicing = baseValue (ParameterType::voicing, k);
        point.gender = baseValue (ParameterType::gender, k);
        point.toneShift = baseValue (ParameterType::toneShift, k);
        for (const auto& extra : chunk.extraParameters)
            point.namedValues[extra.type.name.toStdString()] = valueAt (extra.values, k);

        const auto t = axis.getSecondsFromBlick (pitch.startBlick + (int64_t) k * pitch.stepBlicks);
        engine->addControlPoint (t - timeOffset, point);
    }
}

void GroupManager::GroupRenderJob::produce (bool)
{
    if (engine == nullptr)
        return;
    engine->renderStep();
    reportEngineFailure();
    if (const auto n = (int) std::min<int64_t> (samplesToDrop, engine->availableSamples()); n > 0)
    {
        auto dropped = newBlock();
        const auto channels = dropped->audio.getNumChannels(), wholeBlock = dropped->audio.getNumSamples();
        dropped->audio.setSize (channels, n, false, false, true);
        if (engine->readSamples (dropped->audio))
            samplesToDrop -= n;
        // Whole again on the same storage, so that the pool hands it out for the next block.
        dropped->audio.setSize (channels, wholeBlock, false, false, true);
        dropBlock (dropped);
    }
}

int GroupManager::GroupRenderJob::availableBlocks()
{
    if (engine == nullptr || blockSize <= 0 || samplesToDrop > 0)
        return 0;
    return (int) ((zerosToLeadIn + engine->availableSamples()) / blockSize);
}

std::unique_ptr<OutputBuffer::Block> GroupManager::GroupRenderJob::takeBlock()
{
    auto block = newBlock();
    if (engine == nullptr || ! readLeadInAndSamples (block->audio))
    {
        dropBlock (block);
        return nullptr;
    }

    // The buffer holds the pitch as written, without the voice's transposition.
    const auto ratio = voice.getPitchRatio();
    const auto t0 = (double) samplesTaken / sampleRate;
    engine->takePitchPoints (t0 - timeOffset);
    engine->takePhonemeLabels (t0 - timeOffset);

    samplesTaken += blockSize;
    const auto t1 = (double) samplesTaken / sampleRate;
    for (auto point : engine->takePitchPoints (t1 - timeOffset))
        block->pitchPoints.add ({ point.time + timeOffset, (float) (point.value / ratio) });
    for (auto mark : engine->takePhonemeLabels (t1 - timeOffset))
        if (mark.text != "sil sil")
            block->phonemeMarks.add ({ mark.time + timeOffset, mark.text });
    return block;
}
} // namespace LRS
