#pragma once
// Lazy block loaders: one per frame table of an item, knowing the table's entry name and the
// database loader that reads it, loading the whole table or a range as a new block on request.
// Shared by every engine of a voice: the probe's results are atomics, so several render threads
// may probe and load through one lazy loader at once.

#include "engine/synth/types/synth_settings.h"
#include "engine/voicedb/types/ranged_block.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qlx {

class acoustic_block_loader;
class vocoder_block_loader;

// The six block operations a lazy loader reaches its database loader through.
class block_loader_base {
public:
    virtual ~block_loader_base() = default;
    virtual bool probe_vocoder_table(vocoder_block_loader& table) = 0;
    virtual bool probe_acoustic_table(acoustic_block_loader& table) = 0;
    virtual std::unique_ptr<vocoder_block> load_vocoder_block(const vocoder_block_loader& table) = 0;
    virtual std::unique_ptr<acoustic_block> load_acoustic_block(const acoustic_block_loader& table) = 0;
    virtual std::unique_ptr<ranged_vocoder_block> load_vocoder_range(vocoder_block_loader& table, int first, int last) = 0;
    virtual std::unique_ptr<ranged_acoustic_block> load_acoustic_range(acoustic_block_loader& table, int first, int last) = 0;
};

template <typename B, typename R>
class lazyloader {
public:
    lazyloader(std::string entry, block_loader_base* source) : name(std::move(entry)), loader(source) {}
    lazyloader(const lazyloader& other)
        : name(other.name), loader(other.loader), m_frame_count(other.frame_count()), m_frame_period(other.frame_period())
    {
    }
    lazyloader& operator=(const lazyloader&) = delete;
    virtual ~lazyloader() = default;

    // Probes the table; false when it is absent, leaving count and period as they were.
    virtual bool exists() = 0;
    virtual std::unique_ptr<B> load() const = 0;
    // Frames first to last - 1 at their table positions; null unless all of them were read.
    virtual std::unique_ptr<R> load_range(int first, int last) = 0;

    // -1 and 0 until a probe succeeded.
    std::int32_t frame_count() const { return m_frame_count.load(std::memory_order_acquire); }
    double frame_period() const { return m_frame_period.load(std::memory_order_acquire); }
    // Written by the probes; the period is published before the count that readers test.
    void record_probe(std::int32_t count, double period)
    {
        m_frame_period.store(period, std::memory_order_release);
        m_frame_count.store(count, std::memory_order_release);
    }

    const std::string name;
    block_loader_base* const loader;

private:
    std::atomic<std::int32_t> m_frame_count {-1};
    std::atomic<double> m_frame_period {0.0};
};

class acoustic_block_loader final : public lazyloader<acoustic_block, ranged_acoustic_block> {
public:
    acoustic_block_loader(std::string entry, block_loader_base* source, acoustic_distance frame_settings)
        : lazyloader(std::move(entry), source), settings(std::move(frame_settings))
    {
    }

    bool exists() override { return loader->probe_acoustic_table(*this); }
    std::unique_ptr<acoustic_block> load() const override { return loader->load_acoustic_block(*this); }
    std::unique_ptr<ranged_acoustic_block> load_range(int first, int last) override
    {
        return loader->load_acoustic_range(*this, first, last);
    }

    const acoustic_distance settings;
};

class vocoder_block_loader final : public lazyloader<vocoder_block, ranged_vocoder_block> {
public:
    using lazyloader::lazyloader;

    bool exists() override { return loader->probe_vocoder_table(*this); }
    std::unique_ptr<vocoder_block> load() const override { return loader->load_vocoder_block(*this); }
    std::unique_ptr<ranged_vocoder_block> load_range(int first, int last) override
    {
        return loader->load_vocoder_range(*this, first, last);
    }
};

} // namespace qlx
