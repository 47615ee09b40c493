/*
 * Turns the editor's vertical view into two lists of key rectangles, which painting and hit
 * testing both read, so what is drawn is also what is hit. A new view or size rebuilds the lists
 * through updateLayout. Mouse handlers store the pointer position and repaint, and paint works out
 * the hovered key afresh. The key lit by MIDI and the last key played by mouse are kept apart.
 */
#include "ui/trackeditor/PianoRollKeyboard.h"

#include "ui/toolkit/UnaliasingContext.h"

namespace
{
bool isBlackKey (int key)
{
    // The second modulo keeps negative keys in 0 to 11: -2 % 12 is -2, which becomes 10, a black
    // key.
    switch (((key % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

// The white key index (C 0 ... B 6) of a pitch class.
int whiteIndex (int pitchClass)
{
    // Needs a pitch class from 0 to 11. Black keys have filler entries, as the layout asks for
    // white keys only.
    static constexpr int indices[] { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    return indices[pitchClass];
}

bool containsHalfOpen (const juce::Rectangle<float>& r, juce::Point<float> p)
{
    // An edge shared by two stacked keys belongs to the lower one alone, so no point hits both.
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}
} // namespace

PianoRollKeyboard::PianoRollKeyboard()
{
    setOpaque (true);
}

void PianoRollKeyboard::syncCoordinates (const CoordinateState* editorState)
{
    coordinateState.syncFrom (*editorState);
    // Centre and scale are kept here as well, so a later resize can lay out the keys without the
    // editor's state.
    valueCenter = editorState->getValueCenter();
    valueScale = editorState->getValuePxPerUnit();
    updateLayout();
    repaint();
}

void PianoRollKeyboard::updateLayout()
{
    whiteKeys.clear();
    blackKeys.clear();
    coordinateState.setHeight (getHeight());
    coordinateState.setValueScale (valueScale);
    coordinateState.setValueCenter (valueCenter);
    const auto width = (float) getWidth();
    const auto [lo, hi] = coordinateState.getValueViewRange();
    const auto y = [this] (double value) { return (float) coordinateState.valueToPixel (value); };

    for (auto b = (int) (lo - 1.0); b < hi + 1.0; ++b)
    {
        if (isBlackKey (b))
        {
            // A black key is one semitone high and centred on its number: key 61 spans 60.5 to
            // 61.5.
            const juce::Rectangle<float> r (0.0f, y (b + 0.5), width / 2.0f, (float) valueScale);
            if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
                blackKeys.push_back ({ r, b });
            continue;
        }
        const auto p = ((b % 12) + 12) % 12;
        const auto i = whiteIndex (p);
        // Seven equal white keys share the octave's twelve semitones, starting half a semitone
        // below its C. For key 64, p is 4, i is 2 and base is 59.5, so it spans about 62.93 to
        // 64.64.
        const auto base = b - p - 0.5;
        const auto top = y ((i + 1) * 12.0 / 7.0 + base), bottom = y (i * 12.0 / 7.0 + base);
        const auto r = juce::Rectangle<float>::leftTopRightBottom (0.0f, top, width, bottom);
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            whiteKeys.push_back ({ r, b });
    }
}

std::optional<int> PianoRollKeyboard::keyAt (juce::Point<int> point) const
{
    const auto p = point.toFloat();
    // White rectangles run the full width beneath the black ones, so searching them first would
    // hide the black keys.
    for (const auto* keys : { &blackKeys, &whiteKeys })
        for (const auto& key : *keys)
            if (containsHalfOpen (key.bounds, p))
                return key.number;
    return std::nullopt;
}

std::optional<int> PianoRollKeyboard::keyUnderPointer (juce::Point<int> point) const
{
    // Keys at the edge of the view can reach past the strip, and a drag reports points outside it;
    // neither may play a key.
    return getLocalBounds().contains (point) ? keyAt (point) : std::nullopt;
}

void PianoRollKeyboard::handleMidiMessage (const juce::MidiMessage& message)
{
    if (message.isNoteOn())
    {
        midiHighlight = true;
        highlightedKey = message.getNoteNumber();
    }
    else if (message.isNoteOff() && message.getNoteNumber() == highlightedKey)
    {
        // Only the latest note's release clears the light: after 60 on, 62 on, 60 off, key 62
        // stays lit.
        midiHighlight = false;
    }
    repaint();
}

void PianoRollKeyboard::mouseDown (const juce::MouseEvent& e)
{
    lastPointer = e.getPosition();
    midiHighlight = false;
    repaint();
    if (listener == nullptr)
        return;
    if (const auto key = keyUnderPointer (lastPointer))
    {
        // A press plays even the key played last; the stored number only holds back repeats during
        // a drag.
        pressedKey = *key;
        listener->pianoKeyPressed (*key);
    }
}

void PianoRollKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    lastPointer = e.getPosition();
    repaint();
    if (listener == nullptr)
        return;
    // Sweeping over the keys plays each key once.
    if (const auto key = keyUnderPointer (lastPointer); key && *key != pressedKey)
    {
        // Sweeping 60, 62, 60 plays three times, but leaving the strip and returning to the same
        // key plays nothing.
        pressedKey = *key;
        listener->pianoKeyPressed (*key);
    }
}

void PianoRollKeyboard::mouseUp (const juce::MouseEvent& e)
{
    lastPointer = e.getPosition();
    // The lit colour depends on the mouse buttons, so a release needs a repaint.
    repaint();
}

void PianoRollKeyboard::mouseMove (const juce::MouseEvent& e)
{
    lastPointer = e.getPosition();
    repaint();
}

void PianoRollKeyboard::paintKey (juce::Graphics& g, const Key& key, juce::Colour colour, std::optional<int> hovered, float endWidth) const
{
    const UnaliasingContext context (*this);
    const auto lit = (hovered && *hovered == key.number) || (midiHighlight && highlightedKey == key.number);
    const auto buttonDown = juce::ModifierKeys::getCurrentModifiers().isAnyMouseButtonDown();
    g.setColour (lit ? findColour (buttonDown ? 0x0FF05004 : 0x0FF05003) : colour);

    // Whole physical pixels, one logical pixel short at the bottom: a gap between keys.
    const auto gap = (int) context.scale;
    // Edges are rounded rather than sizes, so neighbouring keys agree on their shared edge and the
    // gaps stay even.
    const auto snap = [&] (juce::Rectangle<float> r) {
        const auto physical = context.toPhysical (r);
        const auto rounded = juce::Rectangle<int>::leftTopRightBottom ((int) UnaliasingContext::nearest (physical.getX()),
                                                                       (int) UnaliasingContext::nearest (physical.getY()),
                                                                       (int) UnaliasingContext::nearest (physical.getRight()),
                                                                       (int) UnaliasingContext::nearest (physical.getBottom()) - gap);
        return context.fromPhysical (rounded);
    };
    // The body's square end covers the left corners of the rounded piece, leaving only the right
    // ones round. At width 80 the body spans 0 to 77 and the end 74 to 80.
    const auto body = key.bounds.withWidth (std::max (key.bounds.getWidth() - 3.0f, 0.0f));
    const auto end = key.bounds.withLeft (key.bounds.getRight() - std::min (endWidth, key.bounds.getWidth()));
    g.fillRect (snap (body));
    g.fillRoundedRectangle (snap (end), 3.0f);
}

void PianoRollKeyboard::paint (juce::Graphics& g)
{
    g.fillAll (findColour (0x0FF05002));
    g.setFont (16.0f);
    // Looked up at each paint, so the light follows when the keys scroll under a still pointer.
    const auto hovered = isMouseOver() ? keyUnderPointer (lastPointer) : std::nullopt;

    for (const auto& key : whiteKeys)
    {
        paintKey (g, key, findColour (0x0FF05000), hovered, 6.0f);
        if (((key.number % 12) + 12) % 12 == 0)
        {
            const auto& r = key.bounds;
            g.setColour (findColour (0x0FF05005));
            // Key 60 gives 60 / 12 - 1, so it reads C4.
            g.drawText ("C" + juce::String (key.number / 12 - 1),
                        juce::Rectangle<float> (r.getX() + 28.0f, r.getY() + 16.0f, std::max (r.getWidth() - 28.0f, 0.0f),
                                                std::max (r.getHeight() - 16.0f, 0.0f)),
                        juce::Justification::centredLeft, true);
        }
    }
    // Drawn last to lie over the white keys, matching the search order in keyAt.
    for (const auto& key : blackKeys)
        paintKey (g, key, findColour (0x0FF05001), hovered, 6.0f);
}
