// The setting users edit in: the synthetic AI voice on the first track and the synthetic standard
// voice on a second one, so that the lyrics processor, instant mode and render scheduling answer
// every edit. Installed before the window opens (SetUp), taken away after it closes (TearDown).
#pragma once

#include "model/Project.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"

namespace window_test
{
class SyntheticVoicesOnTracks
{
public:
    SyntheticVoicesOnTracks()
    {
        namespace voice = installed_voice_test;
        folder.write ("nova/v.qlv", voice::singingAIVoice (voice::identity ("Nova", "1")));
        folder.write ("aria/v.qlv", voice::singingStandardVoice (voice::identity ("Aria", "1")));
        DatabaseManager::getInstance()->setDatabasesFolder (folder.getFile());
    }
    ~SyntheticVoicesOnTracks()
    {
        LRS::DatabaseRuntimeManager::getInstance().clear();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
    }

    // The AI voice sings the first track; a second track, with a few notes, the standard voice.
    static void putOn (Project& project, int otherTrackNotes, int64_t noteLength)
    {
        while (project.getNumTracks() < 2)
            project.addTrack (std::make_unique<Track> (&project), -1, false);
        for (int t = 0; t < 2; ++t)
        {
            project.getTrack (t)->mainRef.database.name = t == 0 ? "Nova" : "Aria";
            project.getTrack (t)->mainRef.database.version = "-1";
        }
        auto& other = project.getTrack (1)->mainGroup;
        for (int i = 0; i < otherTrackNotes; ++i)
        {
            auto note = std::make_unique<Note>();
            note->onset = i * noteLength;
            note->duration = noteLength;
            note->lyrics = "la";
            other.addNote (std::move (note), -1, false);
        }
    }

private:
    installed_voice_test::TemporaryFolder folder;
};
} // namespace window_test
