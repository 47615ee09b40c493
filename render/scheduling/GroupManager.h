// The job manager of one note group reference on a track: owns the output buffer its singing is
// rendered into, keeps its chunk count equal to the reference's length, creates the group render
// jobs and answers their input requests by copying the notes, phonemes and sampled parameter
// curves of the asked range out of the document (the pitch curve as a snapshot its job samples).
// Message thread, except the jobs it creates.
#pragma once

#include "editing/PitchCurveBuilder.h"
#include "lyrics/LyricsProcessor.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/NoteGroupReference.h"
#include "model/ObjectPath.h"
#include "render/output/OutputBuffer.h"
#include "render/runtimes/SynthesisEngine.h"
#include "render/scheduling/JobManager.h"
#include "render/scheduling/NoteProblemMarks.h"
#include "render/scheduling/WSRenderJob.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class NoteGroup;
class NoteOverlapWindow;
class NoteSegmentIterator;

namespace LRS
{
class ProjectManager;
class SkippedRestSearch;

class GroupManager : public JobManager
{
public:
    class GroupRenderJob;

    // Where an answer whose curves stop before its notes' end stopped, and what its end and
    // final mark were to be; the job's next requests are answered with the rest of the curves.
    struct CurvesCut
    {
        int64_t curvesEnd = 0;     // project blicks, on the curve grid
        double curvesEndSeconds = 0.0;
        int64_t notesEnd = 0;      // group blicks
        int endChunk = 0;
        bool final = false;
    };

    GroupManager (ProjectManager& owner, Scheduler* scheduler, NoteGroupReference& reference);
    ~GroupManager() override;

    std::shared_ptr<OutputBuffer> getOutputBuffer() const { return outputBuffer; }
    NoteGroupReference& getReference() const noexcept { return reference; }
    ProjectManager& getOwner() const noexcept { return owner; }
    void setLyricsResult (const LyricsProcessor::GroupResult* result) { lyricsResult = result; }
    const LyricsProcessor::GroupResult* getLyricsResult() const noexcept { return lyricsResult; }

    // Follows the reference's end; with invalidateAll the whole group is rendered again.
    void updateLength (bool invalidateAll = false);

    // The group's notes are heard as NoteGroup::EventNotesChanged, one per change.
    void handleNoteGroupEvent (const ObjectPath& path, const juce::Message& event);
    // Notes named by note events, searches of a group made in answer to them and segments walked
    // to the rests their edits reach, by every group manager: lets tests bound the work of a
    // change without timing it. Message thread.
    static uint64_t getNoteEventWork() noexcept;
    void handleReferenceEvent (const ObjectPath& path, const juce::Message& event);
    void invalidateCurveEdit (const Automation& curve, int64_t first, int64_t last, int64_t offset);
    void invalidateGroup() { invalidateFrom (0); }
    void invalidateFrom (int64_t projectBlick);
    void invalidateFromSeconds (double seconds);
    // The group-time span of the run of touching notes around the note; (0, 0) without notes.
    std::pair<int64_t, int64_t> getRunExtent (int noteIndex) const;

    int64_t getEndBlick() const noexcept { return endBlick; }
    // Whether the engine singing the group carries its state through rests, as its jobs found
    // once they knew it: then an edit renders again up to the next rest the engine skips.
    bool editsReachThePhraseEnd() const noexcept { return editsReachPhraseEnd->load(); }

    // The answer to a job's request for input from chunk inputEnd on: notes, phonemes and curves
    // read from the document now. After an answer whose curves were cut, the rest of them.
    // The chunk is a GroupRenderJob::InputDataChunk.
    std::unique_ptr<RenderJob::InputDataChunk> answerInputRequest (int inputEnd, int demand, bool firstRequest, const std::optional<CurvesCut>& cut);
    // How many answers said "not yet" because a lyric was still being converted.
    int64_t getNumAnswersAwaitingLyrics() const noexcept { return answersAwaitingLyrics; }
    // The jobs' requests answered, over every group manager: each one a turn of the message
    // thread, which the benchmarks count per gesture.
    static uint64_t getNumAnswersGiven() noexcept;

    // Whether the note of the group overlaps another, and so is never sung.
    bool isOverlapped (const Note& note) const;
    // Why the voice cannot sing the group's notes, for their marks in the editor.
    const std::shared_ptr<NoteProblemMarks>& getNoteProblems() const noexcept { return noteProblems; }
    // Message thread: why the default tone sang the group's last render instead of the voice it
    // names; empty while the voice sings, or when it names none.
    const juce::String& getToneInsteadOfVoice() const noexcept { return toneInsteadOfVoice; }
    void setToneInsteadOfVoice (const juce::String& why) { toneInsteadOfVoice = why; }
    static constexpr double tailSeconds = 0.05;
    static constexpr int64_t curveStepBlicks = 8820000; // 1/80 quarter
    // The longest time an answer samples the curves over: the curves of a longer answer (a note
    // of hours) follow in further answers, so that what an answer holds stays bounded.
    static constexpr double longestCurveSeconds = 600.0;
    // The furthest a group's output reaches into the project; a group ending later is not rendered.
    static constexpr double longestSeconds = 24.0 * 3600.0;

protected:
    RenderJob* createJob (Key key, juce::Range<int> chunks) override;
    void handleInputDataRequest (const RenderJob::InputDataRequest& request) override;
    void chunksBecameRendered() override;

private:
    struct InputDataChunkFor;

