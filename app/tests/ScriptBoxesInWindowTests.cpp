// The boxes of user scripts in the studio's window as a user meets them, with the window's own
// dialogs: the question about a script that keeps the studio busy, and the box a script opens
// while the scripts are scanned. Their buttons are clicked through the boxes' own windows.
#include "app/StudioDialogs.h"
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/StartupTaskListFactory.h"
#include "scripting/manager/ScriptManager.h"
#include "scripting/tests/SteppedRunClock.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FilledTextBound.h"
#include "ui/toolkit/FunctionalTimer.h"
#include "ui/trackeditor/NoteBar.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

namespace
{
using namespace window_test;

juce::Button* buttonOf (juce::Component& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

juce::String wordsOf (const juce::Component* box);

// Answers the boxes of that title as they come, each with the next of the buttons, clicked
// through the box's window. Its timer runs in whatever loop the message thread is in, also in
// the modal loop of a question asked while a script holds the thread.
class BoxAnswerer : private juce::Timer
{
public:
    BoxAnswerer (juce::String boxTitle, juce::StringArray buttonsInTurn) : title (std::move (boxTitle)), buttons (std::move (buttonsInTurn))
    {
        startTimer (1);
    }

    int answered = 0;
    juce::Image firstBox; // as it looked before its answer
    juce::String firstWords;
    std::function<void()> whileFirstIsUp; // a look at the window, under the first box before its answer

private:
    void timerCallback() override
    {
        auto* box = juce::Component::getCurrentlyModalComponent();
        if (box == nullptr || box->getName() != title || ! box->isShowing() || answered == buttons.size())
            return;
        auto* button = buttonOf (*box, buttons[answered]);
        if (button == nullptr)
            return;
        if (answered++ == 0)
        {
            firstBox = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
            firstWords = wordsOf (box);
            if (whileFirstIsUp)
                whileFirstIsUp();
        }
        arrangement_test::PeerMouse (*box).click (button->getBounds().getCentre());
    }

    juce::String title;
    juce::StringArray buttons;
};

// The words of a box: its title, message and text blocks.
juce::String wordsOf (const juce::Component* box)
{
    juce::String words;
    if (auto* dialog = dynamic_cast<const CustomModalDialog*> (box))
        for (const auto& item : dialog->getItems())
            words << item->text << "\n";
    return words;
}

class ScriptBoxesInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        // The window's own dialogs, as the studio has them.
        model->setDialogs (std::make_unique<StudioDialogs> (window.getComponent()));
        scripts().deleteRecursively();
        ASSERT_TRUE (scripts().createDirectory());
    }

    static juce::File scripts() { return ApplicationPaths::getScriptsFolder(); }
    ScriptManager& scriptManager() { return model->getScriptManager(); }

    juce::StringArray listedScripts()
    {
        juce::StringArray names;
        for (int i = 0; i < scriptManager().getNumItems(); ++i)
            names.add (scriptManager().getItem (ScriptManager::firstCommandId + i)->name);
        return names;
    }
    juce::CommandID commandOf (const juce::String& scriptName)
    {
        const auto index = listedScripts().indexOf (scriptName);
        EXPECT_GE (index, 0) << scriptName;
        return ScriptManager::firstCommandId + index;
    }

    // The modal box once one with that title is up.
    static juce::Component* awaitBox (const juce::String& title)
    {
        juce::Component* box = nullptr;
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            box = juce::Component::getCurrentlyModalComponent();
            return box != nullptr && box->getName() == title && box->isShowing();
        })) << title;
        return box;
    }
};
} // namespace

