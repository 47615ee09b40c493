/*
 * Turns notes into the records a pitch network reads and writes the network's results back into
 * note attributes. A run begins with configure, which hands the request to the model and keeps the
 * options and language that later conversions take through a NoteContext. convertNoteWithLyrics
 * fills a copy of the note from the lyrics table and passes it to convertNote, which does the
 * actual translation. Generation then surrounds the records with silence pads, samples the vibrato
 * envelope where there is one, and finishes with applyNoteOutputs.
 */
#include "editing/AutoPitchGenerator.h"

#include "editing/PitchModel.h"
#include "editing/PitchVoiceCatalogue.h"
#include "engine/pitchapi/f0model_factory.h"
#include "formats/Utf8Text.h"
#include "engine/synth/types/frame_period.h"

#include <cmath>

namespace
{
// With the default budget of 1000 ms this allows up to 100 further reads for one pending note.
constexpr int lyricsWaitStepMs = 10;

// Maps the tools' feature numbers to the network's capability numbers.
constexpr int32_t networkCapabilities[] = { 0, 2, 3, 5 };

std::string utf8 (const juce::String& text) { return text.toStdString(); }

// The copy of one lyrics entry a conversion needs, read under the table's read lock.
struct LyricsEntry
{
    // Stays false when the table has no matching group or note; the caller then keeps the note's
    // own phonemes.
    bool found = false;
    bool pending = false;
    juce::String phonemes, accent;
};

// Takes the lock for one copy only and releases it on return, so a caller that sleeps between
// reads does not block the writer.
LyricsEntry readLyricsEntry (const LyricsProcessor::ResultTable& table, const ReferenceSnapshot& reference, int noteIndex,
                             juce::String* language)
{
    const LyricsProcessor::ResultTable::ScopedRead read (table.getLock());
    const auto* group = table.getGroup (reference.trackIndex, reference.referenceIndex);
    // The indices alone could by now name a different reference, so the stored one has to match as
    // well.
    if (group == nullptr || group->reference != reference.reference)
        return {};
    // Set before the index check, so the group's language reaches the caller even when the note
    // has no entry.
    if (language != nullptr)
        *language = group->language;
    if (noteIndex < 0 || noteIndex >= (int) group->notes.size())
        return {};
    const auto& entry = group->notes[(size_t) noteIndex];
    return { true, entry.pending, entry.phonemes, entry.accent };
}
} // namespace

AutoPitchGenerator::AutoPitchGenerator (std::unique_ptr<qlx::api::f0model> m, Services s, const juce::StringArray& rap)
    : services (s), model (std::move (m)), rapLanguages (rap)
{
}

std::shared_ptr<AutoPitchGenerator> AutoPitchGenerator::create (std::unique_ptr<qlx::api::f0model> model, Services services,
                                                                const juce::StringArray& rapLanguages)
{
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<AutoPitchGenerator> (new AutoPitchGenerator (std::move (model), services, rapLanguages));
}

std::shared_ptr<AutoPitchGenerator> AutoPitchGenerator::createFromFile (const juce::File& file, Services services)
{
    juce::MemoryBlock image;
    // The factory takes a 32-bit size, so a larger image is refused before the cast could cut it
    // short.
    if (! file.loadFileAsData (image) || image.getSize() == 0 || image.getSize() > (size_t) std::numeric_limits<int32_t>::max())
        return nullptr;
    auto model = qlx::api::create_f0model_from_memory (image.getData(), (int32_t) image.getSize());
    if (model == nullptr)
        return nullptr;
    // The empty list of rap languages means convertNote marks no note as rap for a generator made
    // this way.
    return create (std::move (model), services, {});
}

juce::Array<AutoPitchStyleField> AutoPitchGenerator::getStyles() const
{
    juce::Array<AutoPitchStyleField> fields;
    for (const auto& name : model->get_style_names())
    {
        const auto range = model->get_style (name);
        // A range whose upper end is not above its lower one collapses to the lower value, so
        // maximum is not below minimum.
        fields.add ({ Utf8Text::decodeLeniently (name), range.lower, range.upper > range.lower ? range.upper : range.lower });
    }
    return fields;
}

// The bounds check guards the table lookup; feature 3, for instance, asks the model for capability
// 5.
bool AutoPitchGenerator::isSupported (int feature) const
{
    if (feature < 0 || feature >= (int) std::size (networkCapabilities))
        return false;
    return model->is_supported (networkCapabilities[feature]);
}

