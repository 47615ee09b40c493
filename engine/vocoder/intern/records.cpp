/*
 * Moves or copies runs of items between the multi-reader queues and the stages, with inference
 * vectors lent and given back and sample frames copied, since other readers may still need them.
 */
#include "engine/vocoder/intern/records.h"

namespace nhv {

void borrow_vectors(vector_queue& queue, int consumer, int n, hnni::sequence& run, bool final)
{
    run.frames.clear();
    run.frames.reserve(static_cast<std::size_t>(n));
    run.final = final;
    for (int i = 0; i < n; ++i)
        run.frames.push_back(std::move(queue.at(consumer, i)));
    // Advancing comes last, because at counts from the reader's position.
    queue.consume(consumer, n);
}

void return_vectors(vector_queue& queue, int consumer, hnni::sequence& run)
{
    const int n = static_cast<int>(run.frames.size());
    // The reader already stands past the run, so three vectors go to offsets -3, -2 and -1. The
    // run's length and the reader's position must be unchanged since borrowing.
    for (int i = 0; i < n; ++i)
        queue.at(consumer, i - n) = std::move(run.frames[static_cast<std::size_t>(i)]);
    run.frames.clear();
    run.final = false;
}

void reuse_vectors(std::vector<std::unique_ptr<hnni::vector>>& kept, std::size_t n, hnni::sequence& run)
{
    while (run.frames.size() < n && !kept.empty()) {
        if (kept.back())
            run.frames.push_back(std::move(kept.back()));
        kept.pop_back();
    }
}

float_handle copy_frame(const std::vector<float>& frame, float_pool& pool)
{
    auto copy = pool.acquire();
    copy->assign(frame.begin(), frame.end());
    return copy;
}

void copy_frames(frame_queue& queue, int consumer, int n, float_pool& pool, frmbuf_sequence& run, bool final)
{
    run.data.clear();
    run.data.reserve(static_cast<std::size_t>(n));
    run.is_final = final;
    for (int i = 0; i < n; ++i)
        run.data.push_back(copy_frame(*queue.at(consumer, i), pool));
    queue.consume(consumer, n);
}

} // namespace nhv
