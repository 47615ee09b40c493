#pragma once
// The base of the language environments: text of one language becomes items, word records and
// phonemes, using language data resources named after the environment's phoneme set. Made only by
// create() and held in shared pointers. One environment may serve several threads at once: the
// lazy loads of the phoneme table and the model are double-checked under m_mutex, and after
// loading every conversion only reads. Options are set right after creation, before sharing.

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/language/jsm_model.h"
#include "engine/language/phoneme_table.h"
#include "engine/language/records.h"

namespace clf {

class environment {
public:
    // Errors hold one string (the name concerned); what() gives a fixed text.
    class error_with_subject : public std::exception {
    public:
        explicit error_with_subject(std::string subject) : m_subject(std::move(subject)) {}
        const std::string& subject() const { return m_subject; }

    private:
        std::string m_subject;
    };
    class invalid_language_error : public error_with_subject {
    public:
        using error_with_subject::error_with_subject;
        const char* what() const noexcept override { return "Invalid language."; }
    };
    class missing_resource_error : public error_with_subject {
    public:
        using error_with_subject::error_with_subject;
        const char* what() const noexcept override { return "Missing resource."; }
    };
    class invalid_phoneset_error : public error_with_subject {
    public:
        using error_with_subject::error_with_subject;
        const char* what() const noexcept override { return "Invalid phoneset."; }
    };
    class unknown_item_error : public error_with_subject {
    public:
        using error_with_subject::error_with_subject;
        const char* what() const noexcept override { return "Unknown item encountered."; }
    };

    // The environment of a language ("english") and phoneme set; no resource is touched yet.
    static std::shared_ptr<environment> create(const std::string& language, const std::string& phoneset);

    virtual ~environment();

    virtual void load_phoneme_table();
    virtual void segment(utterance& target) = 0;
    virtual void convert(utterance& target, bool normalize, bool romanise) = 0;
    virtual void convert_item(item& target, bool romanise) = 0;
    virtual void convert_record(word_record& target) = 0;
    virtual std::vector<word_record> syllabify(const std::vector<std::string>& phonemes);
    virtual std::int32_t codepoint_classes(const std::string& text);
    virtual std::string dictionary_name();
    virtual std::string g2p_model_name();
    virtual std::string phoneme_table_name();

    const std::string& language() const { return m_language; }
    const std::string& phoneset() const { return m_phoneset; }
    const clf::phoneme_table& phoneme_table() const { return m_phoneme_table; }

    void set_option(const std::string& name, bool value);
    void set_option(const std::string& name, const char* value);
    void set_option(const std::string& name, const std::string& value);
    std::string get_option(const std::string& name, std::string default_value) const;
    bool get_bool_option(const std::string& name, bool default_value) const;

    void load_g2p_model();
    // Lower-cases `word` in place; its first dictionary pronunciation, or the model's phonemes.
    std::vector<std::string> pronounce(std::string& word);

protected:
    environment(std::string language, std::string phoneset);
    std::shared_ptr<environment> self() const { return m_self.lock(); }
    // A word typed in its romanised form: pronounced whole and cut into syllables.
    void convert_romanised_word(item& target);

    std::string m_language;
    std::string m_phoneset;
    clf::phoneme_table m_phoneme_table;
    std::weak_ptr<environment> m_self;
    std::unique_ptr<jsm_model> m_g2p;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::string> m_options;
};

} // namespace clf
