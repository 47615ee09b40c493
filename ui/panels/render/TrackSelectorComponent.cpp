/*
 * Draws the bounce list's rows and keeps their shares current. The model supplies the row
 * components, which the list box reuses for different tracks as it scrolls. On a progress update
 * the list refreshes the shared completion once, then the rows on screen copy their flags and
 * share from it and repaint if these differ. Painting works from those copies, while tick boxes
 * read and write the track or the render configuration directly.
 */
#include "ui/panels/render/TrackSelectorComponent.h"

#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectBouncer.h"
#include "render/scheduling/ProjectManager.h"

namespace
{
enum TrackRowColourIds
{
    rowTextColourId = 0x0FF34004,
    barColourId = 0x0FF14002,
    mixDownBarColourId = 0x0FF14003,
    tickColourId = 0x0FF31001
};

// Wide enough for "100%".
constexpr int textLeft = 28, textRightMargin = 12, percentWidth = 40;
} // namespace

TrackSelectorComponent::Model::Model (TrackSelectorComponent& l) : list (l) { list.setModel (this); }

void TrackSelectorComponent::Model::setProject (Project* newProject, LRS::ProjectManager* newManager)
{
    project = newProject;
    manager = newManager;
    // The completion must be current before updateContent, because rows bound there read it in
    // setTrack.
    completion.clear();
    completion.refresh (manager);
    list.updateContent();
    list.repaint();
}

// The extra row is Mix Down; without a project the list is empty, with no Mix Down row either.
int TrackSelectorComponent::Model::getNumRows() { return project != nullptr ? project->getNumTracks() + 1 : 0; }

void TrackSelectorComponent::Model::paintListBoxItem (int, juce::Graphics& g, int, int, bool) { g.fillAll (list.getRowBackgroundColour()); }

juce::Component* TrackSelectorComponent::Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (project == nullptr)
        return nullptr;
    const auto tracks = project->getTracksInDisplayOrder();
    // The row may equal the track count, since row 0 is Mix Down: with 3 tracks, row 3 shows
    // tracks[2].
    if (row < 0 || row > (int) tracks.size())
    {
        // The list box hands over ownership of the existing component, so it must be either
        // returned or deleted.
        delete existing;
        return nullptr;
    }
    auto* item = dynamic_cast<TrackRowItem*> (existing);
    if (item == nullptr)
    {
        delete existing;
        item = new TrackRowItem (*this);
    }
    // Done for reused rows as well, as they may have shown another track before.
    item->setTrack (row == 0 ? nullptr : tracks[(size_t) row - 1]);
    return item;
}

//==============================================================================
TrackSelectorComponent::TrackSelectorComponent() : juce::ListBox ({}, nullptr) { setRowHeight (rowHeight); }

TrackSelectorComponent::TrackRowItem* TrackSelectorComponent::getRow (int row) const
{
    return dynamic_cast<TrackRowItem*> (getComponentForRowNumber (row));
}

// Starts at the row at the top edge and goes two past the on-screen count to reach partly visible
// rows; getRow gives null for rows without a component, and those are skipped.
bool TrackSelectorComponent::updateProgress()
{
    auto* model = dynamic_cast<Model*> (getModel());
    if (model == nullptr || model->getManager() == nullptr)
        return false;
    // Must come before the row loop, as the rows compare themselves with the refreshed completion.
    const auto changed = model->getCompletion().refresh (model->getManager());
    const auto* bouncer = model->getManager()->findBouncer();
    const auto running = bouncer != nullptr && bouncer->isRunning();

    // Only the rows on screen exist; the others read the completion when they are made.
    for (int row = 0; row < getNumRowsOnScreen() + 2; ++row)
        if (auto* item = getRow (std::max (0, getRowContainingPosition (0, 0)) + row))
            if (item->updateProgress())
                item->repaint();
    // A bounce can go on writing while no flag changes, so running alone also counts.
    return changed || running;
}

