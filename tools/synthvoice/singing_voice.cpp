#include "tools/synthvoice/singing_voice.h"

#include "tools/synthvoice/singing_language.h"
#include "tools/synthvoice/standard_models.h"

namespace synthvoice {

namespace {

// Short labels keep the joins the unit search weighs between its many candidates cheap.
constexpr double label_length = 0.025; // seconds per label
constexpr int frames_per_label = 5;    // at the 0.005 s acoustic period

// Every label flagged, so that each unit joins the next one in its recording.
qlx::label_list singing_labels(const std::vector<std::string>& names)
{
    qlx::label_list labels;
    for (std::size_t i = 0; i < names.size(); ++i)
        labels.push_back(names[i], true, label_length * static_cast<double>(i + 1));
    return labels;
}

// Recordings that hold every "arpabet" phoneme as a singer records them: each consonant before
// every vowel and before silence, each vowel held ("sil C V1 V1 C V2 V2 ... C Vn Vn C sil", one
// recording a consonant), so that the unit search finds the consonant it is asked for before the
// vowel that follows it, and vowels that run on into a voiced sound, not only into a consonant.
std::vector<std::vector<std::string>> arpabet_recordings()
{
    const auto [vowels, consonants] = singing_vowels_and_consonants();
    std::vector<std::vector<std::string>> recordings;
    for (const auto& consonant : consonants) {
        std::vector<std::string> labels{"sil"};
        for (const auto& vowel : vowels) {
            labels.push_back(consonant);
            labels.push_back(vowel);
            labels.push_back(vowel);
        }
        labels.push_back(consonant);
        labels.push_back("sil");
        recordings.push_back(std::move(labels));
    }
    // A singer's vowels also start from silence and run into one another: without these a note
    // that starts on a vowel takes its onset from a consonant recorded after silence.
    for (const auto& vowel : vowels)
        recordings.push_back({"sil", vowel, vowel, "sil"});
    return recordings;
}

} // namespace

standard_voice make_singing_voice()
{
    standard_voice voice;
    voice.config = valid_database_config();
    auto& config = voice.config;
    config.m_phoneme_categories["br"] = "breath";
    config.m_vocoder_from_acoustic = true;
    config.m_default_pitch_bank = "low";
    config.m_pitch_bank_table = {{48, "low"}, {72, "high"}};
    config.m_pitch_bank_index = {{"low", 0}, {"high", 0}};
    config.m_unit_model_names = {"context"};
    voice.unit_models["context"] = context_network(static_cast<int>(singing_language_phoneme_count()), 4, 5);
    config.m_output_model_key = "variation";
    voice.raw_entries[entry_of(config, "variation", "")] = bytes_of(frame_variation_network(4));
    std::vector<std::vector<std::string>> recordings {
        {"sil", "k", "aa", "s", "aa", "br", "sil"},
        {"sil", "s", "aa", "k", "iy", "sil"},
        {"sil", "n", "aa", "k", "aa", "s", "iy", "sil"},
        {"sil", "y", "aa", "y", "sil"},
    };
    for (auto& recording : arpabet_recordings())
        recordings.push_back(std::move(recording));
    for (const char* name : {"low", "high"}) {
        sub_database sub;
        sub.name = name;
        config.m_sub_database_names.push_back(sub.name);
        config.m_sub_database_groups[sub.name] = sub.name;
        config.m_sub_database_tags[sub.name] = "";
        qlx::config::database::add_group_pair(config.m_group_table, sub.name, sub.name);
        for (std::size_t r = 0; r < recordings.size(); ++r) {
            item it;
            it.name = sub.name + std::to_string(r);
            it.labels = singing_labels(recordings[r]);
            const int frames = static_cast<int>(recordings[r].size()) * frames_per_label;
            it.thumb_frames = 4;
            it.acoustic_frames = frames;
            it.vocoder_frames = 0; // the engine makes vocoder frames from the acoustic ones
            it.sung_frames = true;
            sub.items.push_back(std::move(it));
        }
        voice.subs.push_back(std::move(sub));
    }
    // A consonant recorded before "aa" is preferred where the score has one before "aa".
    voice.rules.rules.push_back({{"*", "*", "*", "#aa"}, {"*", "*", "*", "="}, -0.5});
    return voice;
}

void add_frame_models(standard_voice& voice)
{
    auto& config = voice.config;
    config.m_acoustic.encoded = true;
    // Inputs: three one-hots over the language's phonemes and six values; outputs: the 6
    // coefficients of the 9-value acoustic frames, and one more.
    const int phonemes = static_cast<int>(singing_language_phoneme_count());
    const auto model = stat_model_network(3 * phonemes + 6, 7, 2);
    config.m_first_stat_model_key = "forward-model";
    config.m_second_stat_model_key = "backward-model";
    voice.raw_entries[entry_of(config, "forward-model", "")] = bytes_of(model);
    voice.raw_entries[entry_of(config, "backward-model", "")] = bytes_of(model);
    for (const char* sub : {"low", "high"}) {
        const std::string name = std::string("condition-") + sub;
        config.m_first_vector_map[sub] = name;
        config.m_second_vector_map[sub] = name;
        voice.raw_entries[entry_of(config, name, "")] = bytes_of({sub[0] == 'l' ? 0.2f : -0.2f, 0.7f});
    }
}

} // namespace synthvoice
