// The receiver of a lyrics job's start and completion (the lyrics processor); called on the
// processor's pool thread, completion with the processor's event lock held by the job.
#pragma once

class LyricsProcessingJob;

class LyricsProcessingJobListener
{
public:
    virtual ~LyricsProcessingJobListener() = default;
    virtual void jobStarted (LyricsProcessingJob* job) = 0;
    // The job holds the event lock and has found its entry, and reads the entry's reference
    // next: where a test holds a job to see what ending the project meanwhile leaves it.
    virtual void copyingEntry (LyricsProcessingJob*) {}
    virtual void jobFinished (LyricsProcessingJob* job) = 0;
};
