/*
 * Checks the about box at two levels: the report text, built by static functions from a set of
 * processor flags, and the component and window that show it. The component test calls the mouse
 * handler directly and reads the effects from the system clipboard and from a replaceable folder
 * callback. The window test follows ownership through to deletion.
 */
#include "app/AboutContents.h"
#include "app/AboutWindow.h"
#include "appmodel/ApplicationPaths.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using AboutBox = toolkit_test::ThemedTest;
}

TEST_F (AboutBox, ReportNamesTheVersionsAndTheSystem)
{
    AboutContents::CpuFeatures none {};
    const auto report = AboutContents::buildReport (none);
    ASSERT_EQ (report.size(), 21);
    EXPECT_EQ (report[0], "Quillora Studio Pro 1.9.0");
    EXPECT_EQ (report[1], "Quillora Engine 2.7.0");
    EXPECT_EQ (report[5], "CPU Features: ") << "nothing after the colon for a processor without the features";
    EXPECT_TRUE (report[7].startsWith ("Operating System: "));
    EXPECT_TRUE (report[7].endsWith (" 64 bits"));
    EXPECT_EQ (report[15], "sizeof(long) = 8");
    EXPECT_EQ (report[20], "Double click to copy this report.");
    EXPECT_FALSE (report[4].containsChar ('_')) << report[4];

    AboutContents::CpuFeatures some {};
    // Names come out in index order with a comma only between set flags, so 0, 4 and 10 give three
    // names and no trailing separator.
    some[0] = some[4] = some[10] = true;
    EXPECT_EQ (AboutContents::describeCpuFeatures (some), "SSE, SSE4.1, FMA4");
}

TEST_F (AboutBox, DoubleClickCopiesTheWholeReportAndTheLinkRevealsTheLicences)
{
    toolkit_test::tolerateXErrors();
    AboutContents about;
    EXPECT_EQ (about.getWidth(), 350);
    EXPECT_EQ (about.getHeight(), 285);
    EXPECT_TRUE (about.hasArtwork());
    EXPECT_TRUE (about.getReportEditor().isReadOnly());

    juce::SystemClipboard::copyTextToClipboard ("before");
    // Both double clicks use the point (5, 5); only the component the event comes from differs,
    // and that decides whether the report is copied.
    about.mouseDoubleClick (toolkit_test::mouseEvent (about, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }, 2));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before") << "outside the report";
    auto& editor = const_cast<juce::TextEditor&> (about.getReportEditor());
    about.mouseDoubleClick (toolkit_test::mouseEvent (editor, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }, 2));
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (copied.startsWith ("Quillora Studio Pro 1.9.0\n"));
    EXPECT_TRUE (copied.endsWith ("Double click to copy this report."));

    juce::Array<juce::File> revealed;
    // Replaced before the click, so the folder is recorded here. triggerClick only posts the
    // click, so the message loop must run before the list fills.
    about.revealFolder = [&] (const juce::File& folder) { revealed.add (folder); };
    about.getLicenceLink().triggerClick();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! revealed.isEmpty(); }));
    EXPECT_EQ (revealed, juce::Array<juce::File> { ApplicationPaths::getDocsFolder() });
    EXPECT_TRUE (revealed[0].getFullPathName().endsWith ("docs/third-party"));

    toolkit_test::saveScreenshot (toolkit_test::paint (about), "about-box");
}

TEST_F (AboutBox, WindowOwnsItsContentAndItsCloseButtonDeletesIt)
{
    toolkit_test::tolerateXErrors();
    // Nothing here deletes the window: its close button does, and the SafePointer then turns null.
    juce::Component::SafePointer<AboutWindow> window (new AboutWindow (juce::Colours::black, nullptr));
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_NE (dynamic_cast<AboutContents*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 350);
    window->closeButtonPressed();
    EXPECT_EQ (window.getComponent(), nullptr);
}
