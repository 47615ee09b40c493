/*
 * Splits notes into short ornamental parts chosen by a neural network loaded from a file or
 * memory. generateOverRange turns a phrase of the plan into network input and stores the predicted
 * bends as a ModificationAction, leaving the group untouched. applyResults later checks note
 * limits for all actions together and then hands each to applyModification, which does the
 * splitting and selects the new parts. A processor leaves the factory functions only with a
 * network in place, so the other methods use it without a check.
 */
#include "editing/AutoOrnamentationProcessor.h"
#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/notebend/notebend_model.h"
#include "engine/models/families/registry/family_tags.h"
#include "model/CompoundChange.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"

#include <map>

struct AutoOrnamentationProcessor::Impl
{
    // Member order matters: the pool holds a pointer to the backend, and reverse destruction
    // removes root first, then the pool, then the backend.
    hnni::backend_fallback backend;
    hnni::parameter_pool pool { &backend };
    std::unique_ptr<hnni::component> root; // owns the network
    qlslab::centralized_notebend_gru* network = nullptr;
};

AutoOrnamentationProcessor::AutoOrnamentationProcessor() : impl (std::make_unique<Impl>()) {}
AutoOrnamentationProcessor::~AutoOrnamentationProcessor() = default;

std::shared_ptr<AutoOrnamentationProcessor> AutoOrnamentationProcessor::createFromFile (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return createFromMemory (data.getData(), data.getSize());
}

std::shared_ptr<AutoOrnamentationProcessor> AutoOrnamentationProcessor::createFromMemory (const void* data, size_t size)
{
    // The loader takes its size as an int, so larger data is refused before the cast could wrap.
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};
    std::shared_ptr<AutoOrnamentationProcessor> processor (new AutoOrnamentationProcessor());
    auto& impl = *processor->impl;
    hnni::loader loader (impl.pool);
    // Handlers are attached before load, which needs them to build the component.
    qlslab::loader::attach_handlers (loader);
    impl.root = loader.load (static_cast<const unsigned char*> (data), (int) size);
    // The cast gives null both when nothing was loaded and when the data holds another kind of
    // component, so one check covers both.
    impl.network = dynamic_cast<qlslab::centralized_notebend_gru*> (impl.root.get());
    if (impl.network == nullptr)
        return {};
    return processor;
}

void AutoOrnamentationProcessor::setOptions (double leftTendency, double rightTendency)
{
    // Squaring makes small tendencies finer, 0.5 becoming 0.25, and drops the sign.
    impl->network->m_start_bias = (float) (leftTendency * leftTendency);
    impl->network->m_end_bias = (float) (rightTendency * rightTendency);
}

std::unique_ptr<PartitioningSelectionProcessor::PartitionResult> AutoOrnamentationProcessor::generateOverRange (const Plan& plan,
                                                                                                             juce::Range<int> range)
{
    auto result = std::make_unique<ModificationAction>();
    const auto& reference = plan.reference;
    result->group = reference.group;
    if (result->group == nullptr || range.isEmpty())
        return result;
    const auto& axis = reference.timeAxis;

    // Sentinel records around the phrase stand for the silence before and after it.
    std::vector<qlslab::note> input { qlslab::note (60, 0, 0.5f) };
    // range counts positions in plan.notes, not in the group; the group's own index is stored with
    // each planned note.
    for (auto i = range.getStart(); i < range.getEnd(); ++i)
    {
        const auto* note = plan.notes[(size_t) i].copy.get();
        const auto onset = reference.blickOffset + note->getOnset();
        // Taking the later of end and onset keeps the span from running backwards, so a note with
        // a negative duration counts as zero length.
        const auto [from, to] = axis.getSecondsSpan (onset, reference.blickOffset + std::max (note->getEnd(), note->getOnset()));
        // The network sees 1 for a dash lyric, 0 for "br", the same kind as the sentinels, and 2
        // for anything else.
        const auto kind = Note::isDashLyric (note->lyrics) ? 1 : (note->lyrics == "br" ? 0 : 2);
        input.emplace_back (note->pitch, kind, (float) (to - from));
    }
    input.emplace_back (60, 0, 0.5f);

    const auto bends = impl->network->predict (input);
    // Skips the first and last results, which belong to the sentinels: three notes give five
    // records, and indices 1 to 3 become entries 0 to 2. Writing i + 1 < size also handles an
    // empty prediction without unsigned wrap.
    for (size_t i = 1; i + 1 < bends.size(); ++i)
        result->entries.push_back ({ bends[i].start_offset, bends[i].end_offset, bends[i].start_fraction, bends[i].end_fraction });
    result->firstIndex = plan.notes[(size_t) range.getStart()].index;
    return result;
}

