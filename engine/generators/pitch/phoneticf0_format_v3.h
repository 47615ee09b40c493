#pragma once
// The rap-aware pitch feature format of the distilled pitch models: the base note features,
// a rap flag, and the rap accent of Mandarin notes as one of five tone features. Read-only
// after loading.

#include "engine/generators/pitch/phoneticf0_format.h"

namespace hnni {
class loader;
}

namespace qlx {

class phoneticf0_format_v3 : public phoneticf0_format {
public:
    explicit phoneticf0_format_v3(hnni::backend* owner);
    static void attach_handler(hnni::loader& target);
    // 8 bytes: classes flag, frame period. Null for any other size.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    void encode_notes(hnni::sequence& out, const std::vector<api::f0_note>& notes,
                      const std::vector<std::string>& languages) const override;

    bool m_use_tone_features = false;

protected:
    std::unique_ptr<phoneticf0_format> blank_copy(hnni::backend* owner) const override;
};

} // namespace qlx
