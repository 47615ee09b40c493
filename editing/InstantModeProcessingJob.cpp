/*
 * Turns a range of notes into pitch points and generated notes in two stages. The constructor
 * fixes the range and its context, snapshots the settings and asks once for the phonemes; runJob
 * then waits for them if need be, copies the notes, samples the vibrato and generates. The phoneme
 * vectors run parallel to `notes`, so its order and length must not change after construction.
 * copyNotes has to precede sampleVibrato, which reads the copies and records, and the phonemes go
 * into the copies before generation.
 */
#include "editing/InstantModeProcessingJob.h"

#include "editing/InstantModeProcessor.h"
#include "editing/NoteSegments.h"
#include "model/NoteGroupReference.h"
#include "model/Track.h"

namespace
{
constexpr int64_t contextReach = 2 * Blicks::perQuarter;
constexpr int contextNotes = 4;
constexpr int64_t vibratoSampleStep = 11025000; // a 64th of a quarter note
constexpr int64_t chunkBreak = Blicks::perQuarter / 2;
constexpr int stopCheckMs = 10;
constexpr int lyricsRetryMs = 50;
} // namespace

// The phonemes of the job's notes as the lyrics processor has them. The message thread fills it,
// the worker reads it after seeing `state`; a request posted to the message thread shares it, so
// an answer arriving after the job has gone writes into this record only.
struct InstantModeProcessingJob::PhonemeRequest
{
    // `ready` and `failed` end the worker's wait, `pending` makes it ask again after a pause, and
    // `unanswered` is what it sets before each new request.
    enum State
    {
        unanswered,
        ready,
        failed,
        pending
    };

    // Message thread.
    void fetch (bool acceptPending)
    {
        auto answer = lookUp (acceptPending);
        // Stored before the signal, so the worker finds the answer when it wakes.
        state.store (answer);
        answered.signal();
    }

    // Fills the vectors in place from the first note on. If it stops at a pending note, the
    // entries before it are already written, and the next attempt writes them again.
    State lookUp (bool acceptPending)
    {
        // Comes before any use of `table`, a bare pointer that doesn't keep the table alive.
        if (tableOwnerAlive.expired())
            return failed; // the studio that posted this request has closed since
        if (table == nullptr)
            return ready; // without a lyrics processor the notes' own phonemes stand
        const LyricsProcessor::ResultTable::ScopedRead read (table->getLock());
        const auto* group = table->getGroup (trackIndex, referenceIndex);
        // The two indices date from the launch and may lead to another reference by now; comparing
        // the identity catches that.
        if (group == nullptr || group->reference != reference)
            return failed;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            if (indices[i] >= (int) group->notes.size())
                return failed;
            // A dash note keeps the phonemes the constructor put in for it.
            if (isDash[i])
                continue;
            const auto& entry = group->notes[(size_t) indices[i]];
            if (entry.pending && ! acceptPending)
                return pending;
            phonemes[i] = entry.phonemes;
            accents[i] = entry.accent;
        }
        return ready;
    }

    const LyricsProcessor::ResultTable* table = nullptr;
    std::weak_ptr<bool> tableOwnerAlive; // the processor whose services hold `table`
    int trackIndex = -1, referenceIndex = -1;
    const NoteGroupReference* reference = nullptr; // identity only
    std::vector<int> indices;
    std::vector<bool> isDash;
    std::vector<juce::String> phonemes, accents;
    std::atomic<State> state { unanswered };
    juce::WaitableEvent answered;
};

//==============================================================================
InstantModeProcessingJob::LaunchOptions InstantModeProcessingJob::LaunchOptions::fromNotes (NoteGroupReference& reference, int first,
                                                                                            int last, const TimeAxis& timeAxis)
{
    LaunchOptions options { &reference, 0, 0, first, last, &timeAxis };
    const auto& group = *reference.getTarget();
    options.start = reference.blickOffset + group.getNote (first)->getOnset();
    options.end = reference.blickOffset + group.getNote (last)->getEnd();
    // The last note can end before the first one starts, for instance when the indices come in
    // reverse order; the span is then empty.
    options.start = std::min (options.start, options.end);
    return options;
}