// Must run before notes are converted, because makeContext hands out the options and language
// stored here.
void AutoPitchGenerator::configure (const ReferenceSnapshot& reference, const AutoPitchOptions& runOptions)
{
    options = runOptions;

    qlx::api::f0_request request;
    auto v = (float) options.expressiveness;
    // Maps the option so that 1 lands on 0.5: 0.5 gives 0.25 and 1.5 gives 1.0. The two branches
    // meet at 1, so there is no jump.
    v = v < 1.0f ? v * 0.5f : v - 0.5f;
    request.expressiveness = v;
    request.sampling_steps = 100;
    request.correction_strength = options.enableCorrection ? 1.0f : 0.0f;
    // The request's two further correction fields carry the run's spread and excess.
    if (v < 0.5f)
    {
        request.correction_min_duration = 0.15f;
        request.correction_tolerance = 0.0f;
    }
    else
    {
        // Continues from the values of the lower branch: v = 0.5 gives 0.15 and 0, v = 1 gives 0.4
        // and 1.
        request.correction_min_duration = (float) (0.5 * ((double) v - 0.5) + 0.15);
        request.correction_tolerance = (float) (((double) v - 0.5) * 2.0);
    }
    request.seed = options.randomSeed;
    // A reference value of 1 or 0 decides; anything else falls back to the run's option.
    request.improvise_attack_release = reference.improviseAttackRelease == 1   ? true
                                       : reference.improviseAttackRelease == 0 ? false
                                                                               : options.improviseAttackRelease;

    auto lang = reference.database.getEffectiveLanguage();
    auto phoneset = reference.database.getEffectivePhoneset();
    if (services.voices != nullptr)
        if (const auto voice = services.voices->findModel (reference.database.name, reference.database.version))
        {
            voice->resolveLanguage (lang, phoneset);
            // When the voice is found, its own ability replaces whatever the caller's options
            // said.
            options.phonemeLanguages = voice->supportsPhonemeLanguages();
        }
    request.language = utf8 (lang);
    request.phoneset = utf8 (phoneset);
    language = lang;

    model->evaluate_note (request);
    for (const auto& style : options.styleValues)
        model->set_style (utf8 (style.name.toString()), (float) (double) style.value);
}

// Depends only on its arguments, so partition runs and instant mode share it. The record is reset
// first, so a reused one carries nothing over.
void AutoPitchGenerator::convertNote (qlx::api::f0_note& out, const Note& note, const TimeAxis& timeAxis, int64_t blickOffset,
                                      const NoteContext& context)
{
    out = qlx::api::f0_note {};
    const auto onset = note.getOnset() + blickOffset;
    // Both ends go through the time axis, because a tempo change inside the note alters its length
    // in seconds.
    const auto start = timeAxis.getSecondsFromBlick (onset);
    const auto end = timeAxis.getSecondsFromBlick (onset + note.getDuration());
    out.duration = end - start;
    out.pitch = note.pitch;

    // A dash lyric continues the note before it, so it gets no text or phoneme units of its own.
    if (Note::isDashLyric (note.lyrics))
        out.kind = qlx::extension;
    else
    {
        out.kind = qlx::phoneme_text;
        out.lyric = utf8 (note.phonemes);
        out.sung = true;
        out.voiced = note.phonemes.isNotEmpty() && note.phonemes != "cl";
        juce::StringArray tokens;
        if (note.phonemes.isNotEmpty())
            tokens.addTokens (note.phonemes, " \n\r\t", {});
        out.phoneme_count = tokens.size();
        for (int i = 0; i < tokens.size(); ++i)
        {
            qlx::note_item item;
            // Matched by position: token i takes the note's duration scale i.
            item.duration_scale = note.attributes.getDur (i);
            if (context.options.phonemeLanguages)
            {
                item.language = utf8 (note.attributes.languageOverride);
                item.phoneset = utf8 (note.attributes.phonesetOverride);
            }
            out.phoneme_units.push_back (std::move (item));
        }
    }

    static const RetakeList::Take defaultTake;
    const auto* take = note.pitchTakes.getActiveTake();
    // Lets a note without an active take go through the same strength and seed steps with default
    // values.
    if (take == nullptr)
        take = &defaultTake;
    // Same mapping as in configure, then scaled by the run: a take at 1 with expressiveness 1
    // gives a strength of 0.5.
    const auto expr = take->expr < 1.0f ? take->expr * 0.5f : take->expr - 0.5f;
    out.note_strength = (double) expr * context.options.expressiveness;
    out.has_note_strength = true;

    // A take without a positive seed uses its id. For a nonzero id the run's seed is mixed in, so
    // a new run seed varies the result: id 3 with run seed 5 gives 6. For id 0 the run's seed
    // stays out, and a seed of 0 counts as none.
    const auto seed = take->seed > 0 ? take->seed : take->id;
    if (take->id != 0)
    {
        out.note_seed = seed ^ context.options.randomSeed;
        out.has_note_seed = true;
    }
    else
    {
        out.note_seed = seed;
        out.has_note_seed = seed != 0;
    }

    out.is_rap = note.musicalType == Note::rap;
    if (out.is_rap)
    {
        // A note counts as rap only if its language is on the rap list; its own override goes
        // before the context's language.
        const auto noteLanguage = note.attributes.languageOverride.isNotEmpty() ? note.attributes.languageOverride : context.language;
        out.is_rap = context.rapLanguages.contains (noteLanguage);
    }
    if (out.is_rap)
    {
        out.rap_accent = utf8 (note.accent);
        if (NoteAttributes::isSet (note.attributes.rIntonation))
            out.rap_intonation = note.attributes.rIntonation;
        if (NoteAttributes::isSet (note.attributes.rTone))
            out.rap_tone = note.attributes.rTone;
    }

    const auto* tempo = timeAxis.getTempoMarkAt (onset);
    const auto bpm = tempo != nullptr ? tempo->bpm : 120.0;
    const auto parameters = PitchModel::NoteParameters::fromNote (note, bpm);
    // Blicks become quarters, then seconds at the tempo of the note's onset: half a quarter at 120
    // bpm is 0.25 seconds.
    out.time_left = (double) ((float) parameters.tF0Left * 60.0f / (float) Blicks::perQuarter) / bpm;
    out.time_right = (double) ((float) parameters.tF0Right * 60.0f / (float) Blicks::perQuarter) / bpm;
}

