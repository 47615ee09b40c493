/*
 * Checks names from packages and writes package contents below a root folder. copyFile and
 * writeText each wrap their source in a stream and go through writeFile, which checks the target's
 * place, makes its folder, checks again, fills a ".partial" sibling through copyChecked and
 * renames it over the target. copyChecked takes the length the source stream reports as a promise,
 * so a caller decides what is enforced by the stream it passes. writeFile does not ask
 * checkRoomFor; a caller that wants the room checked does so first.
 */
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
    // Empty tokens are kept, so "a//b" and "a/" both yield an empty part and are refused; a folder
    // entry's closing slash has to be dropped before asking.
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
    // symlink_status looks at the link itself, not at what it points to. With the error code a
    // missing path answers false instead of throwing.
    std::error_code error;
    return std::filesystem::is_symlink (std::filesystem::symlink_status (pathOf (file), error));
}

bool liesSafelyBelow (const juce::File& file, const juce::File& root)
{
    if (! file.isAChildOf (root))
        return false;
    // For root/a/b/c.wav this looks at b, then a, and stops at root, which isAChildOf has shown to
    // be on the way up. Folders that do not exist yet pass, because writeFile makes them
    // afterwards.
    for (auto folder = file.getParentDirectory(); folder != root; folder = folder.getParentDirectory())
        if (isSymbolicLink (folder) || (folder.exists() && ! folder.isDirectory()))
            return false;
    return true;
}

CopyOutcome copyChecked (juce::InputStream& source, const std::function<bool (const char* data, int length)>& sink)
{
    // A negative length means the source does not know its own; then any length is accepted.
    const auto declared = source.getTotalLength();
    // No larger than the entry: a voice's many small files cost what they hold, not a piece each.
    const auto pieceSize = declared >= 0 ? (int) std::min<juce::int64> (copyPieceSize, declared + 1) : copyPieceSize;
    juce::HeapBlock<char> piece (pieceSize);
    for (juce::int64 copied = 0;;)
    {
        // Asking for one byte past the declared end is how an entry that inflates beyond it shows.
        const auto wanted = declared >= 0 ? (int) std::min<juce::int64> (pieceSize, declared - copied + 1) : pieceSize;
        // With 10 bytes declared the first read asks for 11. Getting 10 leaves a second read of 1
        // byte, which must return 0; getting 11 ends the copy before the sink sees that piece.
        const auto read = source.read (piece.get(), wanted);
        if (read < 0)
            return CopyOutcome::readFailed;
        if (declared >= 0 && copied + read > declared)
            return CopyOutcome::longerThanDeclared;
        if (read == 0)
            return declared >= 0 && copied < declared ? CopyOutcome::shorterThanDeclared : CopyOutcome::complete;
        if (! sink (piece.get(), read))
            return CopyOutcome::writeFailed;
        copied += read;
    }
}

juce::Result checkRoomFor (juce::int64 bytes, const juce::File& folder)
{
    auto existing = folder;
    // The file system's root is its own parent, which ends the climb when nothing on the way
    // exists.
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    const auto free = existing.getBytesFreeOnVolume();
    if (bytes <= free)
        return juce::Result::ok();
    return juce::Result::fail ("There is not enough free space for the voice in " + folder.getFullPathName() + ": it needs "
                               + juce::File::descriptionOfSizeInBytes (bytes) + ", and only "
                               + juce::File::descriptionOfSizeInBytes (free) + " are free.");
}

juce::Result writeFile (juce::InputStream& source, const juce::File& target, const juce::File& root,
                        const std::function<void (juce::int64)>& onPiece)
{
    const auto failure = [&target] (const juce::String& what) {
        return juce::Result::fail (what + ": " + target.getFullPathName());
    };
    // Checked before createDirectory as well, which would otherwise make folders through a link.
    if (! liesSafelyBelow (target, root))
        return failure ("Refused a file outside the voice's folder");
    // isDirectory follows links, so a link to a folder is let through here: the rename replaces
    // the link itself.
    if (target.isDirectory() && ! isSymbolicLink (target))
        return failure ("A folder is in the way of");
    if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
        return failure ("Could not create the folder of");
    // Made folders could have been swapped for links meanwhile only by someone who owns them.
    if (! liesSafelyBelow (target, root))
        return failure ("Refused a file outside the voice's folder");

    const auto partial = target.getSiblingFile (target.getFileName() + ".partial");
    // juce::FileOutputStream appends to an existing file, so a leftover partial would become the
    // start of the new content.
    partial.deleteFile();
    auto outcome = CopyOutcome::writeFailed;
    {
        juce::FileOutputStream out (partial, 16384);
        if (! out.openedOk())
            return failure ("Could not create");
        outcome = copyChecked (source, [&] (const char* data, int length) {
            if (! out.write (data, (size_t) length))
                return false;
            // Reported before the rename, so the pieces of a file that fails later have already
            // been counted.
            if (onPiece)
                onPiece (length);
            return true;
        });
        // The stream buffers, so a full disk may show only at this flush; the block then closes
        // the file before it is deleted or renamed.
        out.flush();
        if (outcome == CopyOutcome::complete && out.getStatus().failed())
            outcome = CopyOutcome::writeFailed;
    }
    if (outcome != CopyOutcome::complete)
    {
        partial.deleteFile();
        switch (outcome)
        {
            case CopyOutcome::readFailed: return failure ("Could not read the package entry for");
            case CopyOutcome::longerThanDeclared: return failure ("The package entry is larger than it declares");
            case CopyOutcome::shorterThanDeclared: return failure ("The package entry is shorter than it declares");
            default: return failure ("Could not write");
        }
    }
    std::error_code error;
    // The partial is in the target's own folder, so the rename stays on one volume and swaps the
    // whole file in one step.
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
    // The length is the file's size when the copy starts, so a file that grows or shrinks
    // meanwhile fails.
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return juce::Result::fail ("Could not read " + source.getFullPathName());
    return writeFile (in, target, root);
}

juce::Result writeText (const juce::String& text, const juce::File& target, const juce::File& root)
{
    // The stream reads the text's own bytes without copying them; text outlives the call, and the
    // byte count leaves out the terminating zero.
    juce::MemoryInputStream in (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    return writeFile (in, target, root);
}
} // namespace PackageFiles
