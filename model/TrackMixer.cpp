/*
 * Edits a track's five mixing values inside a bracket, then tells listeners which groups differ
 * and, on request, files an undo action. beginEdit stores the snapshot that postChanges compares
 * against; without one, interim events and finishing do nothing. Undo and redo run through the
 * same bracket with recording off, so they post the final events without filing a new action.
 */
#include "model/TrackMixer.h"

class TrackMixer::ActionEditingFinalize final : public NestedObject::ActionBase
{
public:
    ActionEditingFinalize (const TrackMixer& mixer, const Settings& a, const Settings& b) : ActionBase (mixer), after (a), before (b) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const Settings& values) const
    {
        auto* mixer = resolveTarget<TrackMixer>();
        if (mixer == nullptr)
            return false;
        mixer->beginEdit();
        mixer->setSettings (values);
        mixer->finishEdit (false);
        return true;
    }

    Settings after, before;
};

TrackMixer::~TrackMixer() = default;

TrackMixer& TrackMixer::assignValues (const TrackMixer& other)
{
    setSettings (other.getSettings());
    return *this;
}

// Posts nothing itself, so a change is announced only when an edit bracket surrounds it.
void TrackMixer::setSettings (const Settings& s) noexcept
{
    gainDecibel = s.gainDecibel;
    pan = s.pan;
    mute = s.mute;
    solo = s.solo;
    display = s.display;
}

// A second call during an edit replaces the snapshot, and differences then count from that later
// state.
void TrackMixer::beginEdit()
{
    snapshot = std::make_unique<Settings> (getSettings());
}

void TrackMixer::postChanges (bool final)
{
    if (snapshot == nullptr)
        return;

    // A NaN always counts as changed.
    if (! (gainDecibel == snapshot->gainDecibel) || ! (pan == snapshot->pan))
        sendEvent (std::make_unique<EventGainPanChange> (final));
    if (mute != snapshot->mute || solo != snapshot->solo)
        sendEvent (std::make_unique<EventMuteSoloChange>());
    if (display != snapshot->display)
        sendEvent (std::make_unique<EventDisplayStatusChange>());
}

void TrackMixer::sendInterimEvents()
{
    postChanges (false);
}

void TrackMixer::finishEdit (bool undoable)
{
    if (snapshot == nullptr)
        return;

    postChanges (true);
    // The action keeps its own copies of both settings, so it does not depend on the snapshot
    // released below.
    if (undoable)
        submitAction (std::make_unique<ActionEditingFinalize> (*this, getSettings(), *snapshot));
    snapshot.reset();
}
