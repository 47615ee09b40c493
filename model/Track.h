// One row of the arrangement: a named, coloured lane with its mixer, its own main note group and
// the placements (group references) of library groups, kept sorted by committed position.
// Changes of a reference's placement or voice are bracketed by begin/finish so that one undo
// step and one set of final events describe them. Message thread only.
#pragma once

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/TrackMixer.h"

#include <memory>
#include <vector>

class Project;

class Track : public NestedObject
{
public:
    enum ChildKind
    {
        mainGroupKind = 0,
        mainRefKind = 1,
        groupReferenceKind = 2,
        mixerKind = 3
    };

    struct EventAttributeChange : juce::Message
    {
    };

    // Indices count the main reference as 0.
    struct EventAddRemoveGroupReference : juce::Message
    {
        EventAddRemoveGroupReference (int32_t i, bool removal, const void* r) : index (i), isRemoval (removal), removedReference (r) {}
        int32_t index;
        bool isRemoval;
        const void* removedReference; // identity only; alive while the event is heard (detached: the reference)
    };

    struct EventGroupReferenceIndexChange : juce::Message
    {
        EventGroupReferenceIndexChange (int32_t o, int32_t n) : oldIndex (o), newIndex (n) {}
        int32_t oldIndex, newIndex;
    };

    class ActionAttributeChange;
    class ActionAddRemoveGroupReference;
    class ActionEditingFinalize;

    Track();
    explicit Track (Project* parentProject);
    // Copies the attributes, mixer values, main group and main reference, and the further
    // references (which keep pointing at the source's groups until the copy joins a project).
    Track (const Track& other);
    Track& operator= (const Track&) = delete;
    ~Track() override;

    // Joining a project points every further reference at the library group named by its groupID.
    void setParent (NestedObject* newParent) override;
    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    int64_t getDuration() const;

    void setName (const juce::String& newName, bool undoable);
    void setDisplayColor (int32_t colour, bool undoable);
    void setRenderEnabled (bool enabled);

    // References are numbered as getIndexInParent does: 0 is mainRef, n the n-th further one.
    int getNumGroupReferences() const noexcept { return (int) groupReferences.size(); }
    NoteGroupReference* getGroupReference (int number) const;
    int addGroupReference (std::unique_ptr<NoteGroupReference> reference, int index, bool undoable);
    void removeGroupReference (int index, bool undoable);
    std::unique_ptr<NoteGroupReference> detachGroupReference (int index, bool undoable);
    // For readers of files and copies: appends without event, undo or sorting.
    void appendGroupReference (std::unique_ptr<NoteGroupReference> reference);
    void discardGroupReferences();

    void beginGroupReferenceEdit (int index);
    int finishGroupReferenceEdit (int index, int newIndex, bool undoable);
    int getOpenEditCount() const noexcept { return openEditCount; }

    // Both refuse a change that would cross a bound of the project (ProjectBounds), changing
    // nothing: they return the bound's sentence, empty when done.
    juce::String mergeGroupReferenceIntoMainGroup (int index);
    juce::String splitGroupReferenceToNewGroup (int number, const juce::String& newName);

    Project* getProject() const;
    // Points the reference at the group its groupID names in this track's project.
    void relinkTarget (NoteGroupReference& reference);

    juce::String name;
    int32_t dispColor = 0;
    int32_t dispOrder = -1;
    bool renderEnabled = false;
    TrackMixer mixer;
    NoteGroup mainGroup { "main", this };
    NoteGroupReference mainRef { &mainGroup, true };

private:
    int findSortedPlace (int64_t onset, int64_t duration) const;
    void postAttributeChange (const juce::String& oldName, int32_t oldColour, bool undoable);

    std::vector<std::unique_ptr<NoteGroupReference>> groupReferences;
    int32_t openEditCount = 0;
};
