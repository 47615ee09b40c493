// The input half of the engine adapters: note inputs become engine notes one input late (so a
// note's timing offset can still move the boundary with the input before it) and parameter
// samples become engine control points in the engines' units.
#include "render/runtimes/QLR2SynthesisEngineBase.h"

#include <cmath>

namespace
{
std::string toUtf8 (const juce::String& text) { return text.toStdString(); }

// A note that starts late (offset > 0) or early (offset < 0) moves the boundary with the input
// before it; both sides keep at least 10 ms.
void shiftBoundary (LRS::NoteInput& pending, LRS::NoteInput& next)
{
    // A rest has no note and so no offset to apply; the boundary before it stays put.
    if (next.note == nullptr)
        return;
    const auto offset = (double) next.note->getMergedAttributes().tNoteOffset;
    if (offset > 0.0)
    {
        // Offset 0.05 on a 0.03 s note is cut to 0.02, which leaves the note 0.01 s and lengthens
        // the input before it by 0.02. The outer max stops a note already shorter than 0.01 s from
        // giving a negative shift.
        const auto s = std::max (std::min (offset, next.duration - 0.01), 0.0);
        pending.duration += s;
        next.duration -= s;
    }
    else if (offset < 0.0)
    {
        // Offset -0.05 after a 0.04 s input moves the boundary by 0.03. What one side loses the
        // other gains, so later notes keep their times.
        const auto s = std::min (-offset, pending.duration - 0.01);
        if (s > 0.0)
        {
            pending.duration -= s;
            next.duration += s;
        }
    }
}

qlx::note closingRest (int32_t pitch)
{
    qlx::note rest;
    rest.duration = 1.0;
    rest.pitch = pitch;
    rest.kind = qlx::silence;
    return rest;
}
} // namespace

double QLR2SynthesisEngineBase::mapStrength (double s)
{
    // Two slopes meet at 1, which maps to itself. A strength of 0.5 gives 0.6875; 2 gives 1.375
    // and is cut to 1.3; anything below 0.2 ends at 0.5.
    const auto mapped = s < 1.0 ? 0.625 * s + 0.375 : s > 1.0 ? 0.375 * s + 0.625 : s;
    return juce::jlimit (0.5, 1.3, mapped);
}

qlx::control_point QLR2SynthesisEngineBase::toControlPoint (double engineTime, const LRS::ControlPointInput& p)
{
    qlx::control_point point;
    point.time = engineTime;
    const auto tensionScale = p.tension > 0.0f ? 0.5 : 0.8;
    // Tension and positive breathiness weaken the voiced part, while breathiness raises the breath
    // part. With loudness 0 and both at 0.5, the voiced level is -3 - 2.75 = -5.75 dB and the
    // breath level 3.75 dB.
    const auto voicedDecibels = (float) (p.loudness - 6.0 * p.tension - (p.breathiness > 0.0f ? 5.5 * p.breathiness : 0.0));
    const auto breathDecibels = (float) (7.5 * p.breathiness + p.loudness);
    // The shift is in cents and becomes a frequency factor. The limits stop it at about 600 cents
    // either way, so 1200 gives 1.4142 and not 2.
    const auto toneShift = juce::jlimit (0.7071f, 1.4142f, std::pow (2.0f, p.toneShift / 1200.0f));
    point.params = { (double) p.f0,
                     -juce::jlimit (-1.0, 1.0, p.loudness / 12.0 * 0.1 + p.tension * tensionScale),
                     std::pow (10.0, voicedDecibels / 20.0) * (p.voicing > 0.0f ? p.voicing : 0.0),
                     std::pow (10.0, breathDecibels / 20.0),
                     std::exp (-0.5 * p.gender),
                     (double) toneShift };
    for (const auto& [name, weight] : p.namedValues)
        point.named[name] = weight / 100.0;
    return point;
}

void QLR2SynthesisEngineBase::addNote (const LRS::NoteInput& input)
{
    if (! active)
        return;
    // The boundary shift changes both durations, so it works on a copy and leaves the caller's
    // input alone.
    auto copy = std::make_unique<LRS::NoteInput> (input);
    if (pendingNote != nullptr)
        shiftBoundary (*pendingNote, *copy);
    auto previous = std::exchange (pendingNote, std::move (copy));
    // The held note can go out now, because the input after it was the last thing able to move its
    // end.
    if (previous != nullptr)
        emitNote (*previous);
}

void QLR2SynthesisEngineBase::endInput()
{
    const auto last = std::move (pendingNote);
    // No input follows to move this note's end, so it goes out as it stands, ahead of the closing
    // rests.
    if (last != nullptr && active)
        emitNote (*last);
    inputEnded = true;
    if (engine == nullptr)
        return;
    engine->add_note (closingRest (lastPitch));
    engine->add_trailing_rest();
}

