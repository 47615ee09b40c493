/*
 * Turns a voice description held in memory into the bytes of a container, and makes the plain
 * description that tests start from. write_standard_voice walks the sub-databases and their items,
 * and write_item adds an entry for each part an item has; rules, weights and raw entries follow.
 * Entry names come from entry_of with the voice's own configuration, except for raw entries, which
 * bring full names. A write that reports failure ends the whole job with an exception, so no
 * partial container is returned.
 */
#include "tools/synthvoice/standard_voice.h"

#include "engine/container/container.h"
#include "engine/container/memstream.h"
#include "engine/voicedb/entry_names.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/label_file.h"
#include "engine/voicedb/types/sub_config.h"
#include "tools/synthvoice/singing_language.h"
#include "tools/synthvoice/vocoder_frames.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

namespace synthvoice {

// Code that fills raw_entries needs this as well as the writer does: both then get the same name
// for the same part under one configuration.
std::string entry_of(const qlx::config::database& config, const std::string& base, const std::string& qualifier,
                     const std::string& kind)
{
    return qlx::compact_entry_name(config, base, qualifier, kind);
}

std::string bytes_of(const std::vector<float>& values)
{
    std::string bytes(values.size() * sizeof(float), '\0');
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

namespace {

using nofs::frame;
using nofs::frame_specs;

// The container reports failure by returning false; throwing here keeps a test from going on with
// a voice that lacks an entry.
void require(bool written, const std::string& what)
{
    if (!written)
        throw std::runtime_error("synthetic voice: could not write " + what);
}

std::string label_bytes(const qlx::label_list& labels)
{
    qlx::label_binary writer;
    writer.write(labels);
    return writer.buffer;
}

std::unique_ptr<frame::float_field> floats(std::vector<float> values)
{
    auto field = std::make_unique<frame::float_field>();
    field->values = std::move(values);
    return field;
}

// A sung frame: voiced or not, the log amplitude of its lowest spectrum point and the fall
// from each point to the next, and the noise share of the bands.
struct sung_level {
    bool voiced;
    float level, fall, noise;
};

// The tests run from special to general: silence, the listed unvoiced names, then the language
// table. Whatever is left counts as a voiced consonant, and so does a name the table lacks, since
// its class is empty.
sung_level sung_level_of(const std::string& phoneme)
{
    if (phoneme == "sil")
        return {false, -14.0f, 0.0f, 1.0f};
    static const std::set<std::string> unvoiced{"k", "s", "br", "p", "t", "tw", "ch", "f", "sh", "th", "hh"};
    if (unvoiced.count(phoneme) != 0)
        return {false, -4.5f, -0.5f, 1.0f};
    if (!is_singing_vowel(phoneme))
        return {true, -2.5f, 1.0f, 0.1f};
    return {true, -1.5f, 1.0f, 0.05f};
}

// The frame's values as the label around it sings them.
void sing_frame(std::vector<float>& first, std::vector<float>& second, bool& voiced, const qlx::label_list& labels,
                double time)
{
    // Label ends are sums of label lengths and frame times products of the frame period: a frame
    // on a boundary may come out a hair before it and must still belong to the label after it.
    constexpr double boundary_tolerance = 1e-9;
    // Finds the first label that ends after the given time; past the last end, the last label
    // stays in force. With labels of 0.025 s and frames of 0.005 s, frames 0 to 4 take label 0 and
    // frame 5, at 0.025 s, takes label 1. There must be at least one label.
    int label = 0;
    while (label + 1 < labels.size() && labels.at(label).end <= time + boundary_tolerance)
        ++label;
    const sung_level sung = sung_level_of(labels.at(label).name);
    voiced = sung.voiced;
    // A positive fall lowers each point: a vowel over four points gives -1.5, -2.5, -3.5, -4.5.
    // The negative fall of unvoiced sounds makes them rise instead: -4.5, -4, -3.5, -3.
    for (std::size_t k = 0; k < first.size(); ++k)
        first[k] = sung.level - sung.fall * static_cast<float>(k);
    std::fill(second.begin(), second.end(), sung.noise);
}

// Split acoustic frames: three scalars, the first part and the second part.
void write_acoustic_table(nofs::container& c, const qlx::config::database& config, const std::string& name, int count,
                          const qlx::label_list* sung_labels)
{
    const auto& a = config.m_acoustic;
    // The order of these five fields is the order in which f.fields is filled below; change both
    // together.
    frame_specs specs;
    for (int i = 0; i < 3; ++i)
        specs.fields.emplace_back(frame_specs::TYPE_FSCALAR | frame_specs::FLAG_REQUIRED, 0);
    specs.fields.emplace_back(frame_specs::TYPE_FLOAT | frame_specs::FLAG_REQUIRED, 0);
    specs.fields.emplace_back(frame_specs::TYPE_FLOAT | frame_specs::FLAG_REQUIRED, 0);
    require(c.create_frame_table(name, specs, ""), name);
    std::vector<frame> frames;
    for (int i = 0; i < count; ++i) {
        frame f(5);
        // Holds for formula frames, where frames 3, 7, 11 and so on are unvoiced; sing_frame
        // replaces it with the label's own voicing.
        bool voiced = i % 4 != 3;
        std::vector<float> first(static_cast<size_t>(a.first_size));
        std::vector<float> second(static_cast<size_t>(a.second_size), 0.5f);
        if (sung_labels != nullptr) {
            sing_frame(first, second, voiced, *sung_labels, i * a.frame_period);
        } else {
            for (size_t k = 0; k < first.size(); ++k)
                first[k] = static_cast<float>(i) * 0.01f + static_cast<float>(k);
        }
        f.fields[0] = std::make_unique<frame::fscalar_field>(voiced ? 1.0f : 0.0f);
        // The pitch climbs from 200 to 249 and starts again at frame 50. Unvoiced frames carry it
        // too; only field 0 tells them apart.
        f.fields[1] = std::make_unique<frame::fscalar_field>(200.0f + static_cast<float>(i % 50));
        f.fields[2] = std::make_unique<frame::fscalar_field>(1.0f);
        f.fields[3] = floats(std::move(first));
        f.fields[4] = floats(std::move(second));
        frames.push_back(std::move(f));
    }
    require(c.append_frames(name, frames), name);
}

void write_thumbnail(nofs::container& c, const std::string& name, int count, int dimension)
{
    frame_specs specs;
    specs.fields.emplace_back(frame_specs::TYPE_FLOAT | frame_specs::FLAG_REQUIRED, 0);
    specs.fields.emplace_back(frame_specs::TYPE_ISCALAR | frame_specs::FLAG_REQUIRED, 0);
    require(c.create_frame_table(name, specs, ""), name);
    std::vector<frame> frames;
    for (int i = 0; i < count; ++i) {
        frame f(2);
        // All values of a frame equal its index, so a test can tell from any one value which frame
        // it came from.
        f.fields[0] = floats(std::vector<float>(static_cast<size_t>(dimension), static_cast<float>(i)));
        f.fields[1] = std::make_unique<frame::iscalar_field>(1 + i % 3);
        frames.push_back(std::move(f));
    }
    require(c.append_frames(name, frames), name);
}

void write_item(nofs::container& c, const qlx::config::database& config, const std::string& sub, const std::string& key,
                const item& it)
{
    if (!it.labels.empty())
        require(c.write_file(entry_of(config, sub, key, "txt"), label_bytes(it.labels)), "labels");
    if (!it.point_labels.empty())
        require(c.write_file(entry_of(config, sub, key, "txtp"), label_bytes(it.point_labels)), "point labels");
    if (it.thumb_frames > 0)
        write_thumbnail(c, entry_of(config, sub, key, "thumb"), it.thumb_frames, config.m_acoustic.dimension);
    // Passing the labels is what switches the table from formula frames to sung ones, so an item
    // with sung_frames set needs labels.
    if (it.acoustic_frames > 0)
        write_acoustic_table(c, config, entry_of(config, sub, key, config.m_acoustic_kind), it.acoustic_frames,
                             it.sung_frames ? &it.labels : nullptr);
    if (it.vocoder_frames > 0)
        require(write_vocoder_table(c, entry_of(config, sub, key, config.m_vocoder_kind), it.vocoder_frames), "vocoder");
}

} // namespace

std::string config_bytes(const qlx::config::common_base& record)
{
    qlx::config_binary writer;
    writer.write_record(record);
    return writer.buffer;
}

qlx::config::database valid_database_config()
{
    qlx::config::database config;
    config.m_language = "english";
    config.m_phone_set = "arpabet";
    config.m_settings.ratio_period = 0.005;
    config.m_vocoder_kind = "voc";
    config.m_acoustic_kind = "acou";
    config.m_acoustic.frame_period = 0.005;
    config.m_acoustic.first_size = 4;
    config.m_acoustic.second_size = 2;
    config.m_settings.codec_coefficients = 4;
    config.m_settings.codec_bands = 2;
    // Three scalars plus first_size 4 plus second_size 2 make 9; a change to either size must be
    // carried over here. Thumbnails are written with this many values per frame.
    config.m_acoustic.dimension = 9;
    config.m_acoustic.has_thumbs = true;
    config.m_group_names.push_back("normal");
    return config;
}

qlx::label_list make_labels(int count)
{
    static const char* const phonemes[] = {"aa", "k", "iy", "n"};
    qlx::label_list labels;
    // Ends are absolute times, not lengths: three labels give "aa" to 0.05, "k" to 0.10 and "iy"
    // to 0.15, the last with its flag cleared.
    for (int i = 0; i < count; ++i)
        labels.push_back(phonemes[i % 4], i % 3 != 2, 0.05 * (i + 1));
    return labels;
}

// Item names repeat in each sub-database; the sub-database name in the entry name keeps them
// apart. Label and frame counts are not tied together: 4 labels end at 0.2 s, which is 40 frames
// of 0.005 s, so callers who need them to line up must choose both.
standard_voice make_standard_voice(int subs, int items, int labels, int thumb_frames, int frames)
{
    standard_voice voice;
    voice.config = valid_database_config();
    for (int s = 0; s < subs; ++s) {
        sub_database sub;
        sub.name = "sub" + std::to_string(s);
        voice.config.m_sub_database_names.push_back(sub.name);
        voice.config.m_sub_database_groups[sub.name] = "normal";
        voice.config.m_sub_database_tags[sub.name] = "";
        qlx::config::database::add_group_pair(voice.config.m_group_table, sub.name, "normal");
        for (int i = 0; i < items; ++i) {
            item it;
            it.name = "item" + std::to_string(i);
            it.labels = make_labels(labels);
            it.point_labels = make_labels(2);
            it.thumb_frames = thumb_frames;
            it.acoustic_frames = frames;
            it.vocoder_frames = frames;
            sub.items.push_back(std::move(it));
        }
        voice.subs.push_back(std::move(sub));
    }
    voice.rules.rules.push_back({{"*", "#a"}, {"=", "~"}, 2.0});
    voice.rules.rules.push_back({{"*"}, {"*"}, -0.5});
    voice.ude = {0.5f, 1.5f, -2.0f};
    return voice;
}

std::string write_standard_voice(const standard_voice& voice)
{
    nofs::container c(std::make_unique<nofs::memstream>(65536), true);
    const auto& config = voice.config;
    if (voice.write_master)
        require(c.write_file(entry_of(config, "master-config", ""), config_bytes(config)), "master configuration");
    // Counts across sub-databases, and named items use up a number too: after two named items in
    // the first one, an unnamed item that opens the second is stored under "2".
    int record = 0;
    for (const auto& sub : voice.subs) {
        if (sub.write_config) {
            qlx::config::sub listed;
            // Names are listed as given, so an unnamed item appears with an empty name although
            // its entries are stored under its record number.
            for (const auto& it : sub.items)
                listed.m_items.push_back(it.name);
            require(c.write_file(entry_of(config, sub.name, "config"), config_bytes(listed)), "sub-database configuration");
        }
        // Records are numbered as the runtime database loads them, which skips "singing".
        for (const auto& it : sub.items) {
            write_item(c, config, sub.name, it.name.empty() ? std::to_string(record) : it.name, it);
            record += sub.name != "singing" ? 1 : 0;
        }
    }
    qlx::ruleset_binary rules;
    require(rules.write(voice.rules), "rule set");
    require(c.write_file(entry_of(config, "ruleset-data", ""), rules.buffer), "rule set");
    require(c.write_file(entry_of(config, "ude", "weights"), bytes_of(voice.ude)), "ude");
    for (const auto& [name, values] : voice.unit_models)
        require(c.write_file(entry_of(config, "ude", name), bytes_of(values)), "unit model " + name);
    // The keys are already full entry names, so entry_of must not be applied again here.
    for (const auto& [name, bytes] : voice.raw_entries)
        require(c.write_file(name, bytes), name);
    auto stream = c.release_stream();
    return nofs::stream_to_string(*stream);
}

} // namespace synthvoice
