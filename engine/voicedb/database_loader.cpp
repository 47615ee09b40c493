/*
 * Opens a container, reads its master configuration and serves other entries decoded. A typical
 * request has entry_name turn base, qualifier and kind into a name in the scheme chosen at
 * construction, read_entry fetch the bytes, and a decoder make a configuration, a label list or
 * floats of them. Empty contents count as a missing entry. The master configuration must be read
 * first, since names with a kind depend on it; problem() judges it anew on each call.
 */
#include "engine/voicedb/database_loader.h"

#include "engine/signal/stream_synth.h"
#include "engine/synth/types/frame_period.h"
#include "engine/voicedb/entry_names.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/label_file.h"

#include <climits>
#include <cstring>

namespace qlx {
namespace {

bool read_config(config::common_base& record, const std::string& contents)
{
    // The reader takes a 32-bit length, which a larger size would not fit. After a false result
    // the record may be partly filled, so the callers discard it.
    if (contents.size() > INT32_MAX)
        return false;
    config_binary reader;
    return reader.read_record(record, contents.data(), static_cast<std::int32_t>(contents.size()));
}

// The vocoder starts at the voice's own rate and is rebuilt at the output's.
bool vocoder_period_fits(const synth_settings& settings)
{
    if (!is_usable_frame_period(settings.frame_period))
        return false;
    // The period must work at all of these rates; a single failure refuses the voice, even when
    // its own rate would do.
    for (const double rate : {settings.sample_rate, 44100.0, 48000.0, 96000.0})
        if (!sgm_stream_synth_supports(rate, settings.frame_period))
            return false;
    return true;
}

} // namespace

// The empty kind goes through the virtual overload, so the name still follows the derived loader's
// scheme.
std::string database_loader_base::entry_name(const std::string& base, const std::string& qualifier) const
{
    return entry_name(base, qualifier, std::string());
}

std::string database_loader_base::compact_entry_name(const std::string& base, const std::string& qualifier,
                                                     const std::string& kind) const
{
    return qlx::compact_entry_name(config, base, qualifier, kind);
}

// Only the low byte of compact counts: 0x101 chooses compact names, 0x100 textual ones.
database_loader_nofs::database_loader_nofs(std::unique_ptr<nofs::stream> stream, int compact)
    : container(std::make_unique<nofs::container>(std::move(stream), false)), compact_names((compact & 0xFF) != 0)
{
    if (!container->is_open()) {
        m_open_problem = "The file is not a voice container (" + container->open_error() + ").";
        return;
    }
    // This name can be formed before any configuration is read, because the naming functions
    // consult the configuration only for a non-empty kind.
    const std::string contents = read_entry(entry_name("master-config", ""));
    if (contents.empty()) {
        m_open_problem = "The voice has no master configuration.";
        return;
    }
    // A configuration read only in part is not applied at all.
    if (!read_config(config, contents)) {
        config = config::database();
        m_open_problem = "The master configuration of the voice is damaged.";
    }
}

database_loader_nofs::~database_loader_nofs() = default;

bool database_loader_nofs::is_valid() const
{
    return problem().empty();
}

std::string database_loader_nofs::problem() const
{
    // An opening failure comes first, because the configuration then holds only defaults and the
    // checks below would name the wrong cause.
    if (!m_open_problem.empty())
        return m_open_problem;
    if (!is_usable_period(config.m_settings.ratio_period))
        return "The master configuration gives no usable ratio period.";
    if (config.m_vocoder_kind.empty())
        return "The master configuration names no vocoder data kind.";
    if (config.m_acoustic_kind.empty())
        return "The master configuration names no acoustic data kind.";
    if (!is_usable_frame_period(config.m_acoustic.frame_period))
        return "The master configuration gives no usable acoustic frame period.";
    if (!vocoder_period_fits(config.m_settings))
        return "The master configuration gives no usable vocoder frame period.";
    if (config.m_acoustic.dimension == 0)
        return "The master configuration gives no acoustic frame dimension.";
    return {};
}

std::unique_ptr<nofs::stream> database_loader_nofs::release_stream()
{
    return container->release_stream();
}

config::sub database_loader_nofs::load_sub_config(const std::string& sub)
{
    config::sub record;
    const std::string contents = read_entry(entry_name(sub, "config"));
    // Empty contents skip the decoding and leave the defaults. A failed decode is replaced, so
    // that no half-read item list is used.
    if (!contents.empty() && !read_config(record, contents))
        record = config::sub();
    return record;
}

bool database_loader_nofs::damaged_sub_config(const std::string& sub)
{
    const std::string contents = read_entry(entry_name(sub, "config"));
    config::sub record;
    return !contents.empty() && !read_config(record, contents);
}

std::string database_loader_nofs::entry_name(const std::string& base, const std::string& qualifier,
                                             const std::string& kind) const
{
    return compact_names ? compact_entry_name(base, qualifier, kind) : textual_entry_name(base, qualifier, kind);
}

std::string database_loader_nofs::textual_entry_name(const std::string& base, const std::string& qualifier,
                                                     const std::string& kind) const
{
    return qlx::textual_entry_name(config, base, qualifier, kind);
}

std::unique_ptr<label_list> database_loader_nofs::load_labels(const std::string& entry)
{
    const std::string contents = read_entry(entry);
    // Missing, oversized and undecodable labels all give null, so callers cannot tell them apart.
    // The size limit keeps the cast to int below exact.
    if (contents.empty() || contents.size() > INT_MAX)
        return nullptr;
    auto list = std::make_unique<label_list>();
    label_binary reader;
    if (!reader.read(*list, contents.data(), static_cast<int>(contents.size())))
        return nullptr;
    return list;
}

std::unique_ptr<label_list> database_loader_nofs::load_txt_labels(const std::string& base, const std::string& qualifier)
{
    return load_labels(entry_name(base, qualifier, "txt"));
}

std::unique_ptr<label_list> database_loader_nofs::load_txtp_labels(const std::string& base, const std::string& qualifier)
{
    return load_labels(entry_name(base, qualifier, "txtp"));
}

std::string database_loader_nofs::read_entry(const std::string& entry)
{
    return container->is_open() ? container->read_file(entry) : std::string();
}

std::vector<float> database_loader_nofs::read_floats(const std::string& entry)
{
    const std::string contents = read_entry(entry);
    // Ten bytes give no floats at all rather than two; twelve give three.
    if (contents.empty() || contents.size() % 4 != 0)
        return {};
    std::vector<float> values(contents.size() / 4);
    // Copying the bytes avoids reading a char buffer through a float pointer, which the alignment
    // and aliasing rules do not allow for.
    std::memcpy(values.data(), contents.data(), contents.size());
    return values;
}

} // namespace qlx
