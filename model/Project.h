// The root of a document: time axis, library of note groups, tracks and export settings. Owns
// every object of the document; undoable changes go to the undo manager the application model
// installs. Changed on the message thread; the backup service copies it on its own thread from a
// snapshot copy that only it touches.
#pragma once

#include "model/TimeAxis.h"
#include "model/TopLevelObject.h"
#include "model/Track.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

class Project : public TopLevelObject
{
public:
    enum ChildKind
    {
        timeAxisKind = 0,
        libraryKind = 1,
        trackKind = 2,
        renderConfigKind = 3
    };

    // The settings of audio export.
    class RenderConfiguration : public NestedObject
    {
    public:
        enum AspirationFormat
        {
            noAspiration = 0,
            asChannels = 1,
            asFiles = 2,
            asIsolatedChannels = 3,
            asIsolatedFiles = 4
        };

        struct EventChanged : juce::Message
        {
        };

        // destination itself when absolute ("/" or "~"), else relative to the project file's folder,
        // or to the user's home for a project never saved.
        juce::File getDestinationFolder() const;
        void setDestinationFolder (const juce::File& folder);

        juce::String destination { "./" };
        juce::String filename { "untitled" };
        int32_t numChannels = 1;
        int32_t aspirationFormat = noAspiration;
        int32_t bitDepth = 16;
        int32_t sampleRate = 44100;
        bool exportMixDown = true;
        bool exportPitch = false;
    };

    struct EventAddRemoveTrack : juce::Message
    {
        EventAddRemoveTrack (int32_t i, int32_t order, bool removal, const void* t) : index (i), displayOrder (order), isRemoval (removal), track (t) {}
        int32_t index, displayOrder;
        bool isRemoval;
        const void* track; // identity only; alive while the event is heard
    };

    struct EventAddRemoveNoteGroup : juce::Message
    {
        EventAddRemoveNoteGroup (int32_t i, bool removal, const void* g) : index (i), isRemoval (removal), group (g) {}
        int32_t index;
        bool isRemoval;
        const void* group; // identity only; alive while the event is heard
    };

    struct EventNoteGroupIndexChange : juce::Message
    {
        EventNoteGroupIndexChange (int32_t f, int32_t t) : from (f), to (t) {}
        int32_t from, to;
    };

    struct EventDisplayOrderUpdate : juce::Message
    {
    };

    class ActionAddRemoveTrack;
    class ActionAddRemoveNoteGroup;
    class ActionMoveNoteGroup;
    class ActionChangeDisplayOrder;

    // The default project: one track, 120 quarters per minute and 4/4 from the start.
    Project();
    // A deep copy with its own id; nothing is posted or recorded.
    Project (const Project& other);
    Project& operator= (const Project&) = delete;
    ~Project() override;

    // For readers of files: no tracks, no marks, instant mode off.
    static std::unique_ptr<Project> createEmpty();

    // Whatever keeps work on another thread reading the project (a converter's queue of jobs)
    // hears, as the project's destruction begins and before any of its objects go, that it ends:
    // it stops or waits for that work there, whoever ends the project and in whatever order its
    // owners go. A copy of the project has none of the original's.
    struct EndListener
    {
        virtual ~EndListener() = default;
        virtual void projectEnding (Project& project) = 0;
    };
    void addEndListener (EndListener* listener) { endListeners.add (listener); }
    void removeEndListener (EndListener* listener) { endListeners.remove (listener); }

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    TimeAxis& getTimeAxis() noexcept { return timeAxis; }
    const TimeAxis& getTimeAxis() const noexcept { return timeAxis; }
    RenderConfiguration& getRenderConfig() noexcept { return renderConfig; }
    const RenderConfiguration& getRenderConfig() const noexcept { return renderConfig; }

    //==============================================================================
    int getNumTracks() const noexcept { return (int) tracks.size(); }
    Track* getTrack (int index) const;
    int addTrack (std::unique_ptr<Track> track, int index, bool undoable); // index < 0 appends
    void removeTrack (int index, bool undoable);
    // For readers of files: appends without event, undo or display-order placement.
    void appendTrack (std::unique_ptr<Track> track);

    std::vector<Track*> getTracksInDisplayOrder() const;
    void setTrackDisplayOrder (int index, int32_t displayOrder, bool undoable);
    std::vector<int32_t> getDisplayOrders() const;
    void setDisplayOrders (const std::vector<int32_t>& orders);
    void normalizeDisplayOrders();
    Track* findTrackByDisplayOrder (int32_t displayOrder) const;

    juce::String makeUniqueTrackName() const;
    juce::Colour pickTrackColour() const;
    int countVocalTracks() const;
    int64_t getDuration() const;
    bool hasPitchDeviationPoints() const;

    //==============================================================================
    int getNumNoteGroups() const noexcept { return (int) library.size(); }
    NoteGroup* getNoteGroup (int index) const;
    int addNoteGroup (std::unique_ptr<NoteGroup> group, int index, bool undoable); // index < 0 appends
    // Removes the group together with every reference that places it.
    void removeNoteGroup (int index, bool undoable);
    void moveNoteGroup (int from, int to, bool undoable);
    NoteGroup* findNoteGroupByUUID (const juce::String& uuid) const;
    // For readers of files: appends without event or undo.
    void appendNoteGroup (std::unique_ptr<NoteGroup> group);

    bool instantModeEnabled = true;
    juce::String filePath; // full path of the project file; empty until saved

private:
    struct EmptyTag
    {
    };
    explicit Project (EmptyTag);

    void placeInDisplayOrder (Track& track);

    TimeAxis timeAxis;
    std::vector<std::unique_ptr<NoteGroup>> library;
    std::vector<std::unique_ptr<Track>> tracks;
    RenderConfiguration renderConfig;
    juce::ListenerList<EndListener> endListeners;
};
