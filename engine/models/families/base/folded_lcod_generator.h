#pragma once
// The defaults of the spectral-frame generator interface that the timbre generators inherit:
// a language tag, no style book and no style weights. One thread at a time.

#include <string>
#include <vector>

namespace qlslab {

class style_book;

class folded_lcod_generator {
public:
    virtual ~folded_lcod_generator() = default;

    virtual void set_language(const std::string& tag) { m_language = tag; }
    virtual qlslab::style_book* style_book() const { return nullptr; }
    virtual void set_style_weights(const std::vector<float>&) {}

    std::string m_language;
};

} // namespace qlslab
