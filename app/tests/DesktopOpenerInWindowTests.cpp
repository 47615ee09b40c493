// Folders the studio shows in other programs (the scripts folder, the licence texts) go to the
// desktop's opener, looked up on the PATH. Here the PATH holds an opener of the test's making, or
// none: when it is missing or fails, a box names what the user has to open by hand.
#include "app/AboutContents.h"
#include "app/AboutWindow.h"
#include "app/StudioDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/DesktopOpener.h"

namespace
{
using namespace window_test;

class DesktopOpenerWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        bin = folder.getFile().getChildFile ("bin");
        bin.createDirectory();
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        StudioWindow::TearDown();
    }

    // An opener that runs the shell commands given; none when they are empty.
    void installOpener (const juce::String& commands)
    {
        const auto opener = bin.getChildFile (DesktopOpener::openerName);
        opener.deleteFile();
        if (commands.isEmpty())
            return;
        opener.replaceWithText ("#!/bin/sh\n" + commands + "\n", false, false, "\n");
        opener.setExecutePermission (true);
    }

    juce::File bin;
    juce::String previousPath;
};

TEST_F (DesktopOpenerWindow, OpenScriptsFolderMakesTheFolderAndABoxNamesItWhenTheOpenerIsMissingOrFails)
{
    const auto scripts = ApplicationPaths::getScriptsFolder();
    const auto opened = folder.getFile().getChildFile ("opened");
    struct Case
    {
        const char* what;
        juce::String opener;
        juce::String box; // how the box begins; empty: no box
    };
    // The opener that opens comes first: a box it brought by mistake would show by the next
    // case's, which the same watch tells later.
    const Case cases[] = {
        // Written aside and moved (the PATH holds only the test's folder), so the file is whole once it exists.
        { "an opener that opens", "printf '%s' \"$1\" > '" + opened.getFullPathName() + ".part' && /bin/mv '" + opened.getFullPathName() + ".part' '" + opened.getFullPathName() + "'", {} },
        { "an opener that fails", "exit 4", "Cannot Open: The desktop could not open this (xdg-open ended with code 4)" },
        { "no opener", {}, "Cannot Open: No program to open folders and web addresses was found (xdg-open" },
    };
    int boxes = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        installOpener (c.opener);
        scripts.deleteRecursively();
        invoke (C::scriptsOpenFolder);
        EXPECT_TRUE (scripts.isDirectory());
        if (c.box.isEmpty())
        {
            ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return opened.existsAsFile() || ! answers->warnings.isEmpty(); }));
            ASSERT_TRUE (opened.existsAsFile()) << answers->warnings.joinIntoString ("\n");
            EXPECT_EQ (opened.loadFileAsString(), scripts.getFullPathName());
            continue;
        }
        ++boxes;
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answers->warnings.size() >= boxes; }));
        ASSERT_EQ (answers->warnings.size(), boxes) << answers->warnings.joinIntoString ("\n");
        const auto& box = answers->warnings[boxes - 1];
        EXPECT_TRUE (box.startsWith (c.box)) << box;
        EXPECT_TRUE (box.endsWith ("\n" + scripts.getFullPathName())) << box;
    }
}

TEST_F (DesktopOpenerWindow, TheLicenceLinkWithoutAnOpenerShowsTheFolderInTheStudiosBox)
{
    model->setDialogs (std::make_unique<StudioDialogs>());
    invoke (C::miscAbout);
    auto* about = main().getAboutWindow();
    ASSERT_NE (about, nullptr);
    auto* contents = dynamic_cast<AboutContents*> (about->getContentComponent());
    ASSERT_NE (contents, nullptr);
    auto& link = contents->getLicenceLink();
    arrangement_test::PeerMouse aboutMouse (*about);
    aboutMouse.click (about->getLocalPoint (&link, link.getLocalBounds().getCentre()));

    auto* box = dialog_test::awaitModalDialog();
    ASSERT_NE (box, nullptr);
    const auto shown = dialog_test::messageBoxesShown().joinIntoString ("\n");
    EXPECT_TRUE (shown.contains ("No program to open folders")) << shown;
    EXPECT_TRUE (shown.endsWith (ApplicationPaths::getDocsFolder().getFullPathName())) << shown;
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "no-desktop-opener-box");
    dialog_test::press (*box, "OK");
    about->closeButtonPressed();
}
TEST_F (DesktopOpenerWindow, EscapeClosesTheAboutWindow)
{
    invoke (C::miscAbout);
    juce::Component::SafePointer<AboutWindow> about (main().getAboutWindow());
    ASSERT_NE (about, nullptr);
    about->toFront (true);
    about->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return about == nullptr; }));
    EXPECT_EQ (main().getAboutWindow(), nullptr);
}
} // namespace
