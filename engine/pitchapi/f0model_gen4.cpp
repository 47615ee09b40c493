/*
 * Keeps one weight per style-book name and turns requests into generator parameters, seeds and a
 * language choice. Changing a weight mixes the whole style again and hands the result to the
 * generator, while drawing the curve is left to the f0model_qlslab base through get_generator.
 */
#include "engine/pitchapi/f0model_gen4.h"

#include "engine/inference/backend.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/families/pitch/f0_gen4.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/foldedf0_format.h"

#include <cmath>

namespace qlx::api {

f0model_gen4::f0model_gen4(hnni::backend& backend, std::unique_ptr<qlslab::f0_generator_gen4> generator)
    : f0model_qlslab(backend), m_generator(std::move(generator))
{
    if (const qlslab::style_book* book = m_generator->m_style_book) {
        m_weights.assign(book->names.size(), 0.0f);
        // Without a base style the weights mix absolute styles: start from the first.
        if (book->base_style == nullptr && !m_weights.empty())
            m_weights.front() = 1.0f;
    }
}

f0model_gen4::~f0model_gen4()
{
    m_weights.clear();
    m_generator.reset();
}

std::vector<std::string> f0model_gen4::get_style_names() const
{
    if (const qlslab::style_book* book = m_generator->m_style_book)
        return book->names;
    return {};
}

style_range f0model_gen4::get_style(const std::string&) const
{
    const qlslab::style_book* book = m_generator->m_style_book;
    // The range depends on the book, not on the name: weights of absolute styles run from 0 to 1,
    // and offsets from a base style may also be negative.
    if (book != nullptr && book->base_style == nullptr)
        return {0.0f, 1.0f};
    return {-1.0f, 1.0f};
}

void f0model_gen4::set_style(const std::string& name, float value)
{
    const qlslab::style_book* book = m_generator->m_style_book;
    if (book == nullptr || book->names.empty())
        return;
    for (std::size_t i = 0; i < book->names.size() && i < m_weights.size(); ++i) {
        if (book->names[i] == name) {
            m_weights[i] = value;
            break;
        }
    }
    // All weights go into the mix, so styles set earlier keep their share. An unknown name changes
    // no weight and mixes the same values again.
    const std::unique_ptr<hnni::vector> mix = book->mix_styles(m_weights);
    m_generator->set_style(mix ? mix->to_floats() : std::vector<float>{});
}

bool f0model_gen4::is_supported(std::int32_t feature) const
{
    return feature == 0 || feature == 2 || feature == 3 || feature == 4;
}

void f0model_gen4::evaluate_note(const f0_request& request)
{
    const float x = request.expressiveness;
    // The two pieces meet at x = 0.5, where 1.4 * 0.5 + 0.3 = 1; x = 0 gives 0.3.
    const float temperature = x < 0.5f ? 1.4f * x + 0.3f : 1.0f;
    // Rises slowly and then steeply: 0 at x = 0, about 0.08 at 0.5 and 1 at 1.
    const float width = 1.0f - std::cos(x * x * 1.5707964f);
    m_generator->set_params(temperature, width);
    m_generator->seed(static_cast<unsigned int>(request.seed));
    m_backend.seed(static_cast<unsigned int>(request.seed));
    if (!request.language.empty())
        m_generator->m_model->m_format->select_language(request.language, request.phoneset);
}

qlslab::f0_generator& f0model_gen4::get_generator() const
{
    return *m_generator;
}

} // namespace qlx::api