InstantModeProcessingJob::LaunchOptions InstantModeProcessingJob::LaunchOptions::fromBlicks (NoteGroupReference& reference, int64_t start,
                                                                                             int64_t end, const TimeAxis& timeAxis)
{
    const auto& group = *reference.getTarget();
    const auto first = NoteSegmentIterator::at (group, start - reference.blickOffset).index;
    const auto last = NoteSegments::atOrAfter (group, std::max (start, end) - reference.blickOffset).index;
    return { &reference, start, end, first, last, &timeAxis };
}

//==============================================================================
InstantModeProcessingJob::InstantModeProcessingJob (InstantModeProcessor& p, LaunchOptions options)
    : juce::ThreadPoolJob ("InstantModeProcessingJob"), processor (p), processorAlive (p.getAliveFlag())
{
    // The reference must have a target with at least one note: with none, the caps below would
    // give index -1.
    auto& reference = *options.reference;
    const auto& group = *reference.getTarget();
    const auto count = group.getNumNotes();
    firstNote = std::min (options.firstNote, count - 1);
    lastNote = std::min (options.lastNote, count - 1);
    track = reference.getTrack();
    snapshot = ReferenceSnapshot::take (reference);
    if (options.timeAxis != nullptr)
        snapshot.timeAxis = *options.timeAxis;

    const auto offset = reference.blickOffset;
    // The span is worked out from the capped notes; the one in the options is not read.
    end = offset + group.getNote (lastNote)->getEnd();
    start = std::min (offset + group.getNote (firstNote)->getOnset(), end);

    // Takes up to five notes before the range: with firstNote 10 the condition still holds at 6,
    // so the walk can reach 5. It stops earlier at a note that ended more than two quarters before
    // the start. Rests don't stop it.
    auto contextStart = firstNote;
    for (NoteSegmentIterator cursor (group, firstNote, false); contextStart >= firstNote - contextNotes;)
    {
        if (cursor == NoteSegmentIterator::begin (group))
            break;
        --cursor;
        if (! cursor.isRest && cursor.endBlick + offset < start - contextReach)
            break;
        contextStart = cursor.index;
    }
    // The same forwards: from lastNote 10 the walk can reach 15, unless a note starts more than
    // two quarters after the end.
    auto contextEnd = lastNote;
    for (NoteSegmentIterator cursor (group, lastNote, false); contextEnd <= lastNote + contextNotes;)
    {
        ++cursor;
        if (NoteSegments::isPastEnd (cursor))
            break;
        if (! cursor.isRest && cursor.startBlick + offset > end + contextReach)
            break;
        contextEnd = cursor.index;
    }

    collectNotes (group, contextStart, contextEnd);

    phonemes = std::make_shared<PhonemeRequest>();
    phonemes->table = p.getServices().lyrics;
    phonemes->tableOwnerAlive = processorAlive;
    phonemes->trackIndex = snapshot.trackIndex;
    phonemes->referenceIndex = snapshot.referenceIndex;
    phonemes->reference = snapshot.reference;
    phonemes->indices.reserve (notes.size());
    phonemes->isDash.reserve (notes.size());
    phonemes->phonemes.reserve (notes.size());
    phonemes->accents.reserve (notes.size());
    // These vectors match `notes` by position, not the group, and start out with the notes' own
    // phonemes, which stand wherever the table supplies none.
    for (const auto& note : notes)
    {
        phonemes->indices.push_back (note.index);
        phonemes->isDash.push_back (Note::isDashLyric (note.published->lyrics));
        phonemes->phonemes.push_back (note.published->phonemes);
        phonemes->accents.push_back (note.published->accent);
    }
    // Usually the lyrics are converted already: then the worker never needs the message thread.
    phonemes->fetch (false);

    p.addProgressHandle (progress);
}

InstantModeProcessingJob::~InstantModeProcessingJob() = default;

void InstantModeProcessingJob::collectNotes (const NoteGroup& group, int contextStart, int contextEnd)
{
    // Notes can be left out below, so a position in `notes` may differ from the group index; that
    // is why each entry carries its index.
    notes.reserve ((size_t) std::max (0, contextEnd - contextStart + 1));
    for (int i = contextStart; i <= contextEnd; ++i)
        if (auto published = group.readNote (i); published != nullptr && ! NoteSegments::overlapsAnother (group, *published))
            notes.push_back ({ i, std::move (published), nullptr });
}

