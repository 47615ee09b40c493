#include "services/ProjectBackupWorker.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
struct Document : TopLevelObject
{
    Document() = default;
    Document (const Document& other) : TopLevelObject (other), text (other.text) {}
    juce::String text;
};
} // namespace

TEST (ProjectBackupWorker, WritesCopiesOnItsOwnThreadAndDestroysThem)
{
    Document document;
    document.text = "score";

    std::mutex written;
    juce::StringArray texts;
    std::atomic<int> writes { 0 };
    const auto messageThread = std::this_thread::get_id();
    std::atomic<bool> wroteOffMessageThread { true };

    ProjectBackupWorker worker ([&] (const TopLevelObject& copy) {
        const std::lock_guard<std::mutex> lock (written);
        texts.add (dynamic_cast<const Document&> (copy).text);
        wroteOffMessageThread = wroteOffMessageThread && std::this_thread::get_id() != messageThread;
        ++writes;
    });
    worker.registerSource (&document, [&] { return std::make_unique<Document> (document); });

    for (int round = 1; round <= 20; ++round)
    {
        worker.backUpNow();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return writes == round; }));
        EXPECT_EQ (TopLevelObject::findById (document.getId()), &document);
    }

    worker.unregisterSource (&document);
    worker.backUpNow();
    EXPECT_TRUE (wroteOffMessageThread);
    const std::lock_guard<std::mutex> lock (written);
    EXPECT_EQ (texts[0], "score");
}
