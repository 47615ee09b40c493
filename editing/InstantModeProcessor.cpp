/*
 * Turns requests to regenerate a stretch of notes into pool jobs and brings their results back
 * into the model. The launch methods all end in launchJobs, which checks the ranges, joins them
 * with overlapping work and fills the pool. A job borrows a generator, returns it and passes its
 * result to handOver, which queues it and triggers an async update; applyPendingResults then
 * empties the queue through applyResult. Cancelling works at both ends, stopping jobs and dropping
 * queued results.
 */
#include "editing/InstantModeProcessor.h"

#include "editing/NoteSegments.h"
#include "model/Project.h"

#include <algorithm>
#include <tuple>

namespace
{
constexpr int64_t longestFade = Blicks::perQuarter / 2;
constexpr double systemCurveTolerance = 3.0; // cents
using LaunchOptions = InstantModeProcessingJob::LaunchOptions;

// Ranges of one reference that overlap, joined into their union; in order of reference and start.
std::vector<LaunchOptions> joinOverlapping (std::vector<LaunchOptions> ranges)
{
    // Sorting puts the ranges that can overlap next to each other, so one pass that looks only at
    // the last run is enough. Of [0, 100), [50, 150) and [150, 200) on one reference the first two
    // become [0, 150); the third only touches it and stays apart, since ends are exclusive.
    std::sort (ranges.begin(), ranges.end(), [] (const LaunchOptions& a, const LaunchOptions& b) {
        return std::tie (a.reference, a.start) < std::tie (b.reference, b.start);
    });
    std::vector<LaunchOptions> joined;
    for (const auto& range : ranges)
    {
        if (joined.empty() || joined.back().reference != range.reference || range.start >= joined.back().end)
        {
            joined.push_back (range);
            continue;
        }
        auto& run = joined.back();
        run.end = std::max (run.end, range.end);
        run.firstNote = std::min (run.firstNote, range.firstNote);
        run.lastNote = std::max (run.lastNote, range.lastNote);
        // Ranges taken over from replaced jobs carry no time axis; the run gets it from the new
        // range they overlap.
        if (run.timeAxis == nullptr)
            run.timeAxis = range.timeAxis;
    }
    return joined;
}

// Whether a range of the reference overlaps one of the joined ranges (which are apart, so that
// their ends rise with their starts).
bool overlapsOneOf (const std::vector<LaunchOptions>& joined, const NoteGroupReference* reference, int64_t start, int64_t end)
{
    // Skips the ranges that end at or before `start`, so only the first one left needs testing.
    // With [0, 100) and [200, 300) joined, a query for [100, 200) skips the first because its end
    // equals the start, then fails on 200 < 200: touching is no overlap.
    const auto first = std::partition_point (joined.begin(), joined.end(), [&] (const LaunchOptions& range) {
        return std::tie (range.reference, range.end) < std::tie (reference, start) || (range.reference == reference && range.end == start);
    });
    return first != joined.end() && first->reference == reference && first->start < end && start < first->end;
}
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
        // A running job that was told to stop stays in the pool until it returns; passing over it
        // keeps its range out of a further union.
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
    // The order matters: once the wait is over no job is left to trigger another update, so the
    // async call cancelled below cannot come back.
    alive.reset();
    cancelPendingUpdate();
}

void InstantModeProcessor::launchJob (InstantModeProcessingJob::LaunchOptions options)
{
    launchJobs ({ options });
}

void InstantModeProcessor::launchJobs (std::vector<LaunchOptions> ranges)
{
    std::vector<LaunchOptions> wanted;
    for (const auto& range : ranges)
        if (auto checked = checkedLaunch (range))
            wanted.push_back (*checked);
    if (wanted.empty())
        return;
    // overlapsOneOf searches by halves and needs ranges that are sorted and apart, so the new ones
    // are joined before the pool is looked through.
    wanted = joinOverlapping (std::move (wanted));

    // Work queued or running on an overlapping range of the same reference is replaced by one job
    // over the union.
    std::vector<LaunchOptions> replaced;
    removeJobs ([&wanted] (InstantModeProcessingJob& job) { return overlapsOneOf (wanted, job.getReference(), job.getStart(), job.getEnd()); },
                [&replaced] (InstantModeProcessingJob& job) {
                    replaced.push_back ({ job.getReference(), job.getStart(), job.getEnd(), job.getFirstNote(), job.getLastNote(), nullptr });
                });
    if (! replaced.empty())
    {
        // A replaced job can reach beyond the new ranges and bridge two of them, hence the second
        // join: new [0, 100) and [200, 300) with a queued [50, 250) end as one job over [0, 300).
        wanted.insert (wanted.end(), replaced.begin(), replaced.end());
        wanted = joinOverlapping (std::move (wanted));
    }
    for (const auto& options : wanted)
    {
        notesAskedFor += std::max (0, options.lastNote - options.firstNote + 1);
        // `true` gives the job to the pool, which deletes it once it has finished or been removed.
        pool.addJob (new InstantModeProcessingJob (*this, options), true);
    }
}