// A script that loops in main() is asked about on the run clock the test steps: "Stop Script"
// ends it at once, "Keep Running" lets it go on until it is asked again. While asked, the user
// sees the document as the run has left it: the track editor shows the note it raised where it
// now is. The studio lives on, the script is over and what it changed before the loop undoes in
// one step.
TEST_F (ScriptBoxesInWindow, TheBusyScriptQuestionStopsTheScriptAndItsEditsUndoAsOneStep)
{
    ASSERT_TRUE (scripts().getChildFile ("busy.lua")
                     .replaceWithText ("function getClientInfo() return { name = 'Busy Rename' } end\n"
                                       "function main()\n"
                                       "  local track = QL:getProject():getTrack(1)\n"
                                       "  track:setName('Renamed by a busy script')\n"
                                       "  local raised = track:getGroupReference(1):getTarget():getNote(1)\n"
                                       "  raised:setPitch(raised:getPitch() + 2)\n"
                                       "  local note = QL:create('Note'); note:setTimeRange(0, 705600000); note:setLyrics('busy')\n"
                                       "  track:getGroupReference(1):getTarget():addNote(note)\n"
                                       "  local n = 0\n"
                                       "  while true do n = n + 1 end\n"
                                       "end\n"));
    invoke (C::scriptsRescan);
    ASSERT_EQ (listedScripts(), juce::StringArray ("Busy Rename"));
    track().mainGroup.addNote (makeNote (2 * quarter, quarter, 60), -1, false);
    settle();
    const auto* raised = track().mainGroup.getNote (0);
    const auto nameBefore = track().name;
    const auto notesBefore = track().mainGroup.getNumNotes();
    // Where the track editor shows a note: its bar's top edge.
    const auto barTopOf = [this] (const Note* note) {
        auto& notes = *pianoRoll().getNoteArea (0);
        for (int i = 0; i < notes.getNumNoteBars(); ++i)
            if (auto* bar = notes.getNoteBar (i); bar->getNote() == note && bar->isShowing())
                return bar->getY();
        return -1;
    };
    const auto topBefore = barTopOf (raised);
    ASSERT_GE (topBefore, 0);

    struct Case
    {
        const char* what;
        juce::StringArray answers;
    };
    const Case cases[] = { { "stopped at the first question", { "Stop Script" } },
                           { "kept running, then stopped", { "Keep Running", "Stop Script" } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            const SteppedRunClock clock (500);
            BoxAnswerer answerer ("Script Running", c.answers);
            auto topWhileAsked = -1;
            answerer.whileFirstIsUp = [&] { topWhileAsked = barTopOf (raised); };
            // Returns once the script has ended: its questions are answered inside it.
            invoke (commandOf ("Busy Rename"));
            EXPECT_EQ (answerer.answered, c.answers.size());
            EXPECT_TRUE (topWhileAsked >= 0 && topWhileAsked < topBefore) << topWhileAsked << " was " << topBefore;
            toolkit_test::saveScreenshot (answerer.firstBox, "busy-script-question");
        }
        settle();
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_TRUE (window->isShowing());
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << wordsOf (juce::Component::getCurrentlyModalComponent());
        EXPECT_TRUE (scriptManager().getRunningScriptCommands().isEmpty());
        EXPECT_EQ (track().name, "Renamed by a busy script");
        EXPECT_EQ (track().mainGroup.getNumNotes(), notesBefore + 1);

        invoke (C::editUndo);
        EXPECT_EQ (track().name, nameBefore);
        EXPECT_EQ (track().mainGroup.getNumNotes(), notesBefore);
    }
}

// A script that opens a box at its top level is read to its end once the box is answered, while
// the scripts are scanned: its real error is reported then, or it is listed when it has none.
TEST_F (ScriptBoxesInWindow, AScriptsBoxWhileTheScriptsAreScannedIsAnsweredBeforeTheScriptIsJudged)
{
    struct Case
    {
        const char* file;
        const char* text;
        const char* error; // in the error box after the answer; none when empty
        const char* listed;
    };
    const Case cases[] = {
        { "fails.lua",
          "QL:showMessageBox('Greeting', 'Read while the scripts are scanned.')\n"
          "local x = nil\n"
          "\n"
          "x.field = 1\n"
          "function getClientInfo() return { name = 'Fails After Greeting' } end\n",
          "line 4: attempt to index a nil value", "" },
        { "fails.js",
          "QL.showMessageBox('Greeting', 'Read while the scripts are scanned.');\n"
          "var x = null;\n"
          "x.field = 1;\n"
          "function getClientInfo() { return { name: 'Fails After Greeting' }; }\n",
          "line 3: ", "" },
        { "greets.lua",
          "QL:showMessageBox('Greeting', 'Read while the scripts are scanned.')\n"
          "function getClientInfo() return { name = 'Greets Then Works' } end\n"
          "function main() end\n",
          "", "Greets Then Works" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        scripts().deleteRecursively();
        ASSERT_TRUE (scripts().createDirectory());
        ASSERT_TRUE (scripts().getChildFile (c.file).replaceWithText (c.text));
        invoke (C::scriptsRescan);
        // The box is up and nothing is judged yet.
        ASSERT_NE (awaitBox ("Greeting"), nullptr);
        settle();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent()->getName(), "Greeting");
        EXPECT_TRUE (listedScripts().isEmpty());

        clickInModalDialog ("OK");
        if (juce::String (c.error).isNotEmpty())
        {
            auto* error = awaitBox ("Scripting Error");
            ASSERT_NE (error, nullptr);
            const auto words = wordsOf (error);
            EXPECT_TRUE (words.contains (c.error)) << words;
            EXPECT_FALSE (words.contains ("getClientInfo")) << words;
            screenshot (*error, juce::String ("script-error-after-its-box-") + c.file);
            clickInModalDialog ("OK");
        }
        settle();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << wordsOf (juce::Component::getCurrentlyModalComponent());
        EXPECT_EQ (listedScripts().joinIntoString (","), c.listed);
    }
}

