// Shared by the arrangement's tests: a project whose events reach an arrangement model as the
// application model routes them, and notes made in one line.
#pragma once

#include "appmodel/ArrangementViewModel.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/TopLevelMessageListener.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace arrangement_test
{
// Forwards every event of the project to the model, its path relative to the project.
class ProjectEventForwarder : public TopLevelMessageListener
{
public:
    ProjectEventForwarder (Project& p, ArrangementViewModel& m) : TopLevelMessageListener (1), project (p), model (m) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        const auto projectPath = project.getPath();
        if (path.getNumLevels() == 0 || path.getIndex (-1) != projectPath.getIndex (-1)
            || path.getKind (-1) != projectPath.getKind (-1))
            return;
        path.descend (1);
        model.handleMessageProject (path, event);
    }

private:
    Project& project;
    ArrangementViewModel& model;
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
