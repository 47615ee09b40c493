// The few pictures of the interface that are not theme glyphs, addressed by id: two drag images
// of a note group, two small drawings and three tool icons. Images and drawings are made on
// first request and kept until the application deletes the singleton at shutdown, or, in a
// process that never does (a test program), until the framework shuts down. The caches are used
// on the message thread only; creating the singleton is serialised.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

class UIResourceManager : private juce::DeletedAtShutdown
{
public:
    enum Id
    {
        noteGroupDragImage = 0,
        noteGroupDropImage = 1,
        multiEditToolIcon = 2,
        freehandToolIcon = 3,
        lineToolIcon = 4,
        folderDrawing = 5,
        curveDrawing = 6
    };

    UIResourceManager();
    ~UIResourceManager();

    // Shares pixel data with the cache; a null image for ids other than 0 and 1.
    juce::Image getImage (int id);
    static juce::Image createImage (int id);
    // A copy owned by the caller; null for ids other than 5 and 6.
    std::unique_ptr<juce::Drawable> getDrawable (int id);
    // An icon drawn in the graphics context's current colour; draws nothing for unknown ids.
    static std::function<void (juce::Graphics&)> getPaintFunction (int id);

    JUCE_DECLARE_SINGLETON (UIResourceManager, false)

private:
    std::map<int, juce::Image> images;
    std::map<int, std::unique_ptr<juce::Drawable>> drawables;
};