void AutoPitchGenerator::convertNoteWithLyrics (qlx::api::f0_note& out, const Note& note, int noteIndex,
                                                const ReferenceSnapshot& reference) const
{
    // The pitch offset and lyrics results go into a copy, so the plan's note stays as it was.
    Note copy (note);
    copy.pitch += reference.pitchOffset;
    auto contextLanguage = language;

    if (services.lyrics != nullptr)
    {
        auto entry = readLyricsEntry (*services.lyrics, reference, noteIndex, &contextLanguage);
        // The lyrics processor stores results on the message thread: waiting there would only
        // stall it, so the message thread takes the entry as it stands.
        if (! Note::isDashLyric (note.lyrics) && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            for (int budget = services.pendingLyricsBudgetMs; entry.found && entry.pending && budget > 0; budget -= lyricsWaitStepMs)
            {
                juce::Thread::sleep (lyricsWaitStepMs);
                // The language from the first read is kept. If the budget runs out, the last entry
                // read is used even though it is still pending.
                entry = readLyricsEntry (*services.lyrics, reference, noteIndex, nullptr);
            }
        if (entry.found && ! Note::isDashLyric (note.lyrics))
        {
            copy.phonemes = entry.phonemes;
            copy.accent = entry.accent;
        }
    }

    convertNote (out, copy, reference.timeAxis, reference.blickOffset, makeContext (contextLanguage));
}

std::vector<float> AutoPitchGenerator::sampleVibratoEnvelope (const ReferenceSnapshot& reference, double t0, double t1, double period)
{
    // Counted rather than accumulated, so that no period, however fine, can stall the sampling time.
    std::vector<float> samples;
    if (! qlx::is_usable_frame_period (period))
        return samples;
    // The end is exclusive: from 0 to 1 with a period of 0.25 there are four samples, the last at
    // 0.75.
    for (int64_t k = 0; t0 + (double) k * period < t1; ++k)
        samples.push_back (reference.vibratoAt (reference.timeAxis.getBlickFromSeconds (t0 + (double) k * period)));
    return samples;
}

qlx::api::f0_note AutoPitchGenerator::makeSilencePad (int32_t pitch)
{
    qlx::api::f0_note pad;
    pad.kind = qlx::silence;
    pad.duration = 0.5;
    pad.lyric = "sil";
    pad.pitch = pitch;
    return pad;
}

// Sends no edit event and opens no edit; for a note in the document the caller has to do both, as
// writeNoteOutputs does.
void AutoPitchGenerator::applyNoteOutputs (Note& note, const qlx::api::f0_note& record)
{
    auto& a = note.attributes;
    a.tF0Offset = -(float) record.transition_offset;
    a.tF0Left = (float) record.time_left;
    a.tF0Right = (float) record.time_right;
    a.dF0Left = (float) record.depth_left;
    a.dF0Right = (float) record.depth_right;
    // Only a depth of exactly zero is carried over, switching vibrato off; otherwise the note
    // keeps its own value.
    if (record.vibrato_depth == 0.0)
        a.dF0Vbr = 0.0f;
    if (record.is_rap)
    {
        // Goes to the system attributes, leaving the rap values set on the note itself untouched.
        note.systemAttributes.rIntonation = (float) record.rap_intonation;
        note.systemAttributes.rTone = (float) record.rap_tone;
    }
}
