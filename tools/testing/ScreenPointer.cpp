/*
 * Fakes pointer input through the XTEST extension and reads screen pixels back over one X
 * connection. The constructor either leaves a usable connection or a null display, and with a null
 * display the input methods do nothing and grab returns an empty image. Each input method queues
 * its requests in order and ends with XSync. differingShare needs no connection and compares two
 * images already taken.
 */
#include "tools/testing/ScreenPointer.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
// A channel of a true-colour pixel, eight bits wide.
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    // Shifts by the mask's trailing zeros: pixel 0x123456 with mask 0xff00 gives 0x3400, then
    // 0x34. An empty mask is handled first because the count is undefined for zero.
    return mask == 0 ? 0 : (juce::uint8) ((pixel & mask) >> __builtin_ctzl (mask));
}
} // namespace

namespace ql::testing
{
ScreenPointer::ScreenPointer()
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display, &event, &error, &major, &minor))
    {
        // Closed and nulled together, so that isAvailable() is false and the destructor does not
        // close it again.
        XCloseDisplay (display);
        display = nullptr;
    }
}

ScreenPointer::~ScreenPointer()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void ScreenPointer::moveTo (juce::Point<int> onScreen)
{
    if (display == nullptr)
        return;
    // Screen -1 is the one the pointer is on; the last argument is a delay, and CurrentTime is
    // zero, so there is none.
    XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
    XSync (display, False);
}

void ScreenPointer::click (juce::Point<int> onScreen)
{
    if (display == nullptr)
        return;
    // A button event carries no position, so the pointer must be moved before the press.
    XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XSync (display, False);
}

void ScreenPointer::drag (juce::Point<int> from, juce::Point<int> to)
{
    if (display == nullptr)
        return;
    XTestFakeMotionEvent (display, -1, from.x, from.y, CurrentTime);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeMotionEvent (display, -1, from.x + 1, from.y, CurrentTime);
    XTestFakeMotionEvent (display, -1, to.x, to.y, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XSync (display, False);
}

juce::Image ScreenPointer::grab (juce::Rectangle<int> onScreen)
{
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    const juce::Rectangle<int> screen (DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)));
    // XGetImage fails with an X error for an area beyond the screen. The image shrinks with the
    // clipping: 100 pixels wide from x = -10 gives 90, starting at screen column 0.
    const auto area = onScreen.getIntersection (screen);
    if (area.isEmpty())
        return {};
    auto* pixels = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};
    // Left uncleared, as the loop writes each pixel.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (pixels, x, y);
            out.setPixelColour (x, y, juce::Colour (channel (pixel, pixels->red_mask), channel (pixel, pixels->green_mask), channel (pixel, pixels->blue_mask)));
        }
    XDestroyImage (pixels);
    return image;
}

double differingShare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Also keeps the division below from a zero pixel count; two empty images count as wholly
    // different.
    if (a.getBounds() != b.getBounds() || a.getBounds().isEmpty())
        return 1.0;
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // One channel is enough, and the bound itself still passes: with a tolerance of 8, a
            // difference of 8 is equal and 9 is not.
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++differing;
        }
    return (double) differing / (double) (a.getWidth() * a.getHeight());
}
} // namespace ql::testing
