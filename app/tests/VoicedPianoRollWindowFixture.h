// The piano roll in the main window in the setting users edit in: the synthetic voices on the
// tracks (the first track's voice sings the notes a test adds, a second track holds a few notes
// of its own), rendering on, and every receiver's work counted from the end of the set-up.
#pragma once

#include "app/tests/ListenerWork.h"
#include "app/tests/PianoRollWindowFixture.h"
#include "app/tests/SyntheticVoicesOnTracks.h"

#include <optional>

namespace window_test
{
class VoicedPianoRollInWindow : public PianoRollInWindow
{
protected:
    void SetUp() override
    {
        voices.emplace();
        PianoRollInWindow::SetUp();
        SyntheticVoicesOnTracks::putOn (*model->getProject(), 40, Q / 2);
        model->setCurrentTrack (&track(), true);
        settle();
        ASSERT_EQ (editorModel().getCurrentTrack(), &track());
        work = std::make_unique<ListenerWorkCounter> (*model, main());
    }
    void TearDown() override
    {
        work.reset();
        PianoRollInWindow::TearDown();
        voices.reset();
    }

    std::optional<SyntheticVoicesOnTracks> voices;
    std::unique_ptr<ListenerWorkCounter> work;
};
} // namespace window_test
