/*
 * Checks lookup by name and that each embedded resource is usable in its format. The first test
 * compares one resource with its source file and tries names that must fail. The second goes
 * through the whole resource list and decodes each entry as SVG, image or font.
 */
#include "appmodel/resources/EmbeddedResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct Resource
{
    const char* name;
    const char* fileName;
};

#define QL_TEST_RESOURCE(name, file) Resource { #name, file },
// Built from the same list as the lookup table, so a new resource is tested without an edit here.
const Resource allResources[] = { QL_EMBEDDED_RESOURCES (QL_TEST_RESOURCE) };
#undef QL_TEST_RESOURCE

juce::File artFolder()
{
    // Leads from this source file's folder to the "art" folder beside it, so the source tree must
    // exist at the path the compiler recorded.
    return juce::File (__FILE__).getParentDirectory().getSiblingFile ("art");
}
} // namespace

TEST (EmbeddedResources, NamesFindTheirBytesAndFileNames)
{
    int size = -1;
    const auto* about = EmbeddedResources::getNamedResource ("about_svg", size);
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (size, (int) artFolder().getChildFile ("about.svg").getSize());
    EXPECT_EQ (about, reinterpret_cast<const char*> (EmbeddedResources::about_svgData));
    // Reads one byte past the reported size, which is allowed because the data carries a
    // terminating zero there.
    EXPECT_EQ (about[size], 0) << "SVG text reads as a C string";
    EXPECT_STREQ (EmbeddedResources::getNamedResourceOriginalFilename ("spvoice_svg"), "sp-voice.svg");

    struct Case
    {
        const char* name;
    };
    // File names are not resource names; "bCout_svg" shares the hash of "about_svg".
    for (const auto& c : { Case { "about.svg" }, Case { "" }, Case { nullptr }, Case { "bCout_svg" }, Case { "About_svg" } })
    {
        SCOPED_TRACE (c.name == nullptr ? "null" : c.name);
        // Reset for each case, so the 0 expected below must have been written by the failing call.
        // The shared hash comes from the first two letters: 'a', 'b' give 31 * 97 + 98 = 3105 and
        // 'b', 'C' give 31 * 98 + 67 = 3105, and the rest of both names is equal.
        size = -1;
        EXPECT_EQ (EmbeddedResources::getNamedResource (c.name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
    EXPECT_EQ (EmbeddedResources::getNamedResourceOriginalFilename ("sp-voice.svg"), nullptr);
    EXPECT_EQ (EmbeddedResources::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (EmbeddedResources, EveryResourceDecodes)
{
    for (const auto& resource : allResources)
    {
        SCOPED_TRACE (resource.name);
        int size = 0;
        const auto* data = EmbeddedResources::getNamedResource (resource.name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        EXPECT_STREQ (EmbeddedResources::getNamedResourceOriginalFilename (resource.name), resource.fileName);
        const juce::String fileName (resource.fileName);
        if (fileName.endsWith (".svg"))
        {
            const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
            ASSERT_NE (xml, nullptr);
            EXPECT_NE (juce::Drawable::createFromSVG (*xml), nullptr);
        }
        else if (fileName.endsWith (".png"))
        {
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (data, (size_t) size).isValid());
        }
        else
        {
            // What is neither SVG nor PNG is taken to be the one font; another file format in the
            // list would fail here.
            const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            ASSERT_NE (typeface, nullptr);
            EXPECT_EQ (typeface->getName(), "Bitstream Vera Sans");
        }
    }
    // Uses the data and size symbols directly, without the lookup by name.
    const auto icon = juce::ImageFileFormat::loadFrom (EmbeddedResources::appicon32_pngData, (size_t) EmbeddedResources::appicon32_pngSize);
    EXPECT_EQ (icon.getWidth(), 32);
    EXPECT_EQ (icon.getHeight(), 32);
}
