/*
 * Pairs note segments with the phoneme durations a streaming network returns for them. A pushed
 * segment waits in a pending queue while its note goes through the network; each answer completes
 * the oldest waiting segment and moves it to the finished queue, where the caller pops it. The
 * pairing rests on order alone, so the queues and the network must be reset together.
 */
#include "engine/aivoice/duration_module.h"

#include "engine/aivoice/phoneset_names.h"
#include "engine/models/families/duration/duration_format.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/blocks/features/phoneset.h"

#include <stdexcept>

namespace qlx {

qlslab_cnn_duration_module::qlslab_cnn_duration_module(std::unique_ptr<qlslab::phoneme_duration_cnn> network)
    : m_network(std::move(network))
{
    // Checked once here, because the other methods use the network without testing it.
    if (!m_network)
        throw std::invalid_argument("duration module without a network");
}

qlslab_cnn_duration_module::~qlslab_cnn_duration_module()
{
    m_pending.clear();
    m_finished.clear();
}

void qlslab_cnn_duration_module::reset()
{
    // A note left in the network would answer later and be paired with a segment of the next
    // score.
    m_pending.clear();
    m_finished.clear();
    m_network->reset();
}

std::unique_ptr<duration_module> qlslab_cnn_duration_module::instantiate(std::uint32_t) const
{
    // The new instance gets its own network and starts with empty queues; segments in flight stay
    // with this one. The mode is ignored.
    auto copy = hnni::clone_as<qlslab::phoneme_duration_cnn>(*m_network, nullptr);
    if (!copy)
        throw std::runtime_error("the duration network cannot be copied");
    return std::make_unique<qlslab_cnn_duration_module>(std::move(copy));
}

bool qlslab_cnn_duration_module::supports_language(const std::string& text) const
{
    return format_has_phoneset(m_network->m_format, text);
}

bool qlslab_cnn_duration_module::has_phonesets() const
{
    return format_lists_phonesets(m_network->m_format);
}

void qlslab_cnn_duration_module::set_language(const std::string& text)
{
    m_network->set_language(text);
}

bool qlslab_cnn_duration_module::knows_phoneme(const std::string& phoneme) const
{
    const auto* format = m_network->m_format;
    const auto* set = format != nullptr ? format->phoneset_for(m_network->m_language) : nullptr;
    // Without a format or a phoneme set for the language there is nothing to test against, so
    // every phoneme counts as known.
    return set == nullptr || set->index_of(phoneme, "") >= 0;
}

void qlslab_cnn_duration_module::push_segment(const note_segment& segment, bool final)
{
    qlslab::note n(segment.source.pitch, segment.phonemes, static_cast<float>(segment.source.duration));
    const auto& items = segment.source.items;
    // Items without a language keep the entry the note was built with; others get a tag such as
    // "ja-x" for language "ja" and phoneme set "x".
    for (std::size_t i = 0; i < items.size() && i < n.languages.size(); ++i)
        if (!items[i].language.empty())
            n.languages[i] = items[i].language + "-" + items[i].phoneset;
    // Queued before the network runs, so a network without look-ahead can answer this very one.
    m_pending.push_back(segment);
    std::vector<float> durations;
    // The network answers every note once, in order; a note without phonemes is answered with an
    // empty list, which still completes its segment.
    if (m_network->push_note(durations, n))
        complete_oldest(durations);
    // With one note of look-ahead, pushing A gives nothing, pushing B completes A, and the flush
    // completes B.
    if (final)
        while (m_network->flush(durations))
            complete_oldest(durations);
}

void qlslab_cnn_duration_module::complete_oldest(const std::vector<float>& durations)
{
    // An answer with no segment waiting is dropped.
    if (m_pending.empty())
        return;
    note_segment segment = std::move(m_pending.front());
    m_pending.pop_front();
    segment.timings.assign(durations.begin(), durations.end());
    m_finished.push_back(std::move(segment));
}

void qlslab_cnn_duration_module::pop_segment(note_segment& out)
{
    if (m_finished.empty())
        return;
    out = std::move(m_finished.front());
    m_finished.pop_front();
}

} // namespace qlx