void InstantModeProcessingJob::copyNotes()
{
    const auto defaults = snapshot.defaultNoteAttributes;
    modelRecords.reserve (2 * notes.size());
    const Note* previous = nullptr;
    for (auto& note : notes)
    {
        const auto& published = *note.published;
        auto copy = std::make_unique<Note> (published);
        copy->onset = published.getOnset() + snapshot.blickOffset;
        copy->duration = published.getDuration();
        copy->pitch += snapshot.pitchOffset;
        // A note ending at quarter 4 and the next starting at quarter 5 get a rest of one quarter
        // between their records.
        if (previous != nullptr && copy->onset != previous->getEnd())
            modelRecords.push_back (PitchModel::NoteParameters::makeRest (copy->onset - previous->getEnd(), -1.0, 120.0));

        auto record = PitchModel::NoteParameters::fromNote (*copy, 120.0);
        // The note's own vibrato setting wins and the reference's default fills in only if it is
        // unset. Merging into a separate object keeps the defaults out of the working copy.
        auto merged = copy->attributes;
        merged.inheritUnset (defaults);
        if (NoteAttributes::isSet (merged.dF0VbrMod))
            record.dF0VbrMod = merged.dF0VbrMod;
        modelRecords.push_back (record);
        note.copy = std::move (copy);
        previous = note.copy.get();
    }
}

void InstantModeProcessingJob::sampleVibrato()
{
    // Rounds down: one quarter gives 64 samples, the last one a step before the end, and a span
    // shorter than a step gives none.
    const auto count = (int) ((end - start) / vibratoSampleStep);
    std::vector<double> modulation;
    if (! notes.empty() && count > 0)
    {
        SplinePitchModel model (Blicks::perQuarter);
        model.setNotes (modelRecords);
        // The model's time starts at the first collected note, so when the context begins two
        // quarters before `start`, sampling begins two quarters in.
        const auto from = start - notes.front().copy->getOnset();
        modulation = model.generateVibratoModulation (from, std::max (from, from + (end - start)), count);
    }
    for (int i = 0; i < count; ++i)
    {
        const auto b = start + (int64_t) i * vibratoSampleStep;
        const auto m = (size_t) i < modulation.size() ? modulation[(size_t) i] : 0.0;
        const std::pair<double, float> sample { snapshot.timeAxis.getSecondsFromBlick (b), (float) (snapshot.vibratoAt (b) * m) };
        vibratoSamples.insert (std::lower_bound (vibratoSamples.begin(), vibratoSamples.end(), sample), sample);
    }
}

bool InstantModeProcessingJob::awaitPhonemes()
{
    // The elapsed time is an unsigned difference, so it stays right when the millisecond counter
    // wraps to 0.
    const auto began = juce::Time::getMillisecondCounter();
    const auto budget = (juce::uint32) std::max (0, processor.getServices().pendingLyricsBudgetMs);
    for (;;)
    {
        const auto state = phonemes->state.load();
        if (state == PhonemeRequest::ready)
            return true;
        if (state == PhonemeRequest::failed || shouldExit())
            return false;
        // The 50 ms pause is cut into five sleeps, so a stop request is noticed after about 10 ms.
        if (state == PhonemeRequest::pending)
            for (int waited = 0; waited < lyricsRetryMs; waited += stopCheckMs)
            {
                juce::Thread::sleep (stopCheckMs);
                if (shouldExit())
                    return false;
            }

        // Lyrics that stay pending are taken as they stand once the budget is spent.
        const auto acceptPending = juce::Time::getMillisecondCounter() - began >= budget;
        // State and event are reset before the request is posted. Done afterwards, this could wipe
        // out an answer that had already come, and the wait below would go on until a stop
        // request.
        phonemes->state.store (PhonemeRequest::unanswered);
        phonemes->answered.reset();
        processor.countLyricsRequest();
        juce::MessageManager::callAsync ([request = phonemes, acceptPending] { request->fetch (acceptPending); });
        while (! phonemes->answered.wait (stopCheckMs))
            if (shouldExit())
                return false;
    }
}

