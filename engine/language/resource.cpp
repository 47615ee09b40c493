/*
 * Keeps named resources in one registry and loads them on demand, through chains in which one
 * resource takes its content from another. find() calls load(); a string or binary resource reads
 * its source, keeps its own copy, and finish_load() then lets the sources drop theirs. Locks are
 * taken in one order: the registry, a resource, its sources down the chain, and last the
 * directory. Content is handed out as shared pointers, so a reader keeps what it got even after a
 * release.
 */
#include "engine/language/resource.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

#include "engine/language/strutil.h"

namespace clf {

namespace {

struct registry {
    std::mutex mutex; // taken before any resource mutex
    std::vector<std::shared_ptr<resource>> resources;
};

// Built on first use, which the language makes safe between threads.
registry& the_registry()
{
    static registry instance;
    return instance;
}

// A leaf lock: file loads read the directory while find() holds the registry lock.
std::mutex& directory_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& directory_value()
{
    static std::string value;
    return value;
}

// Makes "data" into "data/". An empty path stays empty, which path() takes as no directory.
std::string normalised_directory(const std::string& path)
{
    if (path.empty() || path.back() == '/' || path.back() == '\\')
        return path;
    return path + '/';
}

// Called from the resource constructors, so the variables are read before the first load. When
// they give nothing, the directory stays as it is.
void read_directory_from_environment_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = resource::directory_from_variables(std::getenv("CLF_DIR"), std::getenv("CLFPP_DIR"));
        if (!folder.empty())
            resource::set_directory(folder);
    });
}

} // namespace

const char* resource::cast_error::what() const noexcept
{
    return "Cannot convert the resource to/from the desired type.";
}

resource::resource()
{
    read_directory_from_environment_once();
}

resource::resource(std::string name) : m_name(std::move(name))
{
    read_directory_from_environment_once();
}

// Takes over the source's name, so a whole chain is registered and found under one name.
resource::resource(std::unique_ptr<resource> source) : m_source(std::move(source))
{
    read_directory_from_environment_once();
    if (m_source)
        m_name = m_source->name();
}

resource::~resource() = default;

// The base has nothing to fetch, so loading only sets the flag.
bool resource::load()
{
    set_loaded(true);
    return true;
}

void resource::release() {}

bool resource::reloadable() const
{
    return false;
}

// Called at the end of a successful load, when the content has been copied and the sources need
// not hold it any longer.
void resource::finish_load()
{
    set_loaded(true);
    release_chain(m_source.get(), true);
}

void resource::add(std::unique_ptr<resource> added)
{
    std::shared_ptr<resource> shared(std::move(added));
    // Declared outside the locked block so that the old chain is not destroyed under the registry
    // lock.
    std::shared_ptr<resource> replaced;
    {
        auto& reg = the_registry();
        std::lock_guard lock(reg.mutex);
        auto it = std::find_if(reg.resources.begin(), reg.resources.end(),
                               [&](const auto& r) { return r->name() == shared->name(); });
        if (it == reg.resources.end()) {
            reg.resources.push_back(std::move(shared));
            return;
        }
        // The new resource takes the old one's place in the list, so a name stays unique.
        replaced = std::exchange(*it, std::move(shared));
    }
    // The replaced chain goes when its last reader lets go of it, outside the registry lock.
}

// Loads under the registry lock, which is not recursive: a load() must not call find() or add().
// When loading fails the result is null, but the resource stays registered and a later call tries
// again.
std::shared_ptr<resource> resource::find(const std::string& name, bool load)
{
    auto& reg = the_registry();
    std::lock_guard lock(reg.mutex);
    auto it = std::find_if(reg.resources.begin(), reg.resources.end(),
                           [&](const auto& r) { return r->name() == name; });
    if (it == reg.resources.end())
        return nullptr;
    if (load && !(*it)->load())
        return nullptr;
    return *it;
}

void resource::release_chain(resource* target, bool deep)
{
    if (target == nullptr)
        return;
    std::lock_guard lock(target->m_mutex);
    // A resource with neither a source nor a way to reload is passed over, because its content
    // could not be fetched again.
    if (target->m_source || target->reloadable())
        target->release();
    // The target's lock is still held here, so locks are taken from the top of the chain
    // downwards.
    if (deep && target->m_source)
        release_chain(target->m_source.get(), true);
}

