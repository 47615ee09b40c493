/*
 * Reads one voice folder into a list of loaded models and answers questions about the voice from
 * that list. create makes the object first and then runs build, which settles the content folder,
 * loads the container files, notes the highest versions and drops models that carry another name.
 * Later queries look models up by version number, mostly by latestVersion, so they depend on build
 * having finished. The free functions at the end work on finished collections.
 */
#include "render/runtimes/DatabaseVersionCollection.h"

#include "formats/ProjectFormat.h"
#include "model/NoteGroupReference.h"
#include "render/runtimes/QLR2DatabaseModel.h"
#include "render/runtimes/VoiceDatabaseNames.h"

#include <algorithm>
#include <filesystem>

namespace
{
// Resolves links and ".." for the part of the path that exists. A failure gives an empty path
// instead of an exception, and liesInside answers false for that.
std::filesystem::path canonicalPathOf (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);
}

// Compares whole path components, not characters: "/v/ab" is not inside "/v/a", while a folder
// counts as inside itself.
bool liesInside (const juce::File& candidate, const juce::File& root)
{
    const auto inner = canonicalPathOf (candidate);
    const auto outer = canonicalPathOf (root);
    const auto [end, _] = std::mismatch (outer.begin(), outer.end(), inner.begin(), inner.end());
    return ! outer.empty() && end == outer.end();
}
} // namespace

juce::File DatabaseVersionCollection::findContentFolder (const juce::File& voiceFolder)
{
    const auto redirect = voiceFolder.getChildFile (VoiceDatabaseNames::redirectFile);
    if (! redirect.existsAsFile())
        return voiceFolder;
    const auto path = ProjectFormat::readTextFile (redirect).trim();
    // A redirect is how one voice shares another's installed files; it never reaches outside
    // the voices' folders, whatever the file says.
    const auto target = juce::File::isAbsolutePath (path) ? juce::File (path) : voiceFolder.getChildFile (path);
    // An empty redirect file yields no folder, not the voice folder itself.
    if (path.isEmpty())
        return {};
    // The second test refuses a same-named folder that contains the voice folder: for
    // "/a/Mai/db/Mai", a redirect to "/a/Mai" is turned down.
    const auto installedElsewhere = target.getFileName() == voiceFolder.getFileName() && ! liesInside (voiceFolder, target);
    if (! installedElsewhere && ! liesInside (target, voiceFolder.getParentDirectory()))
        return {};
    return target;
}

std::shared_ptr<DatabaseVersionCollection> DatabaseVersionCollection::create (const juce::File& voiceFolder)
{
    // build hands out weak_from_this, which is empty until a shared pointer owns the object, so
    // loading cannot move into the constructor.
    auto collection = std::make_shared<DatabaseVersionCollection> (Token {});
    collection->build (voiceFolder);
    return collection;
}

void DatabaseVersionCollection::build (const juce::File& voiceFolder)
{
    entryFolder = voiceFolder;
    folder = findContentFolder (voiceFolder);
    if (folder == juce::File())
        return;

    // Sorted by name, so that of two files with one version the same one wins on every system.
    auto files = folder.findChildFiles (juce::File::findFiles, false, VoiceDatabaseNames::containerPattern);
    files.sort();
    for (const auto& file : files)
    {
        // A container that does not load is skipped, and the others still count.
        auto model = QLR2DatabaseModel::createAndLoad (weak_from_this(), file);
        if (model == nullptr || ! model->isLoaded())
            continue;
        models.push_back (model);
        if (latestVersion < model->getVersion())
            latestVersion = model->getVersion();
        // With 2.1 and 3b0 installed, latestVersion is 3b0 and latestReleaseVersion stays 2.1.
        if (model->getVersion().separator == '.' && latestReleaseVersion < model->getVersion())
            latestReleaseVersion = model->getVersion();
    }

    // The newest version decides the voice's name and vendor. This must come before the filter
    // below, which compares every model with that name.
    if (const auto current = getCurrentVersion())
    {
        name = current->getName();
        vendor = current->getVendor();
    }
    std::erase_if (models, [this] (const auto& m) { return m->getName() != name; });
}

std::shared_ptr<DatabaseModel> DatabaseVersionCollection::getVersion (const DatabaseVersionNumber& number) const
{
    // Where two models share a version, the first in file name order is returned.
    const auto found = std::find_if (models.begin(), models.end(), [&] (const auto& m) { return m->getVersion() == number; });
    return found != models.end() ? *found : nullptr;
}

juce::Array<DatabaseVersionNumber> DatabaseVersionCollection::getVersionNumbers() const
{
    std::vector<DatabaseVersionNumber> numbers;
    for (const auto& model : models)
        numbers.push_back (model->getVersion());
    // Sorted upwards and then read backwards: 2a5, 2.0 and 2b1 come out as 2.0, 2b1, 2a5.
    std::stable_sort (numbers.begin(), numbers.end());
    juce::Array<DatabaseVersionNumber> newestFirst;
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        newestFirst.add (*it);
    return newestFirst;
}

bool DatabaseVersionCollection::supportsSing() const
{
    const auto current = getCurrentVersion();
    return current != nullptr && current->supportsSing();
}

bool DatabaseVersionCollection::supportsRap() const
{
    const auto current = getCurrentVersion();
    return current != nullptr && current->supportsRap();
}

juce::Drawable* DatabaseVersionCollection::getBackgroundImage()
{
    if (backgroundImage == nullptr)
    {
        if (const auto file = folder.getChildFile (VoiceDatabaseNames::backgroundImage); file.existsAsFile())
        {
            auto image = std::make_unique<juce::DrawableImage>();
            juce::PNGImageFormat png;
            juce::FileInputStream in (file);
            image->setImage (in.openedOk() ? png.decodeImage (in) : juce::Image());
            backgroundImage = std::move (image);
        }
        else
        {
            // An empty drawable stands for a missing file, so callers still get a non-null pointer
            // and the disk is not searched again.
            backgroundImage = std::make_unique<juce::DrawablePath>();
        }
    }
    return backgroundImage.get();
}

int DatabaseVersionCollection::compareByVendorAndName (const DatabaseVersionCollection& a, const DatabaseVersionCollection& b)
{
    // juce's compare may return any positive or negative number, so it is reduced to -1 or 1 here.
    if (const auto byVendor = a.vendor.compare (b.vendor); byVendor != 0)
        return byVendor < 0 ? -1 : 1;
    const auto byName = a.name.compare (b.name);
    return byName < 0 ? -1 : byName > 0 ? 1 : 0;
}

bool hasSingAndRapVoices (const juce::Array<std::shared_ptr<DatabaseVersionCollection>>& collections)
{
    const auto any = [&] (auto test) { return std::any_of (collections.begin(), collections.end(), test); };
    return any ([] (const auto& c) { return c->supportsRap(); }) && any ([] (const auto& c) { return c->supportsSing(); });
}

// A voice without models has an empty name and is left out, as is one whose latest version is
// below 1, such as 0.9.
bool isSelectableVoice (const DatabaseVersionCollection& collection)
{
    return collection.name.isNotEmpty() && collection.latestVersion.major >= 1;
}

bool assignVoice (NoteGroupReference& reference, const DatabaseVersionCollection& voice)
{
    const auto model = voice.getCurrentVersion();
    if (model == nullptr)
        return false;
    auto info = model->getDBInfo (reference);
    model->fillDBInfo (info);
    // Opened only after the model is known to exist, so a failed call leaves no empty undo step,
    // and before setDatabase, so the change belongs to the new one.
    reference.newUndoRecord();
    reference.setDatabase (info, true);
    return true;
}
