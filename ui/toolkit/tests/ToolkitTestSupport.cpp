/*
 * Turns components into images the tests can read pixel by pixel, and builds the mouse events they
 * send. paint lays a snapshot of the component over a background, and pixelAt, countNear and
 * saveScreenshot work on the resulting image.
 */
#include "ToolkitTestSupport.h"
#include "tools/testing/XErrors.h"


namespace toolkit_test
{
juce::Image paint (juce::Component& component, juce::Colour background)
{
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    // Drawing over a filled background mixes translucent parts into it, so with an opaque
    // background each pixel has full alpha and can be compared with a 0xFF colour.
    juce::Image image (juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.drawImageAt (snapshot, 0, 0);
    return image;
}

juce::uint32 pixelAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

// The right and bottom edges are excluded and alpha is ignored. JUCE reads pixels outside the
// image as transparent black, so an area reaching beyond it adds matches for dark colours.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto near = std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                           && std::abs (c.getBlue() - colour.getBlue()) <= tolerance;
            count += near ? 1 : 0;
        }
    return count;
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an old screenshot has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

void tolerateXErrors()
{
    ql::testing::tolerateXErrors();
}

juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                             juce::Point<float> downPosition, int clicks, bool dragged)
{
    // A negative x, as in the default, means the press was at the event's own position. A drag has
    // to pass its starting point, or its distance comes out as zero.
    if (downPosition.x < 0.0f)
        downPosition = position;
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, clicks, dragged);
}
} // namespace toolkit_test