juce::ThreadPoolJob::JobStatus InstantModeProcessingJob::runJob()
{
    if (shouldExit() || notes.empty() || ! awaitPhonemes() || processorAlive.expired())
        return jobHasFinished;
    copyNotes();
    sampleVibrato();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].copy->phonemes = phonemes->phonemes[i];
        notes[i].copy->accent = phonemes->accents[i];
    }

    const auto* voices = processor.getServices().voices;
    const auto voice = voices != nullptr ? voices->findModel (snapshot.database.name, snapshot.database.version) : nullptr;
    AutoPitchOptions options;
    options.phonemeLanguages = voice != nullptr && voice->supportsPhonemeLanguages();
    options.expressiveness = snapshot.activeTake.expr;
    // A take without a positive seed uses its id instead: seed 0 and id 3 give 3.
    options.randomSeed = snapshot.activeTake.seed > 0 ? snapshot.activeTake.seed : snapshot.activeTake.id;

    const auto borrowed = processor.borrowGenerator (voice);
    if (borrowed.generator == nullptr)
        return jobHasFinished;
    borrowed.generator->configure (snapshot, options);
    // A stopped generation gives null and hands nothing over, but the generator still has to go
    // back, so nothing may return early between here and returnGenerator.
    if (auto result = generate (*borrowed.generator))
        processor.handOver (*this, std::move (result));
    processor.returnGenerator (borrowed);
    return jobHasFinished;
}

// Gathers notes into chunks and generates each in one go. In quarters, notes at 0 to 1, 1.25 to 2
// and 3 to 4 make two chunks: the gap of 0.25 gets a filler, the gap of 1 splits. A gap of exactly
// half a quarter is still filled.
std::unique_ptr<InstantModeProcessingJob::Result> InstantModeProcessingJob::generate (AutoPitchGenerator& generator)
{
    auto result = std::make_unique<Result>();
    std::vector<std::unique_ptr<Note>> generatedNotes;
    std::vector<std::unique_ptr<Note>> fillers;
    juce::Array<const Note*> chunk;
    std::vector<bool> isFiller;

    const auto flush = [&] {
        const auto generated = generator.generateForNotes (chunk, snapshot.timeAxis, &vibratoSamples);
        result->points.addArray (generated->pitchPoints);
        // Leaving out the fillers keeps generatedNotes in step with `notes`, which the pairing by
        // position at the end relies on.
        for (int k = 0; k < generated->notes.size(); ++k)
            if (! isFiller[(size_t) k])
                generatedNotes.push_back (std::make_unique<Note> (*generated->notes[k]));
        // The chunk holds bare pointers to the fillers, so it has to be emptied whenever they are
        // destroyed.
        chunk.clear();
        isFiller.clear();
        fillers.clear();
    };

    const auto n = notes.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto& note = *notes[i].copy;
        if (! chunk.isEmpty())
        {
            const auto chunkEnd = chunk.getLast()->getEnd();
            if (note.getOnset() - chunkBreak > chunkEnd)
            {
                flush();
                if (shouldExit())
                    return nullptr;
            }
            else if (chunkEnd < note.getOnset())
            {
                // A short rest is sung through as a silent note so the phrase stays one piece.
                auto filler = std::make_unique<Note> (*chunk.getLast());
                filler->onset = chunkEnd;
                filler->duration = note.getOnset() - chunkEnd;
                filler->lyrics = {};
                filler->phonemes = "sil";
                chunk.add (filler.get());
                isFiller.push_back (true);
                fillers.push_back (std::move (filler));
            }
        }
        progress->store ((double) i / (double) n);
        chunk.add (&note);
        isFiller.push_back (false);
    }
    if (! chunk.isEmpty())
        flush();
    progress->store (1.0);

    // The context notes were only there for the network to hear the phrase.
    for (size_t i = 0; i < notes.size() && i < generatedNotes.size(); ++i)
        if (notes[i].index >= firstNote && notes[i].index <= lastNote)
            result->notes.push_back ({ notes[i].published, notes[i].index, std::move (generatedNotes[i]) });
    // Only the notes were narrowed to the requested range; the points still include those
    // generated for the context.
    result->reference = snapshot;
    result->track = track;
    return result;
}
