/*
 * Hands each model operation to the adapter inside the impl record, adding only the teardown order
 * and the storing of the request. The operations go through m_impl and its adapter unchecked, so
 * an instance has to be built from a filled record before any of them is called; the default
 * constructor leaves the record empty.
 */
#include "engine/pitchapi/f0model.h"

#include "engine/inference/backend.h"
#include "engine/inference/parameter_pool.h"
#include "engine/pitchapi/f0model_adapter.h"

namespace qlx::api {

f0model::impl::impl() = default;

f0model::impl::~impl()
{
    // Explicit resets keep the teardown order fixed even if the members of impl are later declared
    // in another order.
    voice.reset();
    adapter.reset();
    pool.reset();
    backend.reset();
}

f0model::f0model() = default;
f0model::f0model(std::unique_ptr<impl> record) : m_impl(std::move(record)) {}
f0model::~f0model() = default;

std::vector<std::string> f0model::get_style_names() const
{
    return m_impl->adapter->get_style_names();
}

style_range f0model::get_style(const std::string& name) const
{
    return m_impl->adapter->get_style(name);
}

void f0model::set_style(const std::string& name, float value)
{
    m_impl->adapter->set_style(name, value);
}

bool f0model::is_supported(std::int32_t feature) const
{
    return m_impl->adapter->is_supported(feature);
}

void f0model::prepare_notes(std::vector<f0_note>& notes)
{
    m_impl->adapter->prepare_notes(notes);
}

double f0model::get_frame_period() const
{
    return m_impl->adapter->get_frame_period();
}

std::vector<float> f0model::generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                           std::int32_t frames)
{
    return m_impl->adapter->generate_curve(notes, reference, frames);
}

std::vector<float> f0model::generate(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                     std::int32_t frames)
{
    return m_impl->adapter->generate(notes, reference, frames);
}

void f0model::evaluate_note(const f0_request& request)
{
    // Stored before it is applied, because adapters read the correction settings from m_request
    // when they generate, not from what evaluate_note receives.
    m_impl->adapter->m_request = request;
    m_impl->adapter->evaluate_note(f0_request(request));
}

void get_version(std::int32_t& major, std::int32_t& minor, std::int32_t& patch)
{
    major = 2;
    minor = 7;
    patch = 0;
}

} // namespace qlx::api
