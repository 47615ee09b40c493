#include "tools/testing/InterruptedSave.h"

#include "formats/SafeFileWriter.h"

namespace ql::testing
{
juce::File leaveInterruptedSave (const juce::File& target, const juce::String& text)
{
    // The writer names its temporary; abandoning the write takes the file away, so the half is
    // written under that name afterwards, as the dying process had left it.
    juce::File temporary;
    SafeFileWriter::write (target, [&temporary] (juce::OutputStream& stream) {
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (&stream))
            temporary = file->getFile();
        return false;
    });
    if (temporary == juce::File() || temporary.exists())
        return {};
    {
        juce::FileOutputStream stream (temporary);
        if (! stream.openedOk() || ! stream.writeText (text.substring (0, text.length() / 2), false, false, nullptr))
            return {};
    }
    temporary.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    return temporary;
}
} // namespace ql::testing
