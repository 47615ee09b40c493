#include "editing/InstantModeProcessor.h"

#include "editing/NoteSegments.h"
#include "model/Project.h"

namespace
{
constexpr int64_t longestFade = Blicks::perQuarter / 2;
constexpr double systemCurveTolerance = 3.0; // cents
} // namespace

class InstantModeProcessor::InstantModeJobSelector : public juce::ThreadPool::JobSelector
{
public:
    InstantModeJobSelector (const std::function<bool (InstantModeProcessingJob&)>& p, const std::function<void (InstantModeProcessingJob&)>& s)
        : predicate (p), onSelected (s) {}

    // Called by the pool under its own lock for every job, queued or running.
    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        auto* instant = dynamic_cast<InstantModeProcessingJob*> (job);
        if (instant == nullptr || instant->shouldExit() || ! predicate (*instant))
            return false;
        if (onSelected)
            onSelected (*instant);
        return true;
    }

private:
    const std::function<bool (InstantModeProcessingJob&)>& predicate;
    const std::function<void (InstantModeProcessingJob&)>& onSelected;
};

InstantModeProcessor::InstantModeProcessor (Project& p, juce::ThreadPool& worker, AutoPitchGenerator::Services s, std::shared_ptr<SharedPitchNetwork> network)
    : pool (worker), project (p), services (s), defaultNetwork (std::move (network))
{
}

InstantModeProcessor::~InstantModeProcessor()
{
    // Jobs stop at their next step (they check between chunks and while waiting for lyrics), so
    // this wait is short; a job is never killed.
    pool.removeAllJobs (true, -1);
    alive.reset();
    cancelPendingUpdate();
}

void InstantModeProcessor::launchJob (InstantModeProcessingJob::LaunchOptions options)
{
    auto* reference = options.reference;
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr || group->getNumNotes() == 0)
        return;
    const auto count = group->getNumNotes();
    options.firstNote = juce::jlimit (0, count - 1, options.firstNote);
    options.lastNote = juce::jlimit (0, count - 1, options.lastNote);
    notesAskedFor += std::max (0, options.lastNote - options.firstNote + 1);

    bool anyInstant = false;
    for (int i = options.firstNote; i <= options.lastNote && ! anyInstant; ++i)
        anyInstant = group->getNote (i)->isInstantMode();
    if (! anyInstant)
        return;
    if (services.voices == nullptr || ! services.voices->isInstalled (reference->getEffectiveDatabase().name))
        return;

    // Work queued or running on an overlapping range of the same reference is replaced by one job
    // over the union.
    removeJobs ([&options] (InstantModeProcessingJob& job) {
        return job.getReference() == options.reference && job.getStart() < options.end && options.start < job.getEnd();
    },
                [&options] (InstantModeProcessingJob& job) {
                    options.start = std::min (options.start, job.getStart());
                    options.end = std::max (std::max (options.end, job.getEnd()), options.start);
                    options.firstNote = std::min (options.firstNote, job.getFirstNote());
                    options.lastNote = std::max (options.lastNote, job.getLastNote());
                });
    pool.addJob (new InstantModeProcessingJob (*this, options), true);
}

void InstantModeProcessor::removeJobs (const std::function<bool (InstantModeProcessingJob&)>& predicate,
                                       const std::function<void (InstantModeProcessingJob&)>& onSelected)
{
    InstantModeJobSelector selector (predicate, onSelected);
    pool.removeAllJobs (true, 0, &selector);
}

void InstantModeProcessor::dropPendingResults (const std::function<bool (const InstantModeProcessingJob::Result&)>& predicate)
{
    const juce::ScopedLock sl (resultLock);
    std::erase_if (pendingResults, [&predicate] (const auto& result) { return predicate (*result); });
}

void InstantModeProcessor::cancelJobsOn (const NoteGroupReference* reference)
{
    const juce::ScopedLock sl (resultLock);
    removeJobs ([reference] (InstantModeProcessingJob& job) { return job.getReference() == reference; }, {});
    dropPendingResults ([reference] (const auto& result) { return result.reference.reference == reference; });
}

void InstantModeProcessor::cancelJobsOn (const NoteGroup* group)
{
    const juce::ScopedLock sl (resultLock);
    removeJobs ([group] (InstantModeProcessingJob& job) { return job.getGroup() == group; }, {});
    dropPendingResults ([group] (const auto& result) { return result.reference.group == group; });
}

void InstantModeProcessor::cancelJobsOn (const Track* track)
{
    const juce::ScopedLock sl (resultLock);
    removeJobs ([track] (InstantModeProcessingJob& job) { return job.getTrack() == track; }, {});
    dropPendingResults ([track] (const auto& result) { return result.track == track; });
}

void InstantModeProcessor::launchForNotes (NoteGroupReference& reference, int first, int last)
{
    if (reference.getTarget() != nullptr && reference.getTarget()->getNumNotes() > 0)
        launchJob (InstantModeProcessingJob::LaunchOptions::fromNotes (reference, first, last, project.getTimeAxis()));
}

