/*
 * Turns model images into a ready f0model. A build object creates the backend, a pool on it and a
 * loader that fills the pool; load<T> parses an image and accepts it only if its root has the
 * wanted type, and one of gen1 to gen5 wraps the typed model in its adapter. finish then moves the
 * record into the f0model, so one build yields at most one instance. The create functions differ
 * in where the images come from and which types they try, and they all run inside guarded, which
 * turns exceptions from damaged input into null.
 */
#include "engine/pitchapi/f0model_factory.h"

#include "engine/container/container.h"
#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/inference/backend_eigen.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/f0_joint_vae_ar.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/pitchapi/cnn_duration_source.h"
#include "engine/pitchapi/dds_settings_text.h"
#include "engine/pitchapi/f0_exemplar_model.h"
#include "engine/pitchapi/f0model_gen1.h"
#include "engine/pitchapi/f0model_gen4.h"
#include "engine/pitchapi/f0model_gen5.h"
#include "engine/pitchapi/voice_durations.h"
#include "engine/voicedb/voice_loader.h"

#include <new>

namespace qlx::api {

namespace {

// Which component families a factory's loader knows.
enum handler_set : unsigned { zoo_only = 0, first_generation = 1, distilled = 2 };

std::unique_ptr<hnni::backend> make_backend()
{
    if (hnni::backend_asmjit::is_supported())
        return std::make_unique<hnni::backend_asmjit>(hnni::backend_asmjit::options(true));
    auto eigen = std::make_unique<hnni::backend_eigen>();
    // The fixed seed gives the fallback backend a known starting state; the second- to
    // fourth-generation adapters seed the backend again from the request in evaluate_note.
    eigen->seed(1);
    return eigen;
}

// A half-built instance and the loader that fills its pool.
struct build {
    // Declared before the loader, so an abandoned build destroys the loader first, while the pool
    // it was given still exists.
    std::unique_ptr<f0model::impl> record = std::make_unique<f0model::impl>();
    std::unique_ptr<hnni::loader> loader;

    // The argument is a set of handler_set bits: first_generation | distilled is 3 and attaches
    // both families on top of the common handlers, while distilled alone is 2 and leaves out the
    // exemplar and note-attribute handlers.
    explicit build(unsigned handlers)
    {
        record->backend = make_backend();
        record->pool = std::make_unique<hnni::parameter_pool>(record->backend.get());
        loader = std::make_unique<hnni::loader>(*record->pool);
        qlslab::loader::attach_handlers(*loader);
        if (handlers & first_generation) {
            f0_exemplar_model::attach(*loader);
            f0_note_attr_model::attach(*loader);
        }
        if (handlers & distilled)
            f0_generator_dds::attach_handler(*loader);
    }

    // The image's root as T; null (and the component discarded) for anything else.
    template <typename T>
    std::unique_ptr<T> load(const void* data, std::int32_t size)
    {
        if (data == nullptr || size <= 0)
            return nullptr;
        std::unique_ptr<hnni::component> root = loader->load(static_cast<const unsigned char*>(data), size);
        // A null root ends here too, since dynamic_cast of a null pointer gives null. On a
        // mismatch root still owns the component and deletes it on return.
        auto* typed = dynamic_cast<T*>(root.get());
        if (typed == nullptr)
            return nullptr;
        // typed points to the object root owns, so root has to give it up before the new
        // unique_ptr takes over, or it would be deleted twice.
        root.release();
        return std::unique_ptr<T>(typed);
    }

