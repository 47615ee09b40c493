// Shared by the track editor's tests: a project with an undo history whose first track is the
// edited one, the editor's model, and settings kept in a temporary application folder.
#pragma once

#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "model/tests/ProjectTestSupport.h"
#include "model/Track.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <gtest/gtest.h>

namespace trackeditor_test
{
constexpr int64_t Q = 705600000; // blicks per quarter note
inline const ParameterType loudness { ParameterType::loudness, {} };
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// A piano roll 800 x 400 px from time 0 at 100 px per quarter note and 10 px per semitone,
// pitch 60 (C4) at y 200.
inline void showPianoRoll (CoordinateState& state)
{
    state.setWidth (800);
    state.setHeight (400);
    state.setTimeLimits (0, 100.0 * Q);
    state.setValueLimits (0, 128);
    state.setTimeScale (100.0 / (double) Q);
    state.setValueScale (10.0);
    state.setValueCenter (60.0);
    state.setTimeLeft (0);
}

struct EditedTrack : ::testing::Test
{
    void SetUp() override
    {
        folder.getFile().createDirectory();
        scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder.getFile());
        ApplicationSettings::deleteInstance();
        editor.setCurrentTrack (&track(), false);
        theme = std::make_unique<ApplicationTheme>();
        juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
    }
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        theme.reset();
        ApplicationSettings::deleteInstance();
        scope.reset();
        folder.getFile().deleteRecursively();
    }

    Project& project() { return document.project; }
    Track& track() { return *project().getTrack (0); }
    NoteGroup& group() { return track().mainGroup; }
    NoteGroupReference& reference() { return track().mainRef; }
    ApplicationSettings& settings() { return ApplicationSettings::getInstance(); }
    void addNote (int64_t onset, int64_t duration) { group().addNote (project_test::makeNote (onset, duration), -1, false); }
    juce::UndoManager& undo() { return document.undoManager; }
    // The editor shows 800 px from time 0 at 100 px per quarter note.
    CoordinateSystem& showQuarters()
    {
        auto& system = editor.getCoordinateSystem();
        system.setWidth (800);
        system.setTimeLimits (0, 100.0 * Q);
        system.setTimeScale (100.0 / (double) Q);
        system.setTimeLeft (0);
        return system;
    }
    // Two one-quarter library groups placed on the track: "verse" at quarter 2, "chorus" at 6.
    void placeVerseAndChorus()
    {
        for (auto [name, at] : { std::pair ("verse", 2 * Q), std::pair ("chorus", 6 * Q) })
        {
            auto& placed = project_test::addLibraryGroup (project(), name, Q);
            track().addGroupReference (project_test::placeAt (placed, at), 0, false);
        }
    }

    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;
    project_test::UndoableProject document;
    BlickBasedEditorModel editor;
    std::unique_ptr<ApplicationTheme> theme;
};
} // namespace trackeditor_test