void InstantModeProcessor::launchForReference (NoteGroupReference& reference)
{
    if (auto* group = reference.getTarget())
        launchForNotes (reference, 0, group->getNumNotes() - 1);
}

void InstantModeProcessor::launchFrom (NoteGroupReference& reference, int64_t projectBlick)
{
    if (auto* group = reference.getTarget(); group != nullptr && group->getNumNotes() > 0)
        launchForNotes (reference, NoteSegmentIterator::at (*group, projectBlick - reference.blickOffset).index, group->getNumNotes() - 1);
}

double InstantModeProcessor::getProgress() const
{
    double sum = 0.0;
    int count = 0;
    for (const auto& handle : progressHandles)
        if (const auto value = handle.lock())
        {
            sum += value->load();
            ++count;
        }
    return count == 0 ? 0.0 : sum / (count + 0.000001);
}

void InstantModeProcessor::addProgressHandle (std::weak_ptr<std::atomic<double>> handle)
{
    const juce::ScopedLock sl (progressLock);
    std::erase_if (progressHandles, [] (const auto& h) { return h.expired(); });
    progressHandles.push_back (std::move (handle));
}

InstantModeProcessor::BorrowedGenerator InstantModeProcessor::borrowGenerator (const std::shared_ptr<const PitchVoice>& voice)
{
    if (voice != nullptr)
        if (auto generator = generatorPool.acquire (*voice))
            return { std::move (generator), voice };
    return { defaultNetwork != nullptr ? defaultNetwork->acquire() : nullptr, nullptr };
}

void InstantModeProcessor::returnGenerator (const BorrowedGenerator& borrowed)
{
    if (borrowed.generator == nullptr)
        return;
    if (borrowed.voice != nullptr)
        generatorPool.release (borrowed.generator, borrowed.voice->getName(), borrowed.voice->getVersionText());
    else if (defaultNetwork != nullptr)
        defaultNetwork->release (borrowed.generator);
}

bool InstantModeProcessor::handOver (InstantModeProcessingJob& job, std::unique_ptr<InstantModeProcessingJob::Result> result)
{
    const juce::ScopedLock sl (resultLock);
    if (job.shouldExit())
        return false;
    pendingResults.push_back (std::move (result));
    triggerAsyncUpdate();
    return true;
}

int InstantModeProcessor::getNumPendingResults() const
{
    const juce::ScopedLock sl (resultLock);
    return (int) pendingResults.size();
}

void InstantModeProcessor::applyPendingResults()
{
    const juce::ScopedLock sl (resultLock);
    for (auto& result : pendingResults)
        applyResult (*result);
    pendingResults.clear();
    pendingResults.shrink_to_fit();
}

void InstantModeProcessor::applyResult (const InstantModeProcessingJob::Result& result)
{
    if (result.points.isEmpty() || result.notes.empty())
        return;
    auto* reference = result.reference.resolve();
    if (reference == nullptr)
        return;

    const auto offset = reference->blickOffset;
    Automation::PointList points;
    for (const auto& p : result.points)
        points.push_back ({ p.first - offset, p.second });
    const auto p0 = points.front().first, p1 = points.back().first;
    const auto a = result.notes.front().generated->getOnset() - offset;
    const auto b = std::max (a, result.notes.back().generated->getEnd() - offset);
    const auto fadeLimit = b - a >= 2 * Blicks::perQuarter ? longestFade : (b - a) / 4;
    const auto fade = std::max<int64_t> (0, std::min ({ fadeLimit, a - p0, p1 - b }));
    const auto lo = a - fade;
    const auto hi = std::max (b + fade, lo);

    auto& curve = reference->systemPitchDelta;
    const auto method = curve.getInterpolationMethod();
    for (auto& [t, v] : points)
    {
        const auto old = curve.getValueAt (t, method);
        if (t < lo || t >= hi)
            v = old;
        else if (t < a || t >= b)
        {
            double w = 1.0;
            if (t < a)
                w = 1.0 - (double) (a - t) / (double) fade;
            if (t >= b)
                w *= 1.0 - (double) (t - b) / (double) fade;
            v = (v - old) * (float) w + old;
        }
    }
    curve.removePointsInRange (lo, hi, false);
    curve.addPoints (points, false);
    curve.simplifyByDeviation (lo, hi, false, systemCurveTolerance);

    // Each result goes to the note it was made for, or nowhere: a note edited or removed since
    // gets nothing (its own job follows), and no other note inherits its values.
    auto& group = *reference->getTarget();
    for (const auto& resultNote : result.notes)
    {
        auto* note = NoteSegments::findUnchanged (group, resultNote.published, resultNote.index);
        if (note == nullptr)
            continue;
        note->systemAttributes = resultNote.generated->attributes;
        note->systemAttributes.rIntonation = resultNote.generated->systemAttributes.rIntonation;
        note->systemAttributes.rTone = resultNote.generated->systemAttributes.rTone;
        note->sendAttributeEditEvent();
    }
}