//==============================================================================
TrackSelectorComponent::TrackRowItem::TrackRowItem (Model& m) : model (m)
{
    tickBox.setPaint ([this] (juce::Graphics& g, UnaliasingContext* context) { paintTickBox (g, context); });
    tickBox.onClick = [this] { toggle(); };
    addAndMakeVisible (tickBox);
}

void TrackSelectorComponent::TrackRowItem::setTrack (Track* newTrack)
{
    track = newTrack;
    // The result is ignored and the row always repainted, because the name and tick can differ
    // between tracks whose share is equal.
    updateProgress();
    repaint();
}

int TrackSelectorComponent::TrackRowItem::getTrackIndex() const
{
    auto* project = model.getProject();
    if (project == nullptr || track == nullptr)
        return -1;
    // The completion is indexed in project order while rows follow display order, so the row
    // number cannot serve as the index.
    for (int i = 0; i < project->getNumTracks(); ++i)
        if (project->getTrack (i) == track)
            return i;
    return -1;
}

bool TrackSelectorComponent::TrackRowItem::updateProgress()
{
    auto* manager = model.getManager();
    if (manager == nullptr)
        return false;
    const auto before = progress;
    auto& completion = model.getCompletion();

    if (track == nullptr)
    {
        const auto* bouncer = manager->findBouncer();
        // A pending bounce has written nothing to show, so the row keeps the project's rendered
        // share until writing begins; the value may then drop.
        const auto writing = bouncer != nullptr && bouncer->isRunning() && ! bouncer->isPending();
        progress = writing ? bouncer->getProgress() : completion.getProjectProgress();
        return progress != before;
    }

    // A track the render state does not know yet has nothing rendered.
    const auto index = getTrackIndex();
    const auto* trackFlags = completion.getTrackFlags (index);
    // The size is compared too, because 3 unset flags and 5 unset flags both pack into a single
    // zero word. Without track flags, only a row that still holds some counts as changed.
    const auto flagsChanged = trackFlags != nullptr ? (trackFlags->words != flags.words || trackFlags->size != flags.size) : flags.size != 0;
    if (flagsChanged)
        flags = trackFlags != nullptr ? *trackFlags : TrackCompletion::Flags {};
    progress = completion.getTrackProgress (index);
    return flagsChanged || progress != before;
}

bool TrackSelectorComponent::TrackRowItem::isTicked() const
{
    if (track != nullptr)
        return track->renderEnabled;
    auto* project = model.getProject();
    return project != nullptr && project->getRenderConfig().exportMixDown;
}

juce::String TrackSelectorComponent::TrackRowItem::getTitle() const { return track != nullptr ? track->name : juce::translate ("Mix Down"); }

void TrackSelectorComponent::TrackRowItem::toggle()
{
    if (track != nullptr)
    {
        track->setRenderEnabled (! track->renderEnabled);
        return;
    }
    if (auto* project = model.getProject())
    {
        auto& config = project->getRenderConfig();
        config.exportMixDown = ! config.exportMixDown;
        // The flag is a plain assignment, so the change has to be announced here, after the write,
        // for receivers to read the new value.
        config.sendEvent (std::make_unique<Project::RenderConfiguration::EventChanged>());
    }
}

void TrackSelectorComponent::TrackRowItem::paintTickBox (juce::Graphics& g, UnaliasingContext* context)
{
    // Stands in when the button passes no context.
    const UnaliasingContext own (tickBox);
    const auto& physical = context != nullptr ? *context : own;
    const auto snapped = physical.toPhysical (tickBox.getLocalBounds().toFloat());
    // Rounds the edges to whole physical pixels so that the frame stays sharp at fractional
    // scales.
    const auto outer = juce::Rectangle<float>::leftTopRightBottom (std::round (snapped.getX()), std::round (snapped.getY()),
                                                                   std::round (snapped.getRight()), std::round (snapped.getBottom()));

    g.saveState();
    // From here on coordinates are physical pixels, so a thickness of 2 means two device pixels at
    // any scale. The saved state confines the transform to this method.
    g.addTransform (physical.fromPhysicalTransform);
    const auto box = outer.reduced (1.0f);
    g.setColour (findColour (juce::ToggleButton::textColourId));
    g.drawRect (box, 2.0f);
    if (isTicked())
    {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 0.2f * box.getWidth(), box.getY() + 0.5f * box.getHeight());
        tick.lineTo (box.getX() + 0.4f * box.getWidth(), box.getY() + 0.8f * box.getHeight());
        tick.lineTo (box.getX() + 0.8f * box.getWidth(), box.getY() + 0.2f * box.getHeight());
        // One logical pixel wide, hence the factor: at a scale of 2 the stroke is 2 physical
        // pixels.
        g.strokePath (tick, juce::PathStrokeType (1.0f * (float) physical.pixelFactor));
    }
    else
    {
        g.setColour (findColour (tickColourId));
        // Overlaps the inner half of the first frame, leaving one pixel of that frame's colour
        // outside two pixels of this one.
        g.drawRect (outer.reduced (2.0f), 2.0f);
    }
    g.restoreState();
}

