// Test support: a scratch voices folder the catalogue reads, a parent for the panels, the test
// key in force, and what a test needs to drive the panels and to see that nothing else changed.
#pragma once

#include "render/runtimes/DatabaseManager.h"
#include "services/packages/tests/PackageBuilder.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"
#include "ui/toolkit/CustomModalDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace package_test
{
struct PackageFixture : testing::Test
{
    void SetUp() override
    {
        ql::testing::tolerateXErrors();
        databases.createDirectory();
        outside.createDirectory();
        DatabaseManager::getInstance()->setDatabasesFolder (databases);
        PackageSigningKey::use (testKey().publicKey);
        parent.setSize (800, 600);
    }

    void TearDown() override
    {
        dismissMessageBoxes();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
        PackageSigningKey::use ({});
        root.getFile().deleteRecursively();
    }

    // Closes the message boxes on screen; returns the text of the last one.
    static juce::String dismissMessageBoxes()
    {
        juce::String shown;
        while (auto* box = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent()))
        {
            shown = box->getName();
            for (const auto& item : box->getItems())
                if (item->type == CustomModalDialog::MessageItem || item->type == CustomModalDialog::TextBlockItem)
                    shown = item->text;
            juce::Component::SafePointer<juce::Component> window (box);
            box->exitModalState (0);
            ql::testing::runMessageLoopUntil ([&] { return window == nullptr; });
        }
        return shown;
    }

    // Every file and link below the scratch folder, with its content (a link: where it points).
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> files;
        namespace fs = std::filesystem;
        const fs::path top (root.getFile().getFullPathName().toStdString());
        for (auto it = fs::recursive_directory_iterator (top); it != fs::recursive_directory_iterator(); ++it)
        {
            const auto relative = fs::relative (it->path(), top).string();
            if (it->is_symlink())
                files[relative] = "-> " + fs::read_symlink (it->path()).string();
            else if (it->is_regular_file() && relative.find (".qlpk") == std::string::npos)
                files[relative] = juce::File (it->path().string()).loadFileAsString().toStdString();
        }
        return files;
    }

    juce::File voiceFolder (const juce::String& name) const { return databases.getChildFile (name + juce::String::charToString (0x00B7)); }

    juce::TemporaryFile root { juce::String(), juce::File::tempDirectory };
    juce::File databases = root.getFile().getChildFile ("databases");
    juce::File outside = root.getFile().getChildFile ("outside");
    juce::Component parent;
};
} // namespace package_test
