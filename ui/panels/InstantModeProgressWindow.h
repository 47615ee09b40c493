// "Project Conversion": a modal progress dialog that waits until the automatic pitch of notes
// just switched back from manual pitch has been computed, then re-expresses the manual pitch
// deviation under those notes against it. It keeps itself alive until that step has run.
// Threads: run() polls the two counters on the dialog's worker; the rest is on the message thread.
#pragma once

#include "ui/toolkit/ThreadWithCustomModalDialog.h"

#include <vector>

class ApplicationModel;
class NoteGroupReference;
class Project;

class InstantModeProgressWindow : public ThreadWithCustomModalDialog
{
public:
    // Where the instant-mode jobs are counted and their progress read (both called on the
    // worker), and the project open when the wait ends (called on the message thread).
    struct JobSource
    {
        std::function<int()> jobCount;
        std::function<double()> progress;
        std::function<Project*()> currentProject;
    };

    // Notes of one placement whose kept deviation is re-expressed.
    struct Target
    {
        NoteGroupReference* reference;
        juce::Array<int> noteIndices;
    };

    static std::shared_ptr<InstantModeProgressWindow> launch (ApplicationModel* application, NoteGroupReference* reference,
                                                             juce::Array<int> noteIndices);
    // One window for the notes of several placements.
    static std::shared_ptr<InstantModeProgressWindow> launch (ApplicationModel* application, std::vector<Target> targets);
    static std::shared_ptr<InstantModeProgressWindow> launch (JobSource jobs, NoteGroupReference* reference,
                                                             juce::Array<int> noteIndices);
    ~InstantModeProgressWindow() override;

    void run() override;

private:
    InstantModeProgressWindow (JobSource jobs, std::vector<Target> targets);
    static std::shared_ptr<InstantModeProgressWindow> launch (JobSource jobs, std::vector<Target> targets);
    void complete();

    JobSource jobs;
    // Only looked for in the open project: a reference gone while the window waited is not touched.
    std::vector<Target> targets;
    std::shared_ptr<InstantModeProgressWindow> self;
};
