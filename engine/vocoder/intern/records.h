#pragma once
// What travels between the vocoder's stages: runs of pooled sample frames, per-frame source
// records, and queues that keep items until each of several readers has taken them.

#include "engine/inference/component.h"
#include "engine/signal/growing_ring.h"
#include "engine/vocoder/intern/pools.h"

#include <utility>
#include <vector>

namespace nhv {

// What waits between two stages: rings keep their room, so a steady stream allocates nothing.
template <typename T>
using stage_ring = qlx::growing_ring<T>;
using frame_ring = stage_ring<float_handle>;

// A run of sample frames (or filter buffers), one handle per frame.
struct frmbuf_sequence {
    std::vector<float_handle> data;
    bool is_final = false;

    // Releases every handle; the flag is left as it is.
    void clear() { data.clear(); }
    // Moves every handle onto the back of `to`, leaving the run empty and not final.
    void move_to(frame_ring& to)
    {
        for (auto& f : data)
            to.push_back(std::move(f));
        data.clear();
        is_final = false;
    }
};
using frame_chunk = frmbuf_sequence;

// The record the source generators read per frame.
struct source_param {
    float f0 = 0.0f;
    float rd = 0.0f;
    float spare = 0.0f;
    bool voiced = false;
};

struct source_param_sequence {
    std::vector<source_param> data;
    bool is_final = false;
};

// Items parked for several readers that advance at their own pace; `consumed` holds, per
// reader, how many of the held items it has taken, counted from the front.
template <typename T>
struct multi_consumer_queue {
    stage_ring<T> items;
    std::vector<int> consumed;

    void push(T&& item) { items.push_back(std::move(item)); }
    int remain(int consumer) const { return static_cast<int>(items.size()) - consumed[consumer]; }
    void consume(int consumer, int n) { consumed[consumer] += n; }
    T& at(int consumer, int offset) { return items[static_cast<std::size_t>(consumed[consumer] + offset)]; }

    // Drops the items every reader has taken; with `kept`, they are moved there instead, for
    // their owner to use again.
    void drop_consumed(std::vector<T>* kept = nullptr)
    {
        int m = static_cast<int>(items.size());
        for (int c : consumed)
            m = c < m ? c : m;
        if (m <= 0)
            return;
        for (int i = 0; i < m; ++i) {
            if (kept != nullptr)
                kept->push_back(std::move(items.front()));
            items.pop_front();
        }
        for (int& c : consumed)
            c -= m;
    }

    void clear()
    {
        items.clear();
        for (int& c : consumed)
            c = 0;
    }
};

using frame_queue = multi_consumer_queue<float_handle>;
using vector_queue = multi_consumer_queue<std::unique_ptr<hnni::vector>>;

// Lends n vectors after the reader's position to `run` (the queue's slots become null until
// they are given back) and advances the reader.
void borrow_vectors(vector_queue& queue, int consumer, int n, hnni::sequence& run, bool final);
// Puts the vectors of a borrowed run back into the slots they came from.
void return_vectors(vector_queue& queue, int consumer, hnni::sequence& run);
// Tops `run` up to n frames with kept vectors, for the next output fitting to reuse them
// rather than make new ones. Empty slots (a vector lost to a failed step) are dropped.
void reuse_vectors(std::vector<std::unique_ptr<hnni::vector>>& kept, std::size_t n, hnni::sequence& run);
// Appends pooled copies of the n frames after the reader's position to `run` and advances it.
void copy_frames(frame_queue& queue, int consumer, int n, float_pool& pool, frmbuf_sequence& run, bool final);
// An exact pooled copy of one frame.
float_handle copy_frame(const std::vector<float>& frame, float_pool& pool);

} // namespace nhv
