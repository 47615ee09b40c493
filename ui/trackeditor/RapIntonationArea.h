// The rap intonation of a group's rapped notes in a parameter lane: one arrow per note, an arc
// from the level where the note starts (its rTone) bending to where it ends (rTone plus its
// rIntonation), over a translucent area to the middle line. Dragging the arc sets rTone,
// dragging the arrow head sets rIntonation. Message thread only.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"
#include "editing/viewmodels/CoordinateSystem.h"
#include "appmodel/ParameterPanelModel.h"
#include "model/NoteGroupNotesChanged.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RapIntonationArea : public juce::Component
{
public:
    // The geometry of one note's arrow. Levels are normalised heights: 1 at the top of the area,
    // 0 in the middle, -1 at the bottom; positions are pixels of the area.
    struct NoteArc
    {
        std::pair<float, float> getXRange() const;
        void update();
        juce::Path createPath() const;
        void paint (juce::Graphics& g) const;

        RapIntonationArea* owner = nullptr;
        Note* note = nullptr;
        float startLevel = 0, endLevel = 0, startY = 0, endY = 0, curvature = 0, tipX = 0, tipY = 0;
        bool curveHovered = false, tipHovered = false;
    };

    // Whether the voice of a database can rap in a language; without an answer every rapped note
    // with automatic pitch is shown.
    using RapLanguageQuery = std::function<bool (const DBInfo& database, const juce::String& language)>;

    RapIntonationArea (ParameterPanelModel* panelModel, BlickBasedEditorModel* editorModel, NoteGroupReference* reference);

    void setRapLanguageQuery (RapLanguageQuery query) { rapLanguageQuery = std::move (query); }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override { repaint(); }

    void handleCoordinateUpdate (const juce::Message& message);
    void handleNotesChanged (const NoteGroup::EventNotesChanged& change);
    void updateArcs();
    // Hover flags for a mouse position in the area's coordinates.
    void updateHover (juce::Point<float> mouse);

    const std::vector<NoteArc>& getArcs() const noexcept { return arcs; }

private:
    bool isShown (const Note& note, const DBInfo& database) const;
    void startDrag();

    ParameterPanelModel* panelModel;
    BlickBasedEditorModel* editorModel;
    CoordinateSystem& coordinateSystem;
    CoordinateState coordinateState { CoordinateState::linkTimeAxisOnly };
    NoteGroupReference* reference;
    std::vector<NoteArc> arcs;
    NoteArc dragArc;
    float dragStartLevel = 0;
    bool dragging = false;
    RapLanguageQuery rapLanguageQuery;
};