    template <typename T>
    std::unique_ptr<T> load(const std::string& bytes)
    {
        return load<T>(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    std::unique_ptr<f0model> finish(std::unique_ptr<f0model_adapter> adapter)
    {
        if (!adapter)
            return nullptr;
        record->adapter = std::move(adapter);
        // The loader was built on the pool, which is about to leave with the record, so it goes
        // first. After the move record is null and this build is spent.
        loader.reset();
        return std::make_unique<f0model>(std::move(record));
    }

    // Second to fourth generation: the default request, applied once.
    std::unique_ptr<f0model> finish_applied(std::unique_ptr<f0model_adapter> adapter)
    {
        // The adapter is used unchecked and must not be null; gen2, gen3 and gen4 each pass one
        // fresh from make_unique. Evaluating here gives the model its parameters and seed even if
        // the caller never sends a request.
        adapter->evaluate_note(adapter->m_request);
        return finish(std::move(adapter));
    }

    std::unique_ptr<f0model> gen1(std::unique_ptr<f0_exemplar_model> model)
    {
        return model ? finish(std::make_unique<f0model_gen1>(std::move(model))) : nullptr;
    }

    std::unique_ptr<f0model> gen2(std::unique_ptr<qlslab::f0_gru_decoder> decoder,
                                  std::unique_ptr<qlslab::f0_embedding_predictor_ncsn> predictor)
    {
        auto generator = std::make_unique<qlslab::f0_generator_ae_ncsn>(std::move(decoder), std::move(predictor));
        // The adapter works on a reference to the backend. Moving the record later moves only the
        // owning pointer, so the backend keeps its address.
        return finish_applied(std::make_unique<f0model_gen2>(*record->backend, std::move(generator)));
    }

    std::unique_ptr<f0model> gen3(std::unique_ptr<qlslab::f0_joint_vae_ar> joint)
    {
        auto generator = std::make_unique<qlslab::f0_generator_vae_ar>(std::move(joint));
        return finish_applied(std::make_unique<f0model_gen3>(*record->backend, std::move(generator)));
    }

    std::unique_ptr<f0model> gen4(std::unique_ptr<qlslab::f0_generator_gen4> generator)
    {
        return finish_applied(std::make_unique<f0model_gen4>(*record->backend, std::move(generator)));
    }

    template <typename Generator>
    std::unique_ptr<f0model> gen5(std::unique_ptr<f0_duration_source> durations, std::unique_ptr<Generator> generator)
    {
        // Both halves are tested here, so callers can pass on the result of duration_network or
        // voice_durations without checking it.
        if (!durations || !generator)
            return nullptr;
        return finish(std::make_unique<f0model_gen5>(std::make_unique<f0_engine>(std::move(durations), std::move(generator))));
    }

    std::unique_ptr<f0_duration_source> duration_network(const void* data, std::int32_t size)
    {
        auto network = load<qlslab::phoneme_duration_cnn>(data, size);
        if (!network)
            return nullptr;
        return std::make_unique<cnn_duration_source>(std::move(network));
    }

    // The durations of the AI voice in the container; the voice stays with the instance.
    std::unique_ptr<f0_duration_source> voice_durations(nofs::container& container)
    {
        // This takes the stream out of the container, so whatever else is needed from the
        // container has to be read before this call. Both callers load their generator, and the
        // settings if present, first.
        auto voice = std::make_shared<voice_loader_nofs>(container.release_stream());
        record->voice = voice;
        return voice_duration_source(voice);
    }
};

std::unique_ptr<f0model> probe_container(std::unique_ptr<nofs::stream> stream)
{
    if (!stream)
        return nullptr;
    nofs::container container(std::move(stream), false);
    if (!container.is_open())
        return nullptr;
    build b(first_generation | distilled);
    const auto read = [&](const char* name) { return container.read_file(name); };

    // A present entry settles the outcome: if its image does not load, the answer is null and the
    // entries below are not tried.
    if (container.exists("f0model"))
        return b.gen1(b.load<f0_exemplar_model>(read("f0model")));
    // This generation needs two images, so a container holding only one of them goes on to the
    // checks below.
    if (container.exists("f0model-g2a") && container.exists("f0model-g2b")) {
        auto decoder = b.load<qlslab::f0_gru_decoder>(read("f0model-g2a"));
        auto predictor = b.load<qlslab::f0_embedding_predictor_ncsn>(read("f0model-g2b"));
        if (!decoder || !predictor)
            return nullptr;
        return b.gen2(std::move(decoder), std::move(predictor));
    }
    if (container.exists("f0model-g3")) {
        auto joint = b.load<qlslab::f0_joint_vae_ar>(read("f0model-g3"));
        return joint ? b.gen3(std::move(joint)) : nullptr;
    }
    if (container.exists("f0model-g4")) {
        auto generator = b.load<qlslab::f0_generator_gen4>(read("f0model-g4"));
        return generator ? b.gen4(std::move(generator)) : nullptr;
    }
    if (container.exists("f0model-g5")) {
        auto generator = b.load<f0_generator_gen5>(read("f0model-g5"));
        if (!generator)
            return nullptr;
        // A duration network stored next to the generator takes precedence; without one the
        // durations come from the voice in the same container.
        if (container.exists("f0model-g5d")) {
            const std::string network = read("f0model-g5d");
            return b.gen5(b.duration_network(network.data(), static_cast<std::int32_t>(network.size())), std::move(generator));
        }
        return b.gen5(b.voice_durations(container), std::move(generator));
    }

    std::string name = "f0model-dds";
    // The last name present wins: with f0model-dds and f0model-dds3 in the container, name ends as
    // f0model-dds3. If neither later name exists it stays f0model-dds, which is then checked like
    // the others.
    for (const char* later : {"f0model-dds2", "f0model-dds3"}) {
        if (container.exists(later))
            name = later;
    }
    if (!container.exists(name))
        return nullptr;
    auto generator = b.load<f0_generator_dds>(read(name.c_str()));
    if (!generator)
        return nullptr;
    if (container.exists("f0model-configs")) {
        const auto settings = parse_dds_settings(read("f0model-configs"));
        // A damaged settings text makes the voice's pitch model unusable, not the caller's problem.
        if (!settings)
            return nullptr;
        // Applied while the generator is still held by its own type; gen5 moves it into the
        // engine.
        generator->apply_settings(*settings);
    }
    return b.gen5(b.voice_durations(container), std::move(generator));
}

// Failures of damaged input are answered with null; only memory exhaustion propagates.
template <typename Factory>
std::unique_ptr<f0model> guarded(Factory&& factory)
{
    try {
        return factory();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to stand before the
        // general one, or running out of memory would look like a damaged model.
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<f0model> create_f0model(std::unique_ptr<nofs::stream> container_stream)
{
    return guarded([&] { return probe_container(std::move(container_stream)); });
}

std::unique_ptr<f0model> create_f0model_from_memory(const void* data, std::int32_t size)
{
    return guarded([&]() -> std::unique_ptr<f0model> {
        build b(first_generation);
        // The tries parse the same bytes again. A root of another type is discarded and leaves the
        // build usable for the next try, while an exception ends them all with null.
        if (auto exemplars = b.load<f0_exemplar_model>(data, size))
            return b.gen1(std::move(exemplars));
        if (auto joint = b.load<qlslab::f0_joint_vae_ar>(data, size))
            return b.gen3(std::move(joint));
        if (auto generator = b.load<qlslab::f0_generator_gen4>(data, size))
            return b.gen4(std::move(generator));
        return nullptr;
    });
}

std::unique_ptr<f0model> create_f0model_with_duration(const void* first, std::int32_t first_size, const void* second,
                                                      std::int32_t second_size)
{
    return guarded([&]() -> std::unique_ptr<f0model> {
        build b(distilled);
        auto decoder = b.load<qlslab::f0_gru_decoder>(first, first_size);
        auto predictor = b.load<qlslab::f0_embedding_predictor_ncsn>(second, second_size);
        if (decoder && predictor)
            return b.gen2(std::move(decoder), std::move(predictor));
        // Reached when the two images are not a second-generation pair; the first is now read
        // again as a duration network.
        std::unique_ptr<f0_duration_source> durations = b.duration_network(first, first_size);
        // durations is moved only inside the branch that is taken, so when this load gives null
        // the distilled try below still has it.
        if (auto generator = b.load<f0_generator_gen5>(second, second_size); durations && generator)
            return b.gen5(std::move(durations), std::move(generator));
        if (auto generator = b.load<f0_generator_dds>(second, second_size); durations && generator)
            return b.gen5(std::move(durations), std::move(generator));
        return nullptr;
    });
}

} // namespace qlx::api
