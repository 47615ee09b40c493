#include "appmodel/panels/SidePanelContainerModel.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "appmodel/panels/SidePanelLaunchBarModel.h"

#include <gtest/gtest.h>

namespace
{
// A descriptor with a chosen key that does not register itself, so the program's own registry
// stays as it was.
struct KeyedType : SidePanelItemType
{
    KeyedType (int k, juce::String n) : key (k), name (std::move (n)) {}
    juce::String getName() const override { return name; }
    std::unique_ptr<juce::Drawable> createIcon() const override { return nullptr; }
    int getOrder() const override { return key; }
    std::unique_ptr<SidePanelItemModel> createModel() const override { return nullptr; }
    int key;
    juce::String name;
};

juce::StringArray namesOf (const SidePanelItemType::Registry& types)
{
    juce::StringArray names;
    for (auto* t : types)
        names.add (t->getName());
    return names;
}

juce::ValueTree savedItem (const juce::String& type, const juce::String& mode, int length = 220)
{
    juce::ValueTree item (type);
    item.setProperty ("contentLength", length, nullptr).setProperty ("collapsed", false, nullptr).setProperty ("attachmentMode", mode, nullptr);
    return item;
}

// Counts over all three lists by descriptor address, which shows duplicates that findItemOfType
// would hide by stopping at the first match.
int countOf (const SidePanelContainerModel& c, const SidePanelItemType& type)
{
    int n = 0;
    for (int kind = 0; kind < 3; ++kind)
        for (int i = 0; i < c.getNumItems (kind); ++i)
            n += &dynamic_cast<SidePanelItemModel*> (c.getItem (kind, i))->getItemType() == &type ? 1 : 0;
    return n;
}
} // namespace

TEST (SidePanelRegistry, ListsEveryKindByItsKeyAndPutsEqualKeysAfter)
{
    EXPECT_EQ (namesOf (SidePanelItemType::getRegisteredTypes()).joinIntoString (","),
               "Voice,AI Retakes,Note Properties,Library,Dictionary,Render,Settings");
    // A null icon would mean a wrong resource name or artwork that does not parse.
    for (auto* type : SidePanelItemType::getRegisteredTypes())
        EXPECT_NE (type->createIcon(), nullptr) << type->getName();

    // The keys arrive as 5, 1, 5, 3, 0, 9. The second 5 (c) must land behind the first (a), which
    // gives e, b, d, a, c, f.
    KeyedType a (5, "a"), b (1, "b"), c (5, "c"), d (3, "d"), e (0, "e"), f (9, "f");
    SidePanelItemType::Registry registry;
    for (auto* t : { (SidePanelItemType*) &a, (SidePanelItemType*) &b, (SidePanelItemType*) &c, (SidePanelItemType*) &d,
                     (SidePanelItemType*) &e, (SidePanelItemType*) &f })
        SidePanelItemType::insertSorted (registry, t);
    EXPECT_EQ (namesOf (registry).joinIntoString (","), "e,b,d,a,c,f");
}

