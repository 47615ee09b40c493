#pragma once
// Named, layered, lazily loaded language data. A resource builds its data from its source on the
// first load and then tells the layers below it to drop theirs, so only the outermost form stays
// in memory. Registered resources are shared: find() hands out shared ownership, and readers take
// snapshots of a resource's data, which stay valid even when another thread releases it.
//
// Locks: the registry lock guards the registry; each resource has its own mutex, taken by its
// load and by release_chain(). The registry lock comes before any resource mutex, and a resource's
// mutex before those of the layers below it.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clf {

class resource {
public:
    class cast_error : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    resource();
    explicit resource(std::string name);
    // A layer over `source`: takes ownership of it and carries its name.
    explicit resource(std::unique_ptr<resource> source);
    virtual ~resource();

    resource(const resource&) = delete;
    resource& operator=(const resource&) = delete;

    // Makes the data available; true on success. The base only marks itself loaded.
    virtual bool load();
    // Drops the loaded data. Called with the resource's mutex held.
    virtual void release();
    virtual bool reloadable() const;

    const std::string& name() const { return m_name; }
    resource* source() const { return m_source.get(); }
    bool is_loaded() const { return m_loaded.load(std::memory_order_acquire); }

    // Registers a resource, replacing one of the same name at its position.
    static void add(std::unique_ptr<resource> added);
    // The registered resource of that name, loaded first when `load` is set; null when there is
    // none or loading failed. Exceptions of the load propagate.
    static std::shared_ptr<resource> find(const std::string& name, bool load);
    // Releases `target` and, when deep, every layer below it, holding the mutexes top-down.
    static void release_chain(resource* target, bool deep);

    // The folder prefixed to relative data file names; a '/' is appended when missing.
    static void set_directory(const std::string& path);
    static std::string directory();
    // The folder named by the variables CLF_DIR and CLFPP_DIR (the latter wins), either may be null.
    static std::string directory_from_variables(const char* clf_dir, const char* clfpp_dir);

protected:
    // For the load of a layer: the source as the kind this layer is built from, or cast_error.
    template <typename kind>
    kind& source_as() const
    {
        auto* typed = dynamic_cast<kind*>(m_source.get());
        if (typed == nullptr)
            throw cast_error();
        return *typed;
    }
    // Marks the layer loaded and drops the data of every layer below it.
    void finish_load();
    void set_loaded(bool loaded) { m_loaded.store(loaded, std::memory_order_release); }

    std::string m_name;
    std::unique_ptr<resource> m_source;
    mutable std::mutex m_mutex;

private:
    std::atomic<bool> m_loaded{false};
};

// The bottom of a chain: a data file. Loading checks that the file can be opened.
class file_resource : public resource {
public:
    file_resource(std::string name, std::string file_name);
    bool load() override;
    void release() override;
    bool reloadable() const override;

    const std::string& file_name() const { return m_file_name; }
    // The file name inside the resource directory; an absolute file name stands as it is.
    std::string path() const;

private:
    std::string m_file_name;
};

// The bytes of a text file, read from a file resource or copied from another string resource.
class string_resource : public resource {
public:
    explicit string_resource(std::unique_ptr<resource> source);
    // Text placed in memory: loaded from the start and never dropped by release_chain().
    string_resource(std::string name, std::string text);
    bool load() override;
    void release() override;

    // A snapshot of the text; null while not loaded.
    std::shared_ptr<const std::string> text() const;

private:
    std::shared_ptr<const std::string> m_text;
};

// The bytes of a binary file read from a file resource.
class binary_resource : public resource {
public:
    explicit binary_resource(std::unique_ptr<resource> source);
    // Bytes placed in memory: loaded from the start and never dropped by release_chain().
    binary_resource(std::string name, std::vector<std::uint8_t> bytes);
    bool load() override;
    void release() override;

    // A snapshot of the bytes; null while not loaded.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes() const;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
};

} // namespace clf
