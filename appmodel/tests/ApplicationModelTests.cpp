#include "appmodel/ApplicationModel.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// A document with one undoable flag, enough to see where its actions go.
struct Document : TopLevelObject
{
    struct ActionToggle : ActionBase
    {
        explicit ActionToggle (const Document& d) : ActionBase (d) {}
        bool undo() override { return toggle(); }
        bool redo() override { return toggle(); }
        bool toggle() const
        {
            auto* document = resolveTarget<Document>();
            if (document != nullptr)
                document->flag = ! document->flag;
            return document != nullptr;
        }
    };

    void toggle (bool undoable)
    {
        flag = ! flag;
        if (undoable)
            submitAction (std::make_unique<ActionToggle> (*this));
    }

    bool flag = false;
};

struct Forwarded : ApplicationModel::Listener
{
    void modelEventReceived (const ObjectPath&, const juce::Message& event) override
    {
        if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event))
            texts.add (status->text);
        if (dynamic_cast<const ApplicationModel::EventProjectChanged*> (&event) != nullptr)
            ++projectChanges;
    }
    juce::StringArray texts;
    int projectChanges = 0;
};
} // namespace

TEST (ApplicationModel, AdoptedProjectsFileTheirChangesInItsHistory)
{
    ApplicationModel model;
    Forwarded forwarded;
    model.addListener (&forwarded);

    auto document = std::make_unique<Document>();
    auto* raw = document.get();
    raw->toggle (true); // no undo manager yet: nothing is recorded
    model.getUndoManager().perform (new Document::ActionToggle (*raw));

    model.adoptProject (std::move (document));
    EXPECT_FALSE (model.getUndoManager().canUndo());
    raw->toggle (true);
    EXPECT_FALSE (raw->flag);
    ASSERT_TRUE (model.getUndoManager().undo());
    EXPECT_TRUE (raw->flag);

    EXPECT_EQ (forwarded.projectChanges, 0); // posted for later delivery
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.projectChanges == 1; }));
    model.removeListener (&forwarded);
}

TEST (ApplicationModel, ForwardsStatusMessagesAtOnceOrLater)
{
    ApplicationModel model;
    Forwarded forwarded;
    model.addListener (&forwarded);

    model.postStatusBarMessage ("now", false);
    model.postStatusBarMessage ("later", true);
    EXPECT_EQ (forwarded.texts, juce::StringArray ("now"));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.size() == 2; }));
    EXPECT_EQ (forwarded.texts[1], "later");
    model.removeListener (&forwarded);
}