TEST (SidePanelContainer, TogglesAPanelOpenWhereItsKindWasLastAndClosed)
{
    juce::ValueTree sections ("SidePanels");
    SidePanelContainerModel container ([&] (const juce::String& name) { return sections.getOrCreateChildWithName (name, nullptr); });
    container.setContentLength (1200, false);
    // The bar takes index 0 of the right dock, so the first panel opened there is expected at
    // index 1.
    container.addLaunchBar();

    EXPECT_TRUE (container.togglePanel (VoicePanelModel::itemType));
    EXPECT_EQ (container.getItem (ResizableItemModel::ModeBRAttached, 1), container.findItemOfType (VoicePanelModel::itemType));
    EXPECT_EQ (container.getItem (ResizableItemModel::ModeBRAttached, 1)->getContentLength(), 220);
    EXPECT_FALSE (container.togglePanel (VoicePanelModel::itemType));
    EXPECT_FALSE (container.hasItemOfType (VoicePanelModel::itemType));
    // The launch bar derives from SidePanelItemModel and shares the plain kind's display name, yet
    // it must not match: the descriptor's address decides.
    EXPECT_EQ (container.findItemOfType (SidePanelItemModel::itemType), nullptr);

    struct Case
    {
        const char* preferred;
        int list;
    };
    // An unknown mode name leaves the panel in the right dock, list 1.
    for (auto [preferred, list] : { Case { "ModeTLAttached", 0 }, Case { "ModeDetached", 2 }, Case { "nonsense", 1 } })
    {
        SCOPED_TRACE (preferred);
        sections.getOrCreateChildWithName ("NotePropertiesPanel", nullptr).setProperty ("preferredAttachment", preferred, nullptr);
        ASSERT_TRUE (container.togglePanel (NotePropertiesModel::itemType));
        auto* open = container.findItemOfType (NotePropertiesModel::itemType);
        EXPECT_EQ (container.getChildKind (open), list);
        EXPECT_EQ (container.getChildIndex (open), container.getNumItems (list) - 1);
        // Closes the panel again, so that the next case opens a new one under its own preference.
        container.togglePanel (NotePropertiesModel::itemType);
    }
}

TEST (SidePanelContainer, RestoresASavedLayoutIntoTheDefaultOne)
{
    SidePanelContainerModel container;
    container.setContentLength (1200, false);
    container.addLaunchBar();

    juce::ValueTree saved ("SidePanelContainerModel");
    // A length of 100 is below a panel's minimum, so 220 is expected after the restore.
    saved.appendChild (savedItem ("VoicePanel", "ModeDetached", 100), nullptr);
    // The default bar sits in the right dock, so this entry has to move it to the left one.
    saved.appendChild (savedItem ("SidePanelLaunchBar", "ModeTLAttached", 48), nullptr);
    // A second voice entry with another mode: were it accepted, the left dock would hold two items
    // instead of one.
    saved.appendChild (savedItem ("VoicePanel", "ModeTLAttached"), nullptr);
    // An unknown type must be skipped without stopping the entries after it.
    saved.appendChild (savedItem ("NoSuchPanel", "ModeTLAttached"), nullptr);
    saved.appendChild (savedItem ("NotePropertiesPanel", "ModeBRAttached", 300), nullptr);
    container.restoreState (saved);

    EXPECT_EQ (countOf (container, SidePanelLaunchBarModel::itemType), 1);
    EXPECT_EQ (countOf (container, VoicePanelModel::itemType), 1);
    EXPECT_EQ (dynamic_cast<SidePanelItemModel*> (container.getItem (0, 0))->getItemType().getName(), "Side Panel Item");
    EXPECT_EQ (container.getNumItems (ResizableItemModel::ModeTLAttached), 1);
    auto* voice = container.findItemOfType (VoicePanelModel::itemType);
    EXPECT_EQ (container.getChildKind (voice), ResizableItemModel::ModeDetached);
    EXPECT_EQ (voice->getContentLength(), 220);
    EXPECT_EQ (container.findItemOfType (NotePropertiesModel::itemType)->getContentLength(), 300);

    const auto state = container.saveState();
    EXPECT_FALSE (state.hasProperty ("contentLength"));
    EXPECT_FALSE (state.hasProperty ("collapsed"));
    ASSERT_EQ (state.getNumChildren(), 3);
    // Children are saved list by list: the bar on the left, Note Properties on the right, then the
    // floating voice panel, although the voice came first in the restored tree.
    EXPECT_EQ (state.getChild (0).getType().toString(), "SidePanelLaunchBar");
    EXPECT_EQ (state.getChild (2).getType().toString(), "VoicePanel");
    for (const auto& child : state)
        EXPECT_TRUE (child.hasProperty ("contentLength") && child.hasProperty ("collapsed") && child.hasProperty ("attachmentMode"));
}