void AutoOrnamentationProcessor::applyResults (const Plan& plan, Results& results)
{
    const CompoundChange edit;
    // A reference (and with it its group) removed while the run went on gets nothing.
    if (plan.selection == nullptr || plan.reference.resolve() == nullptr)
        return;
    auto& selection = *plan.selection;
    std::map<const NoteGroup*, int64_t> additions;
    for (auto& result : results)
        if (auto* action = dynamic_cast<ModificationAction*> (result.get()); action != nullptr && action->group != nullptr)
            for (const auto& entry : action->entries)
                additions[action->group] += (entry.leftOffset != 0 ? 1 : 0) + (entry.rightOffset != 0 ? 1 : 0);
    int64_t inAll = 0;
    for (const auto& [group, notes] : additions)
    {
        inAll += notes;
        auto crossed = ProjectBounds::findExcessOfNotesInto (*group, notes);
        // The group check uses that group's additions, while the project check uses the running
        // total; by the last group it covers them all.
        if (crossed.isEmpty())
            if (const auto* project = ProjectBounds::findProjectOf (*group))
                crossed = ProjectBounds::findExcessOfAddition (project, { .notes = inAll });
        if (crossed.isNotEmpty())
        {
            onBoundCrossed (crossed);
            return;
        }
    }

    int inserted = 0;
    for (auto& result : results)
        if (auto* action = dynamic_cast<ModificationAction*> (result.get()))
        {
            // Notes inserted by earlier results push later ones back: after three insertions, a
            // first index of 10 becomes 13. This relies on results arriving in ascending note
            // order.
            action->firstIndex += inserted;
            inserted += applyModification (*action, selection);
        }
}

// Splits each note into up to three parts and returns how many notes were added. A note of 1000 at
// pitch 60 with left offset -2, left share 0.25, right offset 1 and right share 0.5 becomes 250 at
// 58, 250 at 60 and 500 at 61.
int AutoOrnamentationProcessor::applyModification (const ModificationAction& action, NoteSelectable& selection)
{
    auto* group = action.group;
    if (group == nullptr)
        return 0;

    const auto insertAfter = [&] (const Note& before, int64_t duration, int32_t pitch) {
        auto part = std::make_unique<Note>();
        part->duration = duration;
        part->lyrics = "-";
        part->pitch = pitch;
        // The new part starts where the shortened note now ends, so the caller must cut the
        // duration before calling.
        part->onset = before.onset + before.duration;
        part->setInstantMode (before.isInstantMode());
        part->musicalType = before.musicalType;
        const auto index = group->addNote (std::move (part), -1, true);
        selection.selectNote (group->getNote (index));
        return index;
    };

    int inserted = 0;
    auto index = action.firstIndex;
    for (const auto& entry : action.entries)
    {
        // The modal dialog keeps the notes as they were; should they have changed anyway, the
        // result stops where the group's notes end.
        if (index < 0 || index >= group->getNumNotes())
            break;
        auto* note = group->getNote (index);
        auto whole = note->duration;
        // Pitch and length are saved before the left cut changes the note; both shares refer to
        // this original length, even after whole has shrunk.
        const auto pitch = note->pitch;
        const auto h = (float) whole;

        if (entry.leftOffset != 0)
        {
            group->beginNoteEdit (index);
            note->pitch += entry.leftOffset;
            note->duration = (int64_t) (h * entry.leftShare);
            note->sendRepositionEvent();
            group->finishNoteEdit (index, -1, true);
            // The remainder is taken by subtraction, so the truncated left part and the rest still
            // add up to the old duration.
            index = insertAfter (*note, whole - note->duration, pitch);
            // From here on the note is the inserted remainder, and a right cut applies to that
            // one.
            note = group->getNote (index);
            whole = note->duration;
            ++inserted;
        }

        if (entry.rightOffset != 0)
        {
            group->beginNoteEdit (index);
            note->duration = (int64_t) ((float) note->duration - h * entry.rightShare);
            note->sendRepositionEvent();
            group->finishNoteEdit (index, -1, true);
            // The extra 1 steps past the right part to the next original note, as the plain
            // increment below does when there is no right part.
            index = insertAfter (*note, whole - note->duration, pitch + entry.rightOffset) + 1;
            ++inserted;
        }
        else
        {
            ++index;
        }
    }
    return inserted;
}
