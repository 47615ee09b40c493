// The content of the About window: artwork, the product and engine versions and a system report
// for support requests (a double click copies it), and a link that reveals the folder of the
// libraries' licence texts. The report is built once, when the component is made.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class AboutContents : public juce::Component, public juce::Button::Listener
{
public:
    AboutContents();
    ~AboutContents() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;

    // Whether the processor has SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, AVX2, AVX512F, FMA3
    // and FMA4, in this order.
    using CpuFeatures = std::array<bool, 11>;
    static CpuFeatures detectCpuFeatures();
    static juce::String describeCpuFeatures (const CpuFeatures& features);
    static juce::StringArray buildReport (const CpuFeatures& features);

    const juce::TextEditor& getReportEditor() const noexcept { return reportEditor; }
    juce::HyperlinkButton& getLicenceLink() noexcept { return licenceLink; }
    bool hasArtwork() const noexcept { return artwork != nullptr; }
    // Shows a folder in the desktop's file manager; the window that opens the box sets it.
    std::function<void (const juce::File&)> revealFolder;

private:
    std::unique_ptr<juce::Drawable> artwork;
    std::unique_ptr<juce::Drawable> makerLogo;
    juce::TextEditor reportEditor;
    juce::HyperlinkButton licenceLink;
};
