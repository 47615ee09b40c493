/*
 * Picks the runtime class from the model's dynamic type and builds it from the model's name and
 * file; only the AI kind also takes the inference settings and the per-note language flag.
 */
#include "render/runtimes/DatabaseRuntime.h"

#include "render/runtimes/QLR2AIDatabaseRuntime.h"
#include "render/runtimes/QLR2AIVoiceDatabaseModel.h"
#include "render/runtimes/QLR2StandardDatabaseRuntime.h"
#include "render/runtimes/QLR2StandardVoiceDatabaseModel.h"

namespace LRS
{
std::shared_ptr<DatabaseRuntime> DatabaseRuntime::createFromModel (std::shared_ptr<DatabaseModel> model, const InferenceSettings& settings)
{
    std::shared_ptr<DatabaseRuntime> runtime;
    if (dynamic_cast<const QLR2StandardVoiceDatabaseModel*> (model.get()) != nullptr)
        runtime = std::make_shared<QLR2StandardDatabaseRuntime> (model->getName(), model->getFile());
    else if (dynamic_cast<const QLR2AIVoiceDatabaseModel*> (model.get()) != nullptr)
        runtime = std::make_shared<QLR2AIDatabaseRuntime> (model->getName(), model->getFile(), settings, model->supportsPerNoteLanguage());
    // Set after construction, so the runtime's constructor cannot use this field. A null model
    // matches neither cast and gives null.
    if (runtime != nullptr)
        runtime->model = std::move (model);
    return runtime;
}
} // namespace LRS