void TrackSelectorComponent::TrackRowItem::resized()
{
    const auto b = getLocalBounds();
    // In a 36 high row the box starts at 8, two above centre, to line up better with the text over
    // the bar.
    tickBox.setBounds (b.getX() + 6, b.getY() + (b.getHeight() - 16) / 2 - 2, 16, 16);
}

void TrackSelectorComponent::TrackRowItem::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const auto d = std::min (std::max (b.getHeight() - 2, 0), 24);
    // A width of 300 gives f = 260, split into 220 for the name and 40 for the percentage. At a
    // width of 60, f is 20 and the percentage takes all of it.
    const auto f = std::max (0, std::max (0, b.getWidth() - textLeft) - textRightMargin);
    const auto p = std::min (f, percentWidth);
    const UnaliasingContext context (*this);

    g.setFont (16.0f);
    g.setColour (findColour (rowTextColourId));
    // Grows the name area outward to whole physical pixels, then converts it back for drawing.
    const auto nameArea = context.fromPhysical (context.toPhysical (juce::Rectangle<float> ((float) (b.getX() + textLeft), (float) (b.getY() + 2), (float) (f - p), (float) d))
                                                    .getSmallestIntegerContainer());
    g.drawText (getTitle(), nameArea, juce::Justification::centredLeft, true);
    g.drawText (juce::String (juce::roundToInt (100.0 * progress)) + "%", juce::Rectangle<int> (b.getX() + textLeft + f - p, b.getY() + 2, p, d),
                juce::Justification::centredRight, false);

    // The bar: the bottom two physical pixels of the area under the text.
    const auto area = juce::Rectangle<float> ((float) (b.getX() + textLeft), (float) (b.getY() + 2 + d), (float) f,
                                              (float) std::max (0, b.getHeight() - 2 - d - 6));
    const auto physicalArea = context.toPhysical (area);
    const auto left = juce::roundToInt (physicalArea.getX()), right = juce::roundToInt (physicalArea.getRight());
    const auto bottom = juce::roundToInt (physicalArea.getBottom());
    const auto width = right - left;
    if (width <= 0)
        return;
    // Spans are given in whole physical pixels and converted only when drawn, so neighbouring
    // spans meet without a seam.
    const auto fillSpan = [&] (int from, int to) { g.fillRect (context.fromPhysical (juce::Rectangle<int> (from, bottom - 2, to - from, 2))); };

    g.setColour (findColour (barColourId));
    // The full-width background goes first; the progress is painted over it.
    fillSpan (left, right);
    if (track == nullptr)
    {
        g.setColour (findColour (mixDownBarColourId));
        fillSpan (left, left + std::max (0, (int) (width * progress)));
        return;
    }
    if (flags.size == 0)
        return;
    g.setColour (juce::Colour ((juce::uint32) track->dispColor));
    // Multiplies before dividing, in 64 bits so that the product cannot overflow an int. With
    // width 200 and 70 flags, the run [7, 35) fills pixels 20 to 100. With more flags than pixels,
    // a short run may round to no width.
    for (const auto& [start, end] : flags.getRuns())
        fillSpan (left + (int) ((int64_t) width * start / flags.size), left + (int) ((int64_t) width * end / flags.size));
}
