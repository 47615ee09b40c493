#include "formats/SafeFileWriter.h"

namespace SafeFileWriter
{
bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target.isDirectory())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        if (! stream.openedOk() || ! writeContent (stream))
            return false;

        stream.flush(); // also syncs the file to the disk
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace SafeFileWriter
