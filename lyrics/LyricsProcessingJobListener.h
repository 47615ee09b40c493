// The receiver of a lyrics job's start and completion (the lyrics processor); called on the
// processor's pool thread, completion with the processor's event lock held by the job.
#pragma once

class LyricsProcessingJob;

class LyricsProcessingJobListener
{
public:
    virtual ~LyricsProcessingJobListener() = default;
    virtual void jobStarted (LyricsProcessingJob* job) = 0;
    virtual void jobFinished (LyricsProcessingJob* job) = 0;
};