// The start-up's boxes come one at a time, the scan's busy question too: it comes once the box
// before it has gone, never beside it, however long the question stays up.
TEST_F (ScriptBoxesInWindow, AtTheStartTheScansBusyQuestionComesOnlyOnceTheBoxBeforeItHasGone)
{
    ASSERT_EQ (model->getAudioDeviceManager().getCurrentAudioDevice(), nullptr) << "the box before the scan is the missing device's";
    ASSERT_TRUE (scripts().getChildFile ("busy.lua").replaceWithText ("while true do end\n"));
    // The start-up of the window's model, as its list has it: the missing device's box, then the scan.
    auto tasks = std::make_shared<StartupTaskList>();
    StartupTaskListFactory::addApplicationTasks (tasks, model, window->getContentComponent(), StartupTaskListFactory::servicesOf (*model));
    auto* session = model;
    tasks->addTask (StartupTaskListFactory::scriptsRescanPriority, [session, weak = std::weak_ptr<StartupTaskList> (tasks)] {
        session->getScriptManager().scanScripts();
        if (auto list = weak.lock())
            list->runNextTask();
    });

    // What else is on the screen while the question is up, looked at from inside its loop.
    struct Watch : juce::Timer
    {
        void timerCallback() override
        {
            auto* question = juce::Component::getCurrentlyModalComponent();
            if (question == nullptr || question->getName() != "Script Running" || ! question->isShowing())
                return;
            stopTimer();
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* box = dynamic_cast<CustomModalDialog*> (desktop.getComponent (i)); box != nullptr && box != question && box->isShowing())
                    besideIt.add (wordsOf (box));
            arrangement_test::PeerMouse (*question).click (buttonOf (*question, "Stop Script")->getBounds().getCentre());
            asked = true;
        }
        juce::StringArray besideIt;
        bool asked = false;
    } watch;
    const SteppedRunClock clock (500);
    watch.startTimer (1);
    tasks->runNextTask();
    ASSERT_NE (awaitBox (""), nullptr);
    clickInModalDialog ("OK");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return watch.asked; }));
    EXPECT_TRUE (watch.besideIt.isEmpty()) << watch.besideIt.joinIntoString ("\n");
    settle();
    EXPECT_TRUE (listedScripts().isEmpty());
}

