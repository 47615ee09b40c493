// The note properties panel: the pitch mode, pitch and vibrato attributes, timing offset,
// phonemes with a duration, strength and alternative pronunciation per phoneme, the language and
// the expression group of the notes selected in the track editor. It follows the selection and
// the document, and every edit is one undo step. Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/toolkit/BarSlider.h"
#include "ui/toolkit/FilledTextField.h"
#include "ui/toolkit/GraphicalButton.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/PitchModeButtonSet.h"

#include "model/NoteAttributes.h"

class BlickBasedEditorModel;
class DatabaseModel;
class Note;
class NoteGroupReference;

class NotePropertiesPanel : public SidePanelFrame,
                            private juce::AsyncUpdater,
                            private juce::Button::Listener,
                            private PitchModeButtonSet::Listener,
                            private juce::TextEditor::Listener,
                            private juce::ComboBox::Listener
{
public:
    // A phoneme's text centred in its row.
    class SimpleLabel : public juce::Component
    {
    public:
        explicit SimpleLabel (const juce::String& text) : text (text) {}
        void paint (juce::Graphics&) override;
        const juce::String text;
    };

    using Setter = std::function<void (Note&, double)>;

    NotePropertiesPanel (NotePropertiesModel* model, BlickBasedEditorModel* editorModel);
    ~NotePropertiesPanel() override;

    void lookAndFeelChanged() override {}
    void resized() override;
    void handleMessageEditorModel (ObjectPath, const juce::Message&) override;
    void handleMessageSettings (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void updateContent() override;

    // Sets an attribute on every selected note: a drag keeps the notes' edits open until its
    // final report, so a gesture is one undo step.
    void applyToSelectedNotes (double value, bool reset, bool final, const juce::String& key, const Setter& setter);

    // For tests and the views around: the controls as the user meets them.
    LabelValueSlider& getAttributeSlider (const juce::String& attribute);
    FilledTextField& getPhonemeEditor() noexcept { return phonemeEditor; }
    juce::ComboBox& getLanguageBox() noexcept { return languageBox; }
    juce::ComboBox& getExpressionGroupBox() noexcept { return exprGroupBox; }
    PitchModeButtonSet& getPitchModeButtons() noexcept { return pitchModeButtons; }
    juce::Button& getPreviousButton() noexcept { return prevButton; }
    juce::Button& getNextButton() noexcept { return nextButton; }
    const juce::OwnedArray<BarSlider>& getDurationSliders() const noexcept { return durationSliders; }
    const juce::OwnedArray<BarSlider>& getStrengthSliders() const noexcept { return strengthSliders; }
    GraphicalButton* getAltButton (int phoneme) const;
    StackingLayoutContainer& getStack() noexcept { return stack; }
    // The single selected note whose phonemes are shown, while it is still in its group.
    Note* getShownNote() const;

private:
    struct AttributeSlider
    {
        const char* attribute;
        float NoteAttributes::*field;
        double scale;
        std::unique_ptr<LabelValueSlider> slider;
    };

    void handleAsyncUpdate() override;
    void buttonClicked (juce::Button*) override;
    void pitchModeSelected (PitchModeButtonSet*, int buttonIndex) override;
    void manualModeCancelled (PitchModeButtonSet*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    NoteGroupReference* getReference() const;
    std::vector<Note*> getSelection() const;
    std::shared_ptr<DatabaseModel> findDatabaseModel() const;
    NoteAttributes valuesOf (const Note& note) const;

    void updateAttributeSliders (const Note& first);
    void updatePitchSection();
    void updateDurationSliderGroup (const Note& note, bool rebuild);
    void updateStrengthSliderGroup (const Note& note, bool rebuild);
    std::unique_ptr<GraphicalButton> makeAltButton (int phoneme);
    void addSliderRow (const char* attribute);
    void storePhonemes();
    void cycleAlt (int phoneme);
    // One transaction on the group: the edit applied to every selected note in its bracket.
    void editEachSelectedNote (const std::function<void (Note&)>& edit, bool lyricsEvent);
    void switchBackToAutomatic (bool keepManualPitch);
    void rebaseKeptPitch (NoteGroupReference& reference, const juce::Array<int>& noteIndices);

    StackingLayoutContainer stack;
    BlickBasedEditorModel* editorModel;
    FunctionalAsyncUpdater sectionRefresher;
    juce::TextButton prevButton { "PREV" }, nextButton { "NEXT" };
    std::unique_ptr<StackingLayoutContainer::LabelRow> phonemesLabel, durationLabel, strengthLabel, languageLabel;
    std::unique_ptr<StackingLayoutContainer::LabelRow> pitchModeLabel, transitionLabel, vibratoLabel, rapAccentLabel;
    juce::OwnedArray<juce::Component> durationRowParts, strengthRowParts;
    juce::ComboBox exprGroupBox, languageBox, rapAccentBox;
    PitchModeButtonSet pitchModeButtons;
    std::vector<AttributeSlider> attributeSliders;
    // The phonemes of any note (a script may give one thousands): it holds what it answers at once.
    FilledTextField phonemeEditor;
    juce::String shownPhonemeText;
    juce::OwnedArray<BarSlider> durationSliders, strengthSliders;
    juce::Array<GraphicalButton*> altButtons;
    Note* shownNote = nullptr;
    juce::String shownDatabase;
    bool editInProgress = false;
    std::vector<Note*> editedNotes;
};