    // One answer walks its notes with one window of overlaps: the walk back to the phrase's start,
    // the walk on to the answer's end, the notes handed over and the pitch curve's segments.
    bool assembleInput (RenderJob::InputDataChunk& chunk, const NoteSegmentIterator& from, const NoteSegmentIterator& to, NoteOverlapWindow& overlaps);
    // Samples the curves from the grid step at or before notesStart (project blicks) up to lastEnd
    // (group blicks), or only up to longestCurveSeconds on, marking the chunk cut then.
    void assembleCurves (RenderJob::InputDataChunk& chunk, int64_t notesStart, int64_t lastEnd, NoteOverlapWindow& overlaps);
    // The rest of the curves of an answer that was cut, up to its notes' end or the next cut.
    void continueCurves (RenderJob::InputDataChunk& chunk, const CurvesCut& previous, int requestEnd);
    void invalidateWithMargin (double startSeconds, double endSeconds);
    // What an edit from startSeconds to endSeconds renders again, tails included.
    std::pair<double, double> spanWithMargin (double startSeconds, double endSeconds, SkippedRestSearch& rests) const;
    // Where the audio an edit up to endSeconds changes ends: there, or with an engine whose edits
    // reach the phrase's end, where the engine next falls silent and starts afresh (a rest it
    // skips, found by the search, or the group's end); an edit of the notes up to such a rest
    // reaches on to the end of the phrase after it, whose lead-in glides from the last note
    // before the rest. One search serves the edits of a change.
    double editReach (double endSeconds) const;
    double editReach (double endSeconds, SkippedRestSearch& rests, bool notesChanged) const;
    // The onset (group blicks) of the first sung note from the rest on, or the group's end.
    int64_t nextSungOnset (NoteSegmentIterator rest) const;
    // How far apart two times converted between seconds and blicks may lie and be one.
    static constexpr double sameInstantSeconds = 1.0e-6;
    SkippedRestSearch searchSkippedRests() const;
    // Whether the engine skips the segment: a rest (a gap, or a note silenced by an overlap) whose
    // entry lasts longer than the rests the silence-skipping wrapper skips.
    bool isSkippedRest (const NoteSegmentIterator& segment, NoteOverlapWindow& overlaps) const;
    // Where what an edit of the stretch starting at the blick (group blicks) changes begins: after
    // a rest the engine skips, the end of the last note sung before it; else the stretch's start.
    int64_t restStartBefore (int64_t start, NoteOverlapWindow& overlaps) const;
    void invalidateRun (int noteIndex);
    // What the note events of one compound change ask to render again, done once it is whole:
    // the end is measured once, each stretch (group blicks) is widened to the runs of touching
    // notes it meets in one pass over the notes, not one pass per note, and the stretches' reach
    // to the rests the engine skips is found in one walk on from the first of them.
    void holdNoteEdit (std::optional<std::pair<int64_t, int64_t>> stretch, bool endMayMove);
    void holdNoteEdits (const NoteGroup::EventNotesChanged& change);
    void applyHeldNoteEdits();
    std::vector<std::pair<int64_t, int64_t>> heldStretches;
    bool heldEndMayMove = false, noteEditsHeld = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    double secondsOf (int64_t projectBlick) const;
    int64_t blickOfChunk (int chunk) const;
    int chunkOfBlick (int64_t projectBlick) const;
    juce::String refusalText() const;

    ProjectManager& owner;
    NoteGroupReference& reference;
    const LyricsProcessor::GroupResult* lyricsResult = nullptr;
    PitchCurveBuilder pitchCurveBuilder;
    int64_t endBlick = 0;
    bool unchangedSinceDump = true;
    bool refusedLength = false;
    int64_t answersAwaitingLyrics = 0;
    // Told by the jobs once they know their engine (a change of voice renders everything anew);
    // shared, as a job may outlive its manager.
    std::shared_ptr<std::atomic<bool>> editsReachPhraseEnd = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<OutputBuffer> outputBuffer;
    std::shared_ptr<NoteProblemMarks> noteProblems = std::make_shared<NoteProblemMarks>();
    juce::String toneInsteadOfVoice;
};

// Renders a group reference's chunks on a scheduler thread: sets up the voice's engine (or the
// default tone engine) inside a silence-skipping wrapper, feeds it the assembled input and
// writes its blocks into the output buffer. Copies what it needs of the document when created.
class GroupManager::GroupRenderJob final : public WSRenderJob
{
public:
    using NoteInput = LRS::NoteInput;
    using ControlPointInput = LRS::ControlPointInput;

