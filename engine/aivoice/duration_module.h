#pragma once
// Times the phonemes of the score's note segments: segments go in in score order and come back
// in the same order with one duration in seconds per phoneme, once the network behind the module
// has looked far enough ahead. A loaded voice keeps one module as a prototype; each engine works
// on its own instance and calls it from one thread.

#include "engine/synth/types/score_records.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace qlslab {
class phoneme_duration_cnn;
}

namespace qlx {

class duration_module {
public:
    virtual ~duration_module() = default;

    // Drops every segment in flight; the language stays.
    virtual void reset() = 0;
    virtual std::unique_ptr<duration_module> instantiate(std::uint32_t mode) const = 0;
    // True when one of the model's phoneme sets has a name that contains text.
    virtual bool supports_language(const std::string& text) const = 0;
    virtual bool has_phonesets() const = 0;
    virtual void set_language(const std::string& text) = 0;
    // Whether the model times the phoneme in its language; one outside its phoneme set has no
    // sound. A module without a phoneme set times every phoneme alike.
    virtual bool knows_phoneme(const std::string&) const { return true; }
    // final: no segment follows, so everything still held comes out.
    virtual void push_segment(const note_segment& segment, bool final) = 0;
    // Leaves out untouched when nothing is ready.
    virtual void pop_segment(note_segment& out) = 0;
    virtual bool has_output() const = 0;
};

// The duration module around a streaming phoneme-duration network.
class qlslab_cnn_duration_module final : public duration_module {
public:
    explicit qlslab_cnn_duration_module(std::unique_ptr<qlslab::phoneme_duration_cnn> network);
    ~qlslab_cnn_duration_module() override;

    void reset() override;
    std::unique_ptr<duration_module> instantiate(std::uint32_t mode) const override;
    bool supports_language(const std::string& text) const override;
    bool has_phonesets() const override;
    void set_language(const std::string& text) override;
    bool knows_phoneme(const std::string& phoneme) const override;
    void push_segment(const note_segment& segment, bool final) override;
    void pop_segment(note_segment& out) override;
    bool has_output() const override { return !m_finished.empty(); }

private:
    void complete_oldest(const std::vector<float>& durations);

    std::unique_ptr<qlslab::phoneme_duration_cnn> m_network;
    std::deque<note_segment> m_pending;
    std::deque<note_segment> m_finished;
};

} // namespace qlx