std::optional<LaunchOptions> InstantModeProcessor::checkedLaunch (LaunchOptions options)
{
    auto* reference = options.reference;
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr || group->getNumNotes() == 0)
        return std::nullopt;
    const auto count = group->getNumNotes();
    // Indices past the group are clamped: with 10 notes, 8..15 becomes 8..9. If the first index
    // still lies above the last, the loop below does not run and the launch is refused.
    options.firstNote = juce::jlimit (0, count - 1, options.firstNote);
    options.lastNote = juce::jlimit (0, count - 1, options.lastNote);

    bool anyInstant = false;
    for (int i = options.firstNote; i <= options.lastNote && ! anyInstant; ++i)
    {
        ++notesAskedFor;
        anyInstant = group->getNote (i)->isInstantMode();
    }
    if (! anyInstant)
        return std::nullopt;
    if (services.voices == nullptr || ! services.voices->isInstalled (reference->getEffectiveDatabase().name))
        return std::nullopt;
    return options;
}

void InstantModeProcessor::removeJobs (const std::function<bool (InstantModeProcessingJob&)>& predicate,
                                       const std::function<void (InstantModeProcessingJob&)>& onSelected)
{
    InstantModeJobSelector selector (predicate, onSelected);
    // With a timeout of 0 this does not wait: queued jobs are removed at once, while running ones
    // are only told to stop and may go on for a while.
    pool.removeAllJobs (true, 0, &selector);
}

void InstantModeProcessor::dropPendingResults (const std::function<bool (const InstantModeProcessingJob::Result&)>& predicate)
{
    const juce::ScopedLock sl (resultLock);
    std::erase_if (pendingResults, [&predicate] (const auto& result) { return predicate (*result); });
}

// Holding resultLock over both steps leaves a job no gap: either its handOver came first and the
// result is dropped here, or it gets the lock afterwards, finds shouldExit() set and hands over
// nothing. The lock is re-entrant, so dropPendingResults can take it again.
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
    // Notes are timed from the group's own start, so the reference's offset is taken off first:
    // with an offset of 1000, project blick 1500 is 500 in the group.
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
    // The voice stays null here, which tells returnGenerator to give the generator back to the
    // default network. The generator itself can be null, so a borrower has to check it.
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

    // Result points and generated notes are in project blicks, the curve is in group blicks; the
    // offset the reference has now is used to convert them.
    const auto offset = reference->blickOffset;
    Automation::PointList points;
    for (const auto& p : result.points)
        points.push_back ({ p.first - offset, p.second });
    const auto p0 = points.front().first, p1 = points.back().first;
    const auto a = result.notes.front().generated->getOnset() - offset;
    const auto b = std::max (a, result.notes.back().generated->getEnd() - offset);
    // The fade is half a quarter for notes spanning two quarters or more and a fourth of the span
    // below that, so the two cases meet at half a quarter. It also shrinks to the room the points
    // leave before `a` and after `b`. When it is 0, no time falls into a fade below and nothing is
    // divided by it.
    const auto fadeLimit = b - a >= 2 * Blicks::perQuarter ? longestFade : (b - a) / 4;
    const auto fade = std::max<int64_t> (0, std::min ({ fadeLimit, a - p0, p1 - b }));
    const auto lo = a - fade;
    const auto hi = std::max (b + fade, lo);

    auto& curve = reference->systemPitchDelta;
    const auto method = curve.getInterpolationMethod();
    // The old curve is read here, so this must come before its points are removed. Points outside
    // [lo, hi) take the old value, and adding them leaves the curve's value there as it was.
    // Inside a fade the two are mixed: with a fade of 100, a point 25 before `a` has w = 0.75, so
    // old 10 and new 30 give 25.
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
        // This replaces the whole attribute set, so rIntonation and rTone, which come from the
        // generated note's systemAttributes, must be copied after it.
        note->systemAttributes = resultNote.generated->attributes;
        note->systemAttributes.rIntonation = resultNote.generated->systemAttributes.rIntonation;
        note->systemAttributes.rTone = resultNote.generated->systemAttributes.rTone;
        note->sendAttributeEditEvent();
    }
}
