#pragma once
// A runtime database opened from a synthetic voice, keeping the container bytes and the loader
// alive as long as the database.

#include "engine/container/memstream.h"
#include "engine/voicedb/database.h"
#include "engine/voicedb/database_loader.h"
#include "tools/synthvoice/singing_voice.h"

#include <memory>
#include <string>

namespace qlx::testing {

struct singing_database {
    explicit singing_database(const synthvoice::standard_voice& voice)
    {
        synthvoice::register_singing_language();
        bytes = synthvoice::write_standard_voice(voice);
        loader = std::make_unique<database_loader_nofs>(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 4096), 1);
        db = std::make_shared<database>(*loader, false, true);
    }

    std::string bytes;
    std::unique_ptr<database_loader_nofs> loader;
    std::shared_ptr<database> db;
};

} // namespace qlx::testing
