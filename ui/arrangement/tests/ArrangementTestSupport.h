// Shared by the arrangement's tests: a project whose events reach an arrangement model as the
// application model routes them, and notes made in one line.
#pragma once

#include "appmodel/ArrangementViewModel.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/TopLevelMessageListener.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <functional>

namespace arrangement_test
{
// Forwards every event of the project to the model (or to a receiver of the test's), its path
// relative to the project.
class ProjectEventForwarder : public TopLevelMessageListener
{
public:
    using Receiver = std::function<void (const ObjectPath&, const juce::Message&)>;

    ProjectEventForwarder (Project& p, ArrangementViewModel& m)
        : ProjectEventForwarder (p, [&m] (const ObjectPath& path, const juce::Message& event) { m.handleMessageProject (path, event); })
    {
    }
    ProjectEventForwarder (Project& p, Receiver r) : TopLevelMessageListener (1), project (p), receiver (std::move (r)) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        const auto projectPath = project.getPath();
        if (path.getNumLevels() == 0 || path.getIndex (-1) != projectPath.getIndex (-1)
            || path.getKind (-1) != projectPath.getKind (-1))
            return;
        path.descend (1);
        receiver (path, event);
    }

private:
    Project& project;
    Receiver receiver;
};

inline std::unique_ptr<Note> makeNote (int64_t onset, int64_t duration, int pitch)
{
    auto note = std::make_unique<Note> (nullptr);
    note->onset = onset;
    note->duration = duration;
    note->pitch = pitch;
    return note;
}

constexpr int64_t quarter = 705600000;
} // namespace arrangement_test