    struct ParameterCurve
    {
        ParameterType type;
        int64_t startBlick = 0;
        int64_t stepBlicks = curveStepBlicks;
        juce::Array<float> values;
    };

    struct InputDataChunk : RenderJob::InputDataChunk
    {
        juce::Array<ParameterCurve> parameters;      // kinds 0 to 7
        juce::Array<ParameterCurve> extraParameters; // vocal modes
        std::vector<NoteInput> notes;                // notes and rests without gaps
        // The pitch curve's values are left to the render thread: it samples them from this
        // snapshot (the document as it stood), shifted by the voice's transposition.
        std::optional<PitchCurveBuilder::Snapshot> pitchSource;
        int pitchCurveIndex = -1; // in parameters
        float pitchTranspose = 0.0f;
        std::optional<CurvesCut> curvesCut;

        juce::Array<float> samplePitch() const;
        const juce::Array<float>& valuesOf (int index, const juce::Array<float>& sampledPitch) const;
    };

    GroupRenderJob (GroupManager& owner, Key key, juce::Range<int> chunks);
    ~GroupRenderJob() override;

    // While the engine has input, the next is asked for (and assembled on the message thread
    // while this renders) as long as fewer chunks than this lie ahead of rendering: enough that
    // the answer arrives before the engine runs dry.
    static constexpr int inputAheadChunks = 40;

    // The engine's answer for a loudness below -36 dB: the range down to -48 dB fades out.
    static float fadeLoudness (float decibels);

    // How long before a phrase's first note its engine starts.
    static constexpr double engineLeadSeconds = 1.0;
    // The least heard time before a phrase's first note in which its consonants sing: with less,
    // squeezed in, they would barely sound, so they sing at the start of the note instead.
    static constexpr double shortestHeardLead = 0.1;

    // Where the last answer taken was cut, if it was. Set on the job's thread when it takes an
    // answer, read on the message thread when answering the request that follows.
    const std::optional<CurvesCut>& getCurvesCut() const noexcept { return curvesCut; }

protected:
    int inputDemand() override;
    bool canRenderWhileRequesting() override { return engine != nullptr && engine->isInputFull(); }
    void takeInput (const RenderJob::InputDataChunk& chunk) override;
    void prepareToRender (int blockSize, int sampleRate) override;
    void produce (bool final) override;
    int availableBlocks() override;
    std::unique_ptr<OutputBuffer::Block> takeBlock() override;
    void reportPaused() override;

private:
    void addControlPoints (const InputDataChunk& chunk, const juce::Array<float>& sampledPitch);
    // Tells the project which notes of the chunk the voice cannot sing, and which it sings.
    void reportUnsingableNotes (const InputDataChunk& chunk);
    // Why no runtime came for the voice the group names.
    juce::String describeMissingVoice() const;
    // Tells the user why the engine fell silent, if it did.
    void reportEngineFailure();
    // Gives the engine the rests from its start to the phrase's first note; true when the note
    // must sing its consonants within itself.
    bool addLeadRests (double firstNoteOnset);
    // Fills audio with the lead-in zeros still due, then the engine's samples.
    bool readLeadInAndSamples (juce::AudioBuffer<float>& audio);

    ProjectManager& project; // reached only while the manager is attached: taking input, callWhileAttached
    GroupManager* const group; // names the notes' group in reports; the job may outlive it
    bool firstInput = true;
    bool firstNoteKeepsOnset = false;
    int blockSize = 0, sampleRate = 44100;
    int engineStartChunk = 0;
    int64_t samplesTaken = 0;
    double timeOffset = 0.0;
    int64_t samplesToDrop = 0; // sung by the engine before the job's first sample
    int64_t zerosToLeadIn = 0; // before the engine's first sample
    double inputReach = 0.0; // project seconds where the input handed to the engine ends
    double notesReach = 0.0; // project seconds where the notes handed to the engine end
    std::optional<CurvesCut> curvesCut;
    std::unique_ptr<SynthesisEngine> engine;
    std::shared_ptr<std::atomic<bool>> editsReachPhraseEnd;
    DBInfo database;
    VoiceInfo voice;
    juce::String trackName;
    float timbreExpression = 1.0f;
    // The last note reported as unsung ("note 3 \"xo\""), while the notes after it hold it: a
    // continuation of it is as silent as it is.
    std::optional<juce::String> unsungNoteHeld;
};
} // namespace LRS
