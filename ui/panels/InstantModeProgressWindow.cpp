/*
 * Shows a modal progress dialog while pitch jobs run, then has the target placements compensate
 * their notes for the pitch that was computed. launch creates the window, lets it own itself and
 * starts the worker. There run polls the job count until it reaches zero or the user cancels, and
 * then posts complete to the message thread, which does the compensation and gives up the
 * ownership.
 */
#include "ui/panels/InstantModeProgressWindow.h"

#include "appmodel/ApplicationModel.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"

namespace
{
constexpr int cancelTimeOutMs = 10000;
constexpr int pollIntervalMs = 10;

// Compares addresses only and does not read through reference, so it can be asked about a
// placement that has since been deleted. A track's main reference is a member of the track, hence
// the address taken.
bool isInProject (const NoteGroupReference* reference, const Project* project)
{
    if (project == nullptr)
        return false;
    for (int t = 0; t < project->getNumTracks(); ++t)
    {
        const auto* track = project->getTrack (t);
        if (&track->mainRef == reference)
            return true;
        for (int r = 0; r < track->getNumGroupReferences(); ++r)
            if (track->getGroupReference (r) == reference)
                return true;
    }
    return false;
}
} // namespace

InstantModeProgressWindow::InstantModeProgressWindow (JobSource source, std::vector<Target> toRebase)
    : ThreadWithCustomModalDialog ("Project Conversion", true, true, cancelTimeOutMs, CustomModalDialog::PitchIcon, nullptr),
      jobs (std::move (source)), targets (std::move (toRebase))
{
}

InstantModeProgressWindow::~InstantModeProgressWindow() = default;

std::shared_ptr<InstantModeProgressWindow> InstantModeProgressWindow::launch (ApplicationModel* application, NoteGroupReference* reference,
                                                                              juce::Array<int> noteIndices)
{
    return launch (application, std::vector<Target> { { reference, std::move (noteIndices) } });
}

std::shared_ptr<InstantModeProgressWindow> InstantModeProgressWindow::launch (ApplicationModel* application, std::vector<Target> targets)
{
    JobSource source { [application] { return application->getNumInstantModeJobs(); },
                       [application] { return application->getInstantModeProgress(); },
                       [application] { return application->getProject(); } };
    return launch (std::move (source), std::move (targets));
}

std::shared_ptr<InstantModeProgressWindow> InstantModeProgressWindow::launch (JobSource jobs, NoteGroupReference* reference,
                                                                              juce::Array<int> noteIndices)
{
    return launch (std::move (jobs), std::vector<Target> { { reference, std::move (noteIndices) } });
}

std::shared_ptr<InstantModeProgressWindow> InstantModeProgressWindow::launch (JobSource jobs, std::vector<Target> targets)
{
    std::shared_ptr<InstantModeProgressWindow> window (new InstantModeProgressWindow (std::move (jobs), std::move (targets)));
    // Has to be set before the thread starts: it keeps the window alive when the caller drops the
    // returned pointer, and run's callback relies on that when it captures a bare this.
    window->self = window;
    window->launchThread (0);
    return window;
}

void InstantModeProgressWindow::run()
{
    setStatusMessage (juce::translate ("Computing pitch..."));
    for (;;)
    {
        // The count is read before the progress is shown and the wait is made, so even with no
        // jobs the loop makes one pass.
        const auto remaining = jobs.jobCount();
        setProgress (jobs.progress());
        wait (pollIntervalMs);
        if (remaining <= 0 || threadShouldExit())
            break;
    }
    juce::MessageManager::callAsync ([this] { complete(); });
}

void InstantModeProgressWindow::complete()
{
    // Also after a cancel: the pitch computed so far is better than a deviation measured against
    // the manual pitch that is gone.
    for (const auto& target : targets)
        if (isInProject (target.reference, jobs.currentProject()))
            target.reference->compensateSystemPitch (std::vector<int> (target.noteIndices.begin(), target.noteIndices.end()));
    // This may destroy the window, so no member may be touched after it.
    self.reset();
}
