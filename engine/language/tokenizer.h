#pragma once
// The Japanese word tokenizer: a pointwise word-boundary classifier over hashed character and
// character-type features in a small window, and its online training. Loading and training
// write the whole object and are serialised by the owner; once loaded, tokenize() and
// boundary_score() only read, so any number of threads may segment at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clf {

class tokenizer {
public:
    // Throws std::invalid_argument for a header that breaks the model's limits (see valid_header).
    tokenizer(std::int32_t unigram_bits, std::int32_t bigram_bits, std::int32_t char_unigram_window,
              std::int32_t char_bigram_window, std::int32_t type_unigram_window, std::int32_t type_bigram_window,
              double confidence, double aggressiveness);
    virtual ~tokenizer() = default;

    // Zero weights and unit variances for the current header; not loaded afterwards.
    void allocate();
    bool is_loaded() const { return m_loaded.load(std::memory_order_acquire); }

    // The text form: a header row of six integers, then one weight a row. False, with nothing
    // changed, for a malformed or out-of-limits model.
    bool load_table(const std::vector<std::vector<std::string>>& rows);
    // The binary form: six header values, then the weights. False, with nothing changed, likewise.
    bool load_floats(const std::vector<float>& values);

    // One string per character in, the words out; concatenated they give the input back.
    std::vector<std::string> tokenize(const std::vector<std::string>& characters) const;
    // The score of padded[position], a list with W1 padding entries on each side; positive
    // starts a word.
    double boundary_score(const std::vector<std::string>& padded, std::size_t position) const;

    virtual std::string type_tag(const std::string& character) const;
    virtual std::uint64_t feature_hash(const std::string& feature) const;
    virtual bool feature_sign(const std::string& feature) const;
    virtual void add_feature(const std::string& feature, std::int32_t dim, double* section) const;
    virtual void score_feature(const std::string& feature, std::int32_t dim, const double* section, double& score) const;

    // One training pass over words in text order; returns the running accuracy.
    double train(const std::vector<std::string>& words);
    // The dense feature vector of padded[position] (training's view of the features).
    std::vector<double> feature_vector(const std::vector<std::string>& padded, std::size_t position) const;
    // The text form of the model.
    std::vector<std::vector<std::string>> to_table() const;

    const std::vector<double>& weights() const { return m_weights; }
    const std::vector<double>& variances() const { return m_variances; }
    double accuracy() const { return m_accuracy; }

    struct header {
        std::int32_t unigram_bits;
        std::int32_t bigram_bits;
        std::int32_t char_unigram_window;
        std::int32_t char_bigram_window;
        std::int32_t type_unigram_window;
        std::int32_t type_bigram_window;
    };
    // Bits in 0..29, 0 <= T1 <= W1, 0 <= W2 <= W1, 0 <= T2 <= W2 and at most max_weights weights.
    static bool valid_header(const header& candidate);
    // The weight total of a header with bits in 0..29 and windows of at most 2^20, exactly.
    static std::int64_t weight_count(const header& candidate);
    // A model beyond this size is refused: its arrays alone would take gigabytes.
    static constexpr std::int64_t max_weights = std::int64_t{1} << 26;

private:
    // Sorted indices and values of the non-zero features of padded[position]; the training
    // update touches only these, in index order, which keeps its sums identical to the dense ones.
    std::vector<std::pair<std::size_t, double>> sparse_features(const std::vector<std::string>& padded,
                                                                std::size_t position) const;
    using feature_visitor = std::function<void(const std::string& feature, std::int32_t dim, std::size_t section)>;
    // Calls visit for every feature of padded[position] with its section size and first index.
    void for_each_feature(const std::vector<std::string>& padded, std::size_t position,
                          const feature_visitor& visit) const;
    // Replaces header and arrays at once, after everything has been checked.
    void replace_model(const header& parsed, std::vector<double> weights);
    header current_header() const;

    std::vector<double> m_weights;
    std::vector<double> m_variances;
    std::int32_t m_unigram_bits;
    std::int32_t m_bigram_bits;
    std::int32_t m_char_unigram_window;
    std::int32_t m_char_bigram_window;
    std::int32_t m_type_unigram_window;
    std::int32_t m_type_bigram_window;
    double m_confidence;
    double m_aggressiveness;
    // Set last, with release: a thread that sees it set sees the whole model.
    std::atomic<bool> m_loaded{false};
    double m_accuracy = 0.0;
};

} // namespace clf