void QLR2SynthesisEngineBase::emitNote (const LRS::NoteInput& input)
{
    qlx::note out;
    out.duration = input.duration;
    out.text = toUtf8 (input.phonemes);
    if (input.note == nullptr)
    {
        out.kind = qlx::silence;
        // A rest carries the pitch of the last sung note, or the starting pitch before any note.
        out.pitch = lastPitch;
        afterRest = true;
        engine->add_note (out);
        return;
    }

    const auto& note = *input.note;
    const auto attributes = note.getMergedAttributes();
    auto phonemes = input.phonemes;
    out.kind = qlx::phoneme_text;
    out.onset_inside = input.onsetInside;
    if (Note::isDashLyric (note.lyrics))
    {
        // A continuation right after a note holds that note's syllable; after a rest there is
        // nothing to hold, and it sings on its own.
        if (afterRest)
            phonemes = phonemesAfterRest (input);
        else
            out.kind = qlx::extension;
    }
    out.text = toUtf8 (phonemes);
    afterRest = false;
    // Takes the input's own phonemes and not the substitute found for a continuation, so several
    // continuations after rests still go back to the same full syllable.
    if (input.phonemes.isNotEmpty())
        lastSungPhonemes = input.phonemes;
    out.pitch = note.pitch;
    if (const auto* take = note.timbreTakes.getActiveTake())
    {
        out.expressiveness = take->expr;
        // A take without a seed of at least 1 falls back to its id.
        out.seed = take->seed >= 1 ? take->seed : take->id;
    }
    // A group this voice does not offer is left out, and the note keeps the engine's default.
    if (getExpressionGroups().contains (attributes.exprGroup))
        out.expression_group = toUtf8 (attributes.exprGroup);
    lastPitch = out.pitch;
    // NaN stands for no value set, so the default jitter stays.
    if (! std::isnan (attributes.dF0Jitter))
        out.jitter = attributes.dF0Jitter;

    if (phonemes.isNotEmpty())
    {
        // Every blank separates, so two blanks in a row make an empty phoneme with its own item.
        const auto tokens = juce::StringArray::fromTokens (phonemes, " ", "");
        // The attributes are looked up by token position, empty tokens included: in a text of a,
        // two blanks and b, the b takes the values at index 2.
        for (int i = 0; i < tokens.size(); ++i)
        {
            qlx::note_item item;
            item.duration_scale = attributes.getDur (i);
            item.alt = attributes.getAlt (i);
            item.strength = mapStrength (attributes.getStrength (i));
            if (perPhonemeLanguage)
            {
                item.language = toUtf8 (attributes.languageOverride);
                item.phoneset = toUtf8 (attributes.phonesetOverride);
            }
            out.items.push_back (std::move (item));
        }
    }
    engine->add_note (out);
}

juce::StringArray QLR2SynthesisEngineBase::findUnknownPhonemes (const juce::String& phonemes)
{
    juce::StringArray unknown;
    if (! active)
        return unknown;
    for (const auto& token : juce::StringArray::fromTokens (phonemes, " ", ""))
        if (token.isNotEmpty() && ! engine->sings_phoneme (token.toStdString()))
            unknown.addIfNotAlreadyThere (token);
    return unknown;
}

bool QLR2SynthesisEngineBase::singsPhonemes (const juce::String& phonemes)
{
    // An inactive engine cannot judge phonemes, so it raises no objection.
    if (! active)
        return true;
    const auto* dictionary = engine->score_dictionary();
    for (const auto& token : juce::StringArray::fromTokens (phonemes, " ", ""))
    {
        const auto name = token.toStdString();
        if (token.isEmpty() || ! engine->sings_phoneme (name))
            continue;
        // One fitting phoneme is enough. Where a vowel is needed, a known consonant does not
        // count, silence does, and without a dictionary nothing qualifies.
        if (! needsAVowel() || (dictionary != nullptr && (dictionary->is_vowel (name) || dictionary->is_silence (name))))
            return true;
    }
    return false;
}

// Own phonemes win. Otherwise the search runs backwards through the last sung syllable: "k a n"
// gives "a", a syllable without a vowel gives its last token, and nothing sung so far gives an
// empty text.
juce::String QLR2SynthesisEngineBase::phonemesAfterRest (const LRS::NoteInput& input)
{
    if (input.phonemes.isNotEmpty())
        return input.phonemes;
    const auto tokens = juce::StringArray::fromTokens (lastSungPhonemes, " ", "");
    const auto* dictionary = engine->score_dictionary();
    for (int i = tokens.size(); --i >= 0;)
        if (dictionary != nullptr && dictionary->is_vowel (tokens[i].toStdString()))
            return tokens[i];
    return tokens.isEmpty() ? juce::String() : tokens[tokens.size() - 1];
}

void QLR2SynthesisEngineBase::addControlPoint (double time, const LRS::ControlPointInput& point)
{
    if (! active)
        return;
    // The engine's clock starts with the leading rest, so its point is moved by that much. The
    // copy kept for pitch reports stays in score time, which is what outputPosition counts.
    engine->add_control_point (toControlPoint (leadingRest + time, point));
    if (followsInputPitch())
        inputPitch.emplace (time, point.f0);
}
