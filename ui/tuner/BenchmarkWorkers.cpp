/*
 * Builds and times two workloads for the tuner: products with synthetic matrices, and forward
 * passes of a vocoder model loaded from a file. A storage creates the workers, and a worker
 * prepares its inputs in its constructor, so benchmark() times the workload alone. Synthetic
 * workers point into their storage and must be deleted before it.
 */
#include "ui/tuner/BenchmarkWorkers.h"

#include "engine/inference/benchmark.h"
#include "engine/inference/loader.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "ui/tuner/SyntheticMatrices.h"

double BenchmarkWorker::timeCalls (const std::function<void()>& body, int calls) const
{
    // The number of timed calls stays the same after a stop, but the remaining ones do nothing:
    // with 25 calls and a stop after 10, 15 are empty. The average then no longer measures the
    // workload. Without a flag every call runs.
    return hnni::benchmark ([&] {
        if (stop == nullptr || ! stop->load())
            body();
    }, calls);
}

//==============================================================================
SyntheticBenchmarkParameterStorage::SyntheticBenchmarkParameterStorage (hnni::backend& backend, int count, const std::atomic<bool>* stopFlag)
    : BenchmarkParameterStorage (backend, stopFlag),
      floatMatrix (SyntheticMatrices::createSyntheticSparseMatrix (backend)),
      quantizedMatrix (SyntheticMatrices::createSyntheticQuantizedMatrix (backend)),
      vectorCount (count)
{
}

SyntheticBenchmarkParameterStorage::~SyntheticBenchmarkParameterStorage()
{
    // The matrices go before the base's pool, in the reverse order of their creation.
    quantizedMatrix.reset();
    floatMatrix.reset();
}

std::unique_ptr<BenchmarkWorker> SyntheticBenchmarkParameterStorage::createWorker()
{
    return std::make_unique<SyntheticBenchmarkWorker> (*this);
}

std::unique_ptr<BenchmarkWorker> VocoderBenchmarkParameterStorage::createWorker()
{
    return std::make_unique<VocoderBenchmarkWorker> (*this);
}

//==============================================================================
SyntheticBenchmarkWorker::SyntheticBenchmarkWorker (SyntheticBenchmarkParameterStorage& storage)
    : BenchmarkWorker ("SyntheticBenchmarkWorker", storage.stop),
      floatMatrix (storage.floatMatrix.get()),
      quantizedMatrix (storage.quantizedMatrix.get()),
      measuredCalls (storage.measuredCalls)
{
    // Each worker has its own vectors, so workers on several threads share only the matrices,
    // which they hold as const.
    auto* backend = storage.pool.backend();
    for (int i = 0; i < storage.vectorCount; ++i)
    {
        inputs.push_back (backend->new_vector (storage.inputSize, false, false));
        outputs.push_back (backend->new_vector (storage.outputSize, false, false));
        inputs.back()->fill_normal (0.0f, 1.0f);
    }
}

SyntheticBenchmarkWorker::~SyntheticBenchmarkWorker() = default;

void SyntheticBenchmarkWorker::multiplyAll()
{
    // Both matrices write to the same output, since the time matters here and not the result. A
    // matrix may have no auxiliary part, hence the null check.
    for (size_t i = 0; i < inputs.size(); ++i)
        for (const auto* m : { floatMatrix, quantizedMatrix })
        {
            m->mul (*outputs[i], *inputs[i]);
            if (const auto* auxiliary = m->auxiliary())
                auxiliary->mul_add (*outputs[i], *inputs[i]);
        }
}

double SyntheticBenchmarkWorker::benchmark (bool warmUp)
{
    return timeCalls ([this] { multiplyAll(); }, warmUp ? 1 : measuredCalls);
}

// Grows in proportion to the number of vectors and takes its dimensions from the float matrix. The
// 1e-9 in the factor turns the count into billions, to match the GFLOPs unit.
double SyntheticBenchmarkWorker::getWorkPerCall() const
{
    // The factors in single precision, as the figures the tuner has always shown.
    const auto perVector = (float) floatMatrix->rows() * (float) floatMatrix->cols() * SyntheticMatrices::density;
    return (double) (perVector * (float) inputs.size()) * 2.0e-9;
}

//==============================================================================
VocoderBenchmarkWorker::VocoderBenchmarkWorker (VocoderBenchmarkParameterStorage& storage)
    : BenchmarkWorker ("VocoderBenchmarkWorker", storage.stop), measuredCalls (storage.measuredCalls)
{
    juce::MemoryBlock image;
    // The loader takes the size as an int, so a larger file is refused before the cast. Each early
    // return leaves model null, which isValid() reports.
    if (! storage.payload.loadFileAsData (image) || image.getSize() > (size_t) std::numeric_limits<int>::max())
        return;

    std::unique_ptr<hnni::component> root;
    {
        hnni::loader loader (storage.pool);
        // The handlers must be attached before load(), which needs them to build the model's
        // components.
        qlslab::loader::attach_handlers (loader);
        root = loader.load (static_cast<const unsigned char*> (image.getData()), (int) image.getSize());
    }
    // The cast also gives null for a null root. On a return here root still owns the component and
    // deletes it.
    auto* vocoder = dynamic_cast<qlslab::vocoder_generic_autoregressive*> (root.get());
    if (vocoder == nullptr || vocoder->m_format == nullptr)
        return;
    // Ownership moves from root to model only once the type and format are known to be right.
    root.release();
    model.reset (vocoder);

    auto* backend = storage.pool.backend();
    const auto frameSize = model->m_format->raw_frame_size();
    inputs.frames.resize (frameCount);
    for (auto& frame : inputs.frames)
    {
        // Freshly resized frames are null and get a vector of the size the model's format asks
        // for.
        if (frame == nullptr || frame->size() != frameSize)
            frame = backend->new_vector (frameSize, false, false);
        frame->fill_uniform (0.0f, 1.0f);
        // Set after the fill, which would overwrite it. A frame with a single value has no index
        // 1.
        if (frameSize > 1)
            frame->set (1, 261.63f);
    }
}

// Defined here because the header only declares the model's type, and deleting it through
// unique_ptr needs the full one.
VocoderBenchmarkWorker::~VocoderBenchmarkWorker() = default;

double VocoderBenchmarkWorker::benchmark (bool warmUp)
{
    // A fixed figure, not a timing; isValid() tells the two apart.
    if (model == nullptr)
        return 1.0;
    try
    {
        // forward() fills outputs, whose frames getWorkPerCall() counts, so that figure is 0 until
        // a call has run. If this throws, isValid() still returns true.
        return timeCalls ([this] { model->forward (&outputs, inputs); }, warmUp ? 1 : measuredCalls);
    }
    catch (const std::exception&)
    {
        // A model whose shapes do not fit its own frames: measured as the missing model is.
        return 1.0;
    }
}
