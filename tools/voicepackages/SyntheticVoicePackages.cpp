/*
 * Builds an install package and an update package for each synthetic voice and writes them into a
 * folder through the given signer. A voice is made in memory, stamped with its identity entries
 * and turned into container bytes, which are then bundled with a JSON description and, for an
 * install, with notes. The update's container holds the version entry alone, so its description
 * names version 1 as the base it builds on. The first package that cannot be written ends the run.
 */
#include "tools/voicepackages/SyntheticVoicePackages.h"

#include "engine/container/container.h"
#include "engine/container/memstream.h"
#include "render/runtimes/VoiceDatabaseNames.h"
#include "services/packages/SignedPackage.h"
#include "tools/synthvoice/ai_voice.h"
#include "tools/synthvoice/singing_voice.h"

#include <map>

namespace voice_packages
{
namespace
{
using Entries = std::map<std::string, std::string>;

// The entries both kinds of voice share. The version is stored as decimal text, so 1 becomes "1".
Entries identity (const SyntheticVoice& voice, int version)
{
    namespace names = VoiceDatabaseNames;
    return { { names::nameEntry, voice.name.toStdString() }, { names::versionEntry, std::to_string (version) },
             { names::defaultLanguageEntry, "english" }, { names::defaultPhonesetEntry, "arpabet" } };
}

// An entry the maker already set under the same name is replaced; the voice's other entries stay
// as made.
std::string standardContainer (const Entries& entries)
{
    auto voice = synthvoice::make_singing_voice();
    for (const auto& [name, content] : entries)
        voice.raw_entries[name] = content;
    return synthvoice::write_standard_voice (voice);
}

// Takes the entries by value, since the kind marker is added to this copy. The marker is set
// before the copying loop, so it reaches the voice with the identity.
std::string aiContainer (Entries entries)
{
    auto voice = synthvoice::make_singing_ai_voice (synthvoice::ai_vocoder_kind::autoregressive);
    entries[VoiceDatabaseNames::kindEntry] = VoiceDatabaseNames::aiMarker;
    for (const auto& [name, content] : entries)
        voice.entries[name] = content;
    return synthvoice::write_ai_voice (voice);
}

// An update's container holds only what changes: here the version.
std::string deltaContainer (const Entries& entries)
{
    // The container works on a memory stream that is asked back through release_stream() once the
    // entries are in.
    nofs::container container (std::make_unique<nofs::memstream> (4096), true);
    for (const auto& [name, content] : entries)
        container.write_file (name, content);
    return nofs::stream_to_string (*container.release_stream());
}

std::string packageInfo (const juce::String& name, int newVersion, int baseVersion)
{
    // The var counts references to the object and deletes it with the last one, so the raw pointer
    // needs no delete. An install passes versions 1 and 0, an update 2 and 1.
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("versionText", juce::String (newVersion));
    object->setProperty ("newVersion", newVersion);
    object->setProperty ("baseVersion", baseVersion);
    return juce::JSON::toString (juce::var (object)).toStdString();
}

std::string notes (const juce::String& name)
{
    return ("!language en-us\n" + name
            + " is a tiny synthetic voice made by the studio's own tools, for trying the studio: it sings "
              "a few made-up sounds, not words.\n")
        .toStdString();
}
} // namespace

const std::vector<SyntheticVoice>& syntheticVoices()
{
    // A function-local static keeps the voices at fixed addresses, which
    // writeSyntheticVoicePackages() compares. The AI voice must stay second, because it is
    // recognised by its position.
    static const std::vector<SyntheticVoice> voices { { "Synthetic Standard", "synthetic-standard" }, { "Synthetic AI", "synthetic-ai" } };
    return voices;
}

juce::File voicePackageFile (const juce::File& folder, const SyntheticVoice& voice)
{
    return folder.getChildFile (voice.fileStem + "-1.qlpk");
}

juce::File updatePackageFile (const juce::File& folder, const SyntheticVoice& voice)
{
    return folder.getChildFile (voice.fileStem + "-update-2.qlpk");
}

juce::Array<juce::File> writeSyntheticVoicePackages (const juce::File& folder, const Signer& sign)
{
    juce::Array<juce::File> written;
    for (const auto& voice : syntheticVoices())
    {
        // Compares addresses, so the loop has to run over references: a copy of the voice would
        // never match the second element.
        const auto isAI = &voice == &syntheticVoices()[1];
        PackageContents install { SignedPackage::voicePackage, SignedPackage::editorVersion, {} };
        install.entries.push_back ({ SignedPackage::infoEntry, packageInfo (voice.name, 1, 0) });
        install.entries.push_back ({ SignedPackage::notesEntry, notes (voice.name) });
        install.entries.push_back ({ SignedPackage::containerEntry, isAI ? aiContainer (identity (voice, 1)) : standardContainer (identity (voice, 1)) });

        // No notes go into an update, and its version must agree in three places: newVersion in
        // the description, the container's version entry and the file name.
        PackageContents update { SignedPackage::updatePackage, SignedPackage::editorVersion, {} };
        update.entries.push_back ({ SignedPackage::infoEntry, packageInfo (voice.name, 2, 1) });
        update.entries.push_back ({ SignedPackage::containerEntry, deltaContainer ({ { VoiceDatabaseNames::versionEntry, "2" } }) });

        // The pairs point at the two packages instead of copying their bytes; both outlive the
        // loop. The install is written before its update.
        for (const auto& [file, contents] : { std::pair { voicePackageFile (folder, voice), &install }, std::pair { updatePackageFile (folder, voice), &update } })
        {
            // An empty result stands for failure as a whole: files written before this one stay on
            // disk but are not reported.
            if (! writePackage (file, *contents, sign))
                return {};
            written.add (file);
        }
    }
    return written;
}
} // namespace voice_packages