// The busy question says what stopping means: a run's edits undo in one step, while a script
// being loaded by the scan has made no edit of the user's and, stopped, stays out of the menu.
TEST_F (ScriptBoxesInWindow, TheBusyScriptQuestionIsWordedForARunOrForALoad)
{
    struct Case
    {
        const char* what;
        const char* file;
        const char* text;
        bool loading;
    };
    const Case cases[] = {
        { "lua-run", "busy.lua", "function getClientInfo() return { name = 'Busy' } end\nfunction main() while true do end end\n", false },
        { "js-run", "busy.js", "function getClientInfo() { return { name: 'Busy' }; }\nfunction main() { for (;;) {} }\n", false },
        { "lua-load", "busy.lua", "while true do end\n", true },
        { "js-load", "busy.js", "for (;;) {}\n", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        scripts().deleteRecursively();
        ASSERT_TRUE (scripts().createDirectory());
        ASSERT_TRUE (scripts().getChildFile (c.file).replaceWithText (c.text));
        juce::String words;
        {
            const SteppedRunClock clock (500);
            BoxAnswerer answerer ("Script Running", { "Stop Script" });
            invoke (C::scriptsRescan);
            if (! c.loading)
                invoke (commandOf ("Busy"));
            EXPECT_EQ (answerer.answered, 1);
            words = answerer.firstWords;
            toolkit_test::saveScreenshot (answerer.firstBox, juce::String ("busy-question-") + c.what);
        }
        EXPECT_TRUE (words.contains (c.loading ? "has been loading for a while" : "has been running for a while")) << words;
        EXPECT_EQ (words.contains ("undone in one step"), ! c.loading) << words;
        if (c.loading)
        {
            // The stopped script is named as left out of the menu.
            ASSERT_NE (awaitBox ("Load Script"), nullptr);
            clickInModalDialog ("OK");
        }
        settle();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << wordsOf (juce::Component::getCurrentlyModalComponent());
    }
}


// A script's text longer than a field answers at once: the field starts empty and its box says
// so; left as it is, the script gets its text back whole, typed over, what the user typed. The
// same for the text fields of a script's own form.
TEST_F (ScriptBoxesInWindow, AScriptsTextTooLongForItsFieldIsKeptAsideAndGivenBackWhole)
{
    ASSERT_TRUE (scripts().getChildFile ("long.lua").replaceWithText (
        "function getClientInfo() return { name = 'Long Texts' } end\n"
        "function main()\n"
        "  local long = string.rep('la ', 20000)\n"
        "  local kept = QL:showInputBox('Kept', 'Edit the lyrics.', long)\n"
        "  local typed = QL:showInputBox('Typed', '', long)\n"
        "  local form = QL:showCustomDialog({ title = 'Form', buttons = 'OkCancel',\n"
        "    widgets = { { name = 'area', type = 'TextArea', label = 'Area', default = long } } })\n"
        "  QL:showMessageBox('Result', tostring(kept == long) .. ' ' .. typed .. ' ' .. tostring(form.answers.area == long))\n"
        "end\n"));
    invoke (C::scriptsRescan);
    ASSERT_TRUE (listedScripts().contains ("Long Texts"));

    // The boxes come inside the script's run: each is looked at and answered on a timer, which
    // runs in the loop the run waits in. Into "Typed" the user types, once its field has the focus.
    juce::StringArray looked, answered;
    juce::String result;
    bool typing = false;
    FunctionalTimer user ([&] {
        auto* box = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        if (box == nullptr || ! box->isShowing() || box->getPeer() == nullptr)
            return;
        const auto title = box->getName();
        const auto answer = [&] {
            answered.add (title);
            arrangement_test::PeerMouse (*box).click (buttonOf (*box, "OK")->getBounds().getCentre());
        };
        if (answered.contains (title))
            return;
        if (title == "Result")
        {
            result = wordsOf (box);
            answer();
            return;
        }
        auto fields = modalFields();
        if (fields.size() != 1)
            return;
        auto& field = *fields[0];
        if (! looked.contains (title))
        {
            looked.add (title);
            EXPECT_LE (FilledTextBound::countPieces (field.getText()), FilledTextBound::maximumPieces) << title;
            EXPECT_TRUE (box->getMessage().contains ("too long to show here")) << title << ": " << box->getMessage();
            if (title == "Kept")
                screenshot (*box, "script-input-box-long-text");
            typing = title == "Typed";
            if (typing)
                box->toFront (true);
        }
        if (typing)
        {
            if (! box->getPeer()->isFocused())
                return;
            if (! field.hasKeyboardFocus (false))
            {
                arrangement_test::PeerMouse (*box).click (box->getLocalPoint (&field, field.getLocalBounds().getCentre()));
                return;
            }
            for (auto c : juce::String ("new"))
                box->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
            typing = false;
        }
        answer();
    });
    user.startTimer (1);
    invoke (commandOf ("Long Texts"));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return result.isNotEmpty(); }))
        << looked.joinIntoString (",") << " / " << answered.joinIntoString (",");
    user.stopTimer();
    EXPECT_EQ (looked, juce::StringArray ({ "Kept", "Typed", "Form" }));
    EXPECT_TRUE (result.contains ("true new true")) << result;
}

// A script's message, and the error it ends with, longer than a box on the screen holds: each box
// shows their first lines and says how much more there was, and stays within the screen, its
// OK button in reach.
TEST_F (ScriptBoxesInWindow, AScriptsLongMessageAndErrorAreShownInBoxesThatFitTheScreen)
{
    ASSERT_TRUE (scripts().getChildFile ("words.lua").replaceWithText (
        "function getClientInfo() return { name = 'Many Words' } end\n"
        "function main()\n"
        "  QL:showMessageBox('Said', string.rep('word ', 100000))\n"
        "  QL:showMessageBox('Lines', string.rep('line\\n', 5000))\n"
        "  error(string.rep('wrong ', 3000))\n"
        "end\n"));
    invoke (C::scriptsRescan);
    ASSERT_TRUE (listedScripts().contains ("Many Words"));

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    juce::StringArray answered;
    FunctionalTimer user ([&] {
        auto* box = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        if (box == nullptr || ! box->isShowing() || answered.contains (box->getName()))
            return;
        const auto title = box->getName();
        answered.add (title);
        SCOPED_TRACE (title);
        EXPECT_LE (box->getHeight(), screen.getHeight());
        EXPECT_TRUE (box->getMessage().contains ("more characters of the message are not shown")) << box->getMessage().getLastCharacters (200);
        EXPECT_LE (FilledTextBound::countPieces (box->getMessage()), FilledTextBound::maximumPieces);
        if (title == "Said")
            screenshot (*box, "script-message-box-long-text");
        auto* ok = buttonOf (*box, "OK");
        ASSERT_NE (ok, nullptr);
        EXPECT_TRUE (screen.contains (box->localAreaToGlobal (ok->getBounds())));
        arrangement_test::PeerMouse (*box).click (ok->getBounds().getCentre());
    });
    user.startTimer (1);
    invoke (commandOf ("Many Words"));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answered.size() == 3 && juce::Component::getCurrentlyModalComponent() == nullptr; }))
        << answered.joinIntoString (",");
    user.stopTimer();
    EXPECT_EQ (answered, juce::StringArray ({ "Said", "Lines", "Scripting Error" }));
}