void resource::set_directory(const std::string& path)
{
    std::lock_guard lock(directory_mutex());
    directory_value() = normalised_directory(path);
}

std::string resource::directory()
{
    std::lock_guard lock(directory_mutex());
    return directory_value();
}

// The second folder wins whenever it is set: "a" and "b" give "b/", and an empty second value
// gives an empty result.
std::string resource::directory_from_variables(const char* clf_dir, const char* clfpp_dir)
{
    std::string folder;
    if (clf_dir != nullptr)
        folder = normalised_directory(clf_dir);
    if (clfpp_dir != nullptr)
        folder = normalised_directory(clfpp_dir);
    return folder;
}

// --- file ---

file_resource::file_resource(std::string name, std::string file_name)
    : resource(std::move(name)), m_file_name(std::move(file_name))
{
}

// Only tests that the file opens; the resource that has this one as its source reads the content.
bool file_resource::load()
{
    std::ifstream in(path(), std::ios::binary);
    return static_cast<bool>(in);
}

void file_resource::release() {}

bool file_resource::reloadable() const
{
    return true;
}

// Joins "data/" and "x.txt" to "data/x.txt". A name starting with '/' is used as it stands.
std::string file_resource::path() const
{
    const std::string folder = directory();
    if (folder.empty() || m_file_name.empty() || m_file_name.front() == '/')
        return m_file_name;
    return (std::filesystem::path(folder) / m_file_name).string();
}

// --- string ---

string_resource::string_resource(std::unique_ptr<resource> source) : resource(std::move(source)) {}

// Starts out loaded, as the text is already here.
string_resource::string_resource(std::string name, std::string text)
    : resource(std::move(name)), m_text(std::make_shared<const std::string>(std::move(text)))
{
    set_loaded(true);
}

bool string_resource::load()
{
    // Held for the whole load, so a second thread waits and then finds the flag set.
    std::lock_guard lock(m_mutex);
    if (is_loaded())
        return true;
    if (!m_source)
        return false;
    if (auto* file = dynamic_cast<file_resource*>(m_source.get())) {
        if (!file->load())
            return false;
        m_text = std::make_shared<const std::string>(strutil::read_file(file->path()));
    } else {
        auto& text_source = source_as<string_resource>();
        if (!text_source.load())
            return false;
        // Holds the text by shared pointer while it is copied. It can be null if the source was
        // released after its load.
        auto text = text_source.text();
        if (!text)
            return false;
        m_text = std::make_shared<const std::string>(*text);
    }
    finish_load();
    return true;
}

// Takes no lock because release_chain() calls it with m_mutex held.
void string_resource::release()
{
    if (!is_loaded())
        return;
    m_text.reset();
    set_loaded(false);
}

std::shared_ptr<const std::string> string_resource::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

// --- binary ---

binary_resource::binary_resource(std::unique_ptr<resource> source) : resource(std::move(source)) {}

binary_resource::binary_resource(std::string name, std::vector<std::uint8_t> bytes)
    : resource(std::move(name)), m_bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)))
{
    set_loaded(true);
}

bool binary_resource::load()
{
    std::lock_guard lock(m_mutex);
    if (is_loaded())
        return true;
    // Without a source there is nothing to read, so the resource counts as loaded with the bytes
    // it has.
    if (!m_source) {
        set_loaded(true);
        return true;
    }
    auto& file = source_as<file_resource>();
    // Opened at its end, so the position read below is the file's length.
    std::ifstream in(file.path(), std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff length = in.tellg();
    // The byte count is a signed 32-bit value: larger files are refused.
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max())
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
        return false;
    // Set only after a complete read, so a failed one leaves m_bytes as it was.
    m_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    finish_load();
    return true;
}

// Relies on the caller's lock, like the string's release().
void binary_resource::release()
{
    if (!is_loaded())
        return;
    m_bytes.reset();
    set_loaded(false);
}

std::shared_ptr<const std::vector<std::uint8_t>> binary_resource::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace clf
