#pragma once
// The runtime form of a standard voice: one record per recorded item with its labels, thumbnail
// and lazy block loaders, a phoneme index of its units and a result cache for the engines. Built
// once by the constructor on one thread, then shared read-only by every engine of the voice;
// only the cache changes afterwards, under its own mutex.

#include "engine/standard/types/label_list.h"
#include "engine/voicedb/block_loader.h"
#include "engine/voicedb/unit_ref.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace clf {
class environment;
}

namespace qlx {

class database_loader_nofs;

// One recorded item: its labels, thumbnail and lazy block loaders.
struct database_sub_record {
    // The label of an existing entry; its point from the point labels when there are any.
    unit_ref::unit_label label_at(std::int32_t entry) const;

    std::string name;
    std::string group;
    std::string sub_name;
    label_list labels;
    label_list point_labels;
    std::vector<double> group_durations;
    std::unique_ptr<reduced_acoustic_block> thumb;
    std::unique_ptr<acoustic_block_loader> acoustic_loader;
    std::unique_ptr<vocoder_block_loader> vocoder_loader;
};

class database {
public:
    using sub_record = database_sub_record;

    // Embeddings of phoneme-id windows, memoised by the engines of the voice; grows for the
    // database's life.
    class sequence_cache {
    public:
        std::int32_t size() const;
        bool find(const std::vector<std::int32_t>& key, std::vector<float>& value) const;
        void store(const std::vector<std::int32_t>& key, const std::vector<float>& value);

    private:
        struct key_hash {
            size_t operator()(const std::vector<std::int32_t>& key) const;
        };
        mutable std::mutex m_mutex;
        std::unordered_map<std::vector<std::int32_t>, std::vector<float>, key_hash> m_values;
    };

    // Exceptions of the language front end (unknown language, missing resource) propagate.
    database(database_loader_nofs& source, bool records_only, bool with_environment);
    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // False when loading stopped early; problem() then says what is missing.
    bool complete() const { return m_problem.empty(); }
    const std::string& problem() const { return m_problem; }

    std::vector<unit_ref> find_units(const std::string& phoneme, const std::string& group, bool by_group_table) const;
    unit_ref make_unit(std::int32_t record, std::int32_t unit) const { return {record, unit, &records}; }
    std::string item_key(std::int32_t record) const;

    std::vector<sub_record> records;
    database_loader_nofs* const loader;
    std::unordered_map<std::string, std::vector<unit_ref>> index;
    std::shared_ptr<clf::environment> environment;
    sequence_cache cache;

private:
    // Every label's phoneme as a number: the names by number, how many labels carry each, and
    // the number of every label, record by record.
    struct phoneme_numbering {
        std::vector<std::string_view> names;
        std::vector<std::size_t> counts;
        std::vector<std::uint32_t> of_label;
    };

    bool add_sub_database(const std::string& sub);
    bool load_items();
    phoneme_numbering number_phonemes() const;
    bool phonemes_in_table(const phoneme_numbering& numbering);
    void compute_group_durations(const phoneme_numbering& numbering);
    void build_index(const phoneme_numbering& numbering);

    std::string m_problem;
};

} // namespace qlx
