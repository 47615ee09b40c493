/*
 * Draws a panel's title bar and connects its controls to the item model. Buttons collapse the
 * item, remove it from its container or open its menu, while a drag area over the title text moves
 * it and an optional edge resizes it. The collapse arrow is painted by the title itself, so
 * changes of that button's state trigger a repaint here. The model is held as a plain pointer and
 * must outlive the title's use of it.
 */
#include "ui/toolkit/ResizableItemTitle.h"

#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/ThemeColourIds.h"

namespace
{
constexpr int titleFontHeight = 17;
constexpr int titleTextX = 29;
} // namespace

ResizableItemTitle::ResizableItemTitle (ResizableItemModel* m, bool withEdge)
    : dragArea (m, ReinsertionDragArea::Vertical), model (m)
{
    // Holds because paint first fills the whole bounds.
    setOpaque (true);
    addAndMakeVisible (dragArea);
    addAndMakeVisible (collapseButton);
    collapseButton.onClick = [this] { model->setCollapsed (! model->isCollapsed(), true); };
    collapseButton.onStateChange = [this] { repaint(); };
    closeButton.onClick = [this] {
        if (auto* container = model->getContainer())
            container->removeItem (container->getChildKind (model), container->getChildIndex (model));
    };
    menuButton.onClick = [this] { showTitleMenu(); };

    // Decided once, at construction: a model that becomes closable or gains a menu later does not
    // get its button added here.
    if (model->isClosable())
        addAndMakeVisible (closeButton);
    if (model->getTitleMenu().getNumItems() > 0)
        addAndMakeVisible (menuButton);
    if (withEdge)
    {
        edge = std::make_unique<ResizableItemEdge> (model);
        addAndMakeVisible (*edge);
    }
}

ResizableItemTitle::~ResizableItemTitle() = default;

void ResizableItemTitle::showTitleMenu()
{
    // The title (and its model) may be gone when the menu returns.
    juce::Component::SafePointer<ResizableItemTitle> self (this);
    model->getTitleMenu().showMenuAsync (juce::PopupMenu::Options()
                                             .withTargetScreenArea (menuButton.getScreenBounds())
                                             .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards),
                                         [self] (int result) {
                                             if (auto* title = self.getComponent())
                                                 title->model->handleTitleMenuResult (result);
                                         });
}

juce::Rectangle<int> ResizableItemTitle::getTitleTextArea() const
{
    // Starts to the right of the arrow, which occupies 10 to 20; the width stops at 0 in a very
    // narrow title.
    return { titleTextX, 1, juce::jmax (getWidth() - titleTextX, 0), 19 };
}

int ResizableItemTitle::getTitleTextWidth() const
{
    return getApplicationTextWidth (model->getTitle(), getTitleTextArea(), titleFontHeight);
}

// The extra 50 covers the 29 px before the text and leaves 21 px after it for the buttons.
int ResizableItemTitle::getPreferredWidth() const { return juce::jmax (110, getTitleTextWidth() + 50); }

void ResizableItemTitle::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (edge != nullptr)
        edge->setEdgeBounds (getLocalBounds());
    collapseButton.setBounds (10, 0, 10, h);

    // Buttons are placed from the right. At 200 by 20 the close button covers 176 to 196 and the
    // menu button 156 to 176; without a close button the menu takes its place. In a narrow title
    // they shrink to the room left.
    auto right = w < 5 ? 0 : w - 4;
    if (model->isClosable())
    {
        const auto s = juce::jmin (h, right);
        closeButton.setBounds (right - s, 0, s, h);
        right -= s;
    }
    if (model->getTitleMenu().getNumItems() > 0)
    {
        const auto s = juce::jmin (h, right);
        menuButton.setBounds (right - s, -1, s, h);
    }
    // Only the text itself can be dragged. Its width is measured here, so a changed title needs
    // another layout to update the area.
    dragArea.setBounds (titleTextX, 1, juce::jmax (getTitleTextWidth(), 0), 19);
}

void ResizableItemTitle::paint (juce::Graphics& g)
{
    const UnaliasingContext ctx (*this);
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (findColour (ThemeColourIds::windowBackground));
    g.fillRect (ctx.snapRectangle (getLocalBounds().toFloat(), true));

    if (model->isCollapsed() && model->isHighlightedWhenCollapsed())
    {
        g.setColour (findColour (ThemeColourIds::titleCollapsedLine));
        g.fillRect (ctx.horizontalLine (false, 0.0f, h, w));
    }

    // The chevron is used as created for an expanded bottom-right item and flipped for a top-left
    // one. Collapsed is tested first, so both then show the same quarter turn, made around the
    // centre (5, 3.5) of the 10 by 7 path.
    auto arrow = createChevronPath (10, 7, 1.2f);
    if (model->isCollapsed())
        arrow.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 5.0f, 3.5f)
                                  .scaled (1.0f, 0.95f, 5.0f, 3.5f));
    else if (model->getAttachmentMode() == ResizableItemModel::ModeTLAttached)
        arrow.applyTransform (juce::AffineTransform::verticalFlip (7.0f));
    g.setColour (findColour (collapseButton.isOver() ? ThemeColourIds::titleGlyphHover : ThemeColourIds::titleGlyph));
    // The x offset matches the left side of the collapse button, so the arrow lies within its
    // click area.
    g.fillPath (arrow, juce::AffineTransform::translation (10.0f, 9.0f));

    g.setColour (findColour (ThemeColourIds::titleGlyph));
    drawApplicationText (g, model->getTitle(), getTitleTextArea(), titleFontHeight, 0.4f);
}
