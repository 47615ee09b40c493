/*
 * Times segments by queueing a copy of each and giving every result of the network to the oldest
 * copy that still lacks one. Results carry no identity, so they are matched to segments purely by
 * order, even when the network answers later than it is fed. A finished copy waits until
 * pop_segment takes it from the front.
 */
#include "engine/pitchapi/cnn_duration_source.h"

#include "engine/models/families/duration/phoneme_duration_cnn.h"

namespace qlx {

namespace {

qlslab::note duration_note(const note_segment& segment)
{
    qlslab::note n(segment.source.pitch, segment.phonemes, static_cast<float>(segment.source.duration));
    const auto& items = segment.source.items;
    // The shorter list bounds the loop; a phoneme whose item names no language keeps what the note
    // constructor gave it.
    for (std::size_t i = 0; i < n.languages.size() && i < items.size(); ++i) {
        if (!items[i].language.empty())
            n.languages[i] = items[i].language + "-" + items[i].phoneset;
    }
    return n;
}

} // namespace

cnn_duration_source::cnn_duration_source(std::unique_ptr<qlslab::phoneme_duration_cnn> network)
    : m_network(std::move(network))
{
}

cnn_duration_source::~cnn_duration_source() = default;

void cnn_duration_source::reset()
{
    m_queue.clear();
    m_network->reset();
}

void cnn_duration_source::set_language(const std::string& key)
{
    m_network->set_language(key);
}

void cnn_duration_source::finish_oldest(const std::vector<float>& durations)
{
    for (queued& q : m_queue) {
        if (q.finished)
            continue;
        q.segment.timings.assign(durations.begin(), durations.end());
        q.finished = true;
        return;
    }
}

void cnn_duration_source::push_segment(const note_segment& segment, bool last)
{
    // Queued before the network is fed, because push_note can return durations at once and
    // finish_oldest needs an entry to receive them.
    m_queue.push_back({segment, false});
    std::vector<float> durations;
    if (m_network->push_note(durations, duration_note(segment)))
        finish_oldest(durations);
    while (m_network->pop_durations(durations))
        finish_oldest(durations);
    if (last) {
        while (m_network->flush(durations))
            finish_oldest(durations);
    }
}

void cnn_duration_source::pop_segment(note_segment& segment)
{
    if (m_queue.empty() || !m_queue.front().finished)
        return;
    segment = std::move(m_queue.front().segment);
    m_queue.pop_front();
}

} // namespace qlx
