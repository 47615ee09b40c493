#include "services/packages/PackageFiles.h"

#include <filesystem>

namespace
{
constexpr int copyPieceSize = 1048576;

std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::path (file.getFullPathName().toStdString());
}
} // namespace

namespace PackageFiles
{
bool isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return false;
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    juce::StringArray parts;
    parts.addTokens (name, "/", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

bool isSafeVoiceName (const juce::String& name)
{
    if (name.trim().isEmpty() || name.startsWithChar ('.') || name.contains ("..") || name.containsChar ('/')
        || name.containsChar ('\\'))
        return false;
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool isSymbolicLink (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_symlink (std::filesystem::symlink_status (pathOf (file), error));
}

bool liesSafelyBelow (const juce::File& file, const juce::File& root)
{
    if (! file.isAChildOf (root))
        return false;
    for (auto folder = file.getParentDirectory(); folder != root; folder = folder.getParentDirectory())
        if (isSymbolicLink (folder) || (folder.exists() && ! folder.isDirectory()))
            return false;
    return true;
}

juce::Result writeFile (juce::InputStream& source, const juce::File& target, const juce::File& root,
                        const std::function<void (juce::int64)>& onPiece)
{
    const auto failure = [&target] (const juce::String& what) {
        return juce::Result::fail (what + ": " + target.getFullPathName());
    };
    if (! liesSafelyBelow (target, root))
        return failure ("Refused a file outside the voice's folder");
    if (target.isDirectory() && ! isSymbolicLink (target))
        return failure ("A folder is in the way of");
    if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
        return failure ("Could not create the folder of");
    // Made folders could have been swapped for links meanwhile only by someone who owns them.
    if (! liesSafelyBelow (target, root))
        return failure ("Refused a file outside the voice's folder");

    const auto partial = target.getSiblingFile (target.getFileName() + ".partial");
    partial.deleteFile();
    {
        juce::FileOutputStream out (partial, 16384);
        if (! out.openedOk())
            return failure ("Could not create");
        juce::HeapBlock<char> piece (copyPieceSize);
        for (;;)
        {
            const auto read = source.read (piece.get(), copyPieceSize);
            if (read < 0)
            {
                partial.deleteFile();
                return failure ("Could not read the package entry for");
            }
            if (read == 0)
                break;
            if (! out.write (piece.get(), (size_t) read))
            {
                partial.deleteFile();
                return failure ("Could not write");
            }
            if (onPiece)
                onPiece (read);
        }
        out.flush();
        if (out.getStatus().failed())
        {
            partial.deleteFile();
            return failure ("Could not write");
        }
    }
    // The size the archive promises is the size written: a short entry is a damaged one.
    if (source.getTotalLength() >= 0 && partial.getSize() != source.getTotalLength())
    {
        partial.deleteFile();
        return failure ("The package entry is damaged for");
    }
    std::error_code error;
    std::filesystem::rename (pathOf (partial), pathOf (target), error);
    if (error)
    {
        partial.deleteFile();
        return failure ("Could not replace");
    }
    return juce::Result::ok();
}

juce::Result copyFile (const juce::File& source, const juce::File& target, const juce::File& root)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return juce::Result::fail ("Could not read " + source.getFullPathName());
    return writeFile (in, target, root);
}

juce::Result writeText (const juce::String& text, const juce::File& target, const juce::File& root)
{
    juce::MemoryInputStream in (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    return writeFile (in, target, root);
}
} // namespace PackageFiles
