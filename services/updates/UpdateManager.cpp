/*
 * Works through a queue of updates in which only the first task is ever started. Its thread asks
 * for the links, downloads the files and posts downloadsEnded to the message thread, which then
 * handles the files one by one. A package waits for the installer's callback before the next file,
 * while other files are moved to the downloads folder straight away. When the files run out, the
 * task is removed and the next one starts. A failed download or move, or a refused package,
 * empties the whole queue.
 */
#include "services/updates/UpdateManager.h"

#include "formats/JsonReader.h"
#include "model/ShutdownRelease.h"

#include <atomic>
#include <mutex>

// One voice's update. Its thread asks the service and downloads every file; until it posts its
// end, only it touches the links, the downloaded files and the problem, and the message thread
// reads only the byte counts.
class UpdateManager::UpdateTask : private juce::Thread
{
public:
    UpdateTask (const juce::String& product, int version, juce::int64 limit, int timeout)
        : juce::Thread ("Update Download"), productName (product), currentVersion (version), downloadLimit (limit),
          connectionTimeout (timeout)
    {
    }

    ~UpdateTask() override
    {
        // Must precede the lock: open() tests this flag under the same lock, so after this block
        // the thread can no longer publish a new stream that nobody would cancel.
        signalThreadShouldExit();
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            if (currentStream != nullptr)
                currentStream->cancel();
        }
        stopThread (-1); // every read of the thread ends once its stream is cancelled
    }

    // The request and owner are stored before the thread starts, since run() reads both without a
    // lock. The manager calls this only for the first task in the queue.
    void start (const juce::URL& request, juce::WeakReference<UpdateManager> owner)
    {
        requestUrl = request;
        manager = owner;
        started = true;
        startThread();
    }

    const juce::String productName;
    // Not const, because queueUpdate may change it while the task waits. Once the task starts, the
    // number is already part of the request.
    int currentVersion;
    const juce::int64 downloadLimit;
    const int connectionTimeout;
    bool started = false;
    // Written by the download thread while getUpdateStatus reads them on the message thread, hence
    // atomic.
    std::atomic<juce::int64> totalBytes { 0 }, downloadedBytes { 0 };
    juce::StringArray downloadLinks;
    // Filled in the order of downloadLinks, so one index serves both. Each TemporaryFile deletes
    // its file when the task goes, unless the file has been moved away.
    juce::OwnedArray<juce::TemporaryFile> downloadedFiles;
    int nextInstaller = 0;
    juce::String problem; // why the service's reply could not be read, for the failure message

private:
    void run() override
    {
        const auto succeeded = askService() && downloadAll();
        // The manager may be gone when this message arrives, so the weak reference is tested
        // there. The task may be gone too; downloadsEnded looks its pointer up in the queue before
        // using it.
        juce::MessageManager::callAsync ([owner = manager, task = this, succeeded]
                                         {
                                             if (auto* m = owner.get())
                                                 m->downloadsEnded (task, succeeded);
                                         });
    }

    // Opens a GET whose status the caller checks; null when the thread is asked to stop.
    std::unique_ptr<juce::WebInputStream> open (const juce::URL& url)
    {
        auto stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withConnectionTimeout (connectionTimeout);
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            // Tested under the lock, together with publishing the stream, so the destructor either
            // sees the stream or has already raised the flag.
            if (threadShouldExit())
                return {};
            currentStream = stream.get();
        }
        const auto connected = stream->connect (nullptr);
        const auto status = stream->getStatusCode();
        if (! connected || status < 200 || status > 299)
        {
            // The stream is destroyed on return, so the shared pointer has to be cleared first.
            forget();
            return {};
        }
        return stream;
    }

    // Call this before a stream obtained from open() is destroyed; otherwise the destructor could
    // cancel a dead object.
    void forget()
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        currentStream = nullptr;
    }

    bool askService()
    {
        auto stream = open (requestUrl);
        if (stream == nullptr)
            return false;
        const auto reply = JsonReader::read (*stream, JsonReader::shortTextLimits);
        forget();
        if (reply.failed())
            problem = reply.describeFailure (replySource);
        const auto& answer = reply.value;
        if (! answer.isObject())
            return false;
        // A missing totalSize gives 0, and getUpdateStatus then reports the started task as
        // neither downloading nor installing.
        totalBytes = (juce::int64) answer.getProperty ("totalSize", 0);
        if (const auto* links = answer.getProperty ("downloadLinks", {}).getArray())
            for (const auto& link : *links)
                downloadLinks.add (link.toString());
        // A readable reply without links counts as a failure too, so the update ends in abortAll.
        return ! downloadLinks.isEmpty();
    }

    bool downloadAll()
    {
        // Bytes of the files already finished, so that progress runs across the whole task. With
        // files of 300 and 200 bytes, 50 bytes into the second one downloadedBytes is 350.
        juce::int64 completedBytes = 0;
        for (const auto& link : downloadLinks)
        {
            auto* file = downloadedFiles.add (new juce::TemporaryFile ("qlstudio"));
            const auto written = download (juce::URL (link), file->getFile(), completedBytes);
            if (written < 0)
            {
                file->getFile().deleteFile(); // nothing half-written stays
                return false;
            }
            completedBytes += written;
        }
        return true;
    }

    // The bytes written, or -1 when the download failed, fell short, brought more than it
    // declared or than any update holds, or was stopped.
    juce::int64 download (const juce::URL& url, const juce::File& target, juce::int64 completedBytes)
    {
        auto stream = open (url);
        if (stream == nullptr)
            return -1;
        // Negative when the server declares no length. The checks against expected are then
        // skipped and only downloadLimit bounds the file.
        const auto expected = stream->getTotalLength();
        const auto tooLarge = [&] {
            problem = describeTooLargeDownload (url.getFileName(), downloadLimit);
            return (forget(), -1);
        };
        if (expected > downloadLimit)
            return tooLarge();
        juce::int64 written = 0;
        {
            // The inner scope closes the file before the result is judged and before anyone moves
            // or opens it.
            juce::FileOutputStream out (target);
            if (! out.openedOk())
                return (forget(), -1);
            juce::HeapBlock<char> buffer (32768);
            while (! threadShouldExit())
            {
                const auto n = stream->read (buffer.get(), 32768);
                if (n <= 0)
                    break;
                // Checked before writing. With 40000 bytes declared and 32768 written, a read of
                // 10000 would make 42768, so the download is refused.
                if (expected >= 0 && written + n > expected)
                {
                    problem = describeOverlongDownload (url.getFileName(), expected);
                    return (forget(), -1);
                }
                if (written + n > downloadLimit)
                    return tooLarge();
                if (! out.write (buffer.get(), (size_t) n))
                    return (forget(), -1);
                written += n;
                downloadedBytes = completedBytes + written;
            }
            // Buffered bytes may fail only when they reach the disk, so the status is read after
            // the flush.
            out.flush();
            if (out.getStatus().failed())
                return (forget(), -1);
        }
        // The loop also ends on a cancelled or broken stream, so a finished loop proves nothing.
        // With 40000 bytes declared, stopping at 32768 is a failure.
        const auto failed = threadShouldExit() || stream->isError() || (expected >= 0 && written != expected);
        forget();
        return failed ? -1 : written;
    }

    juce::URL requestUrl;
    juce::WeakReference<UpdateManager> manager;
    std::mutex streamLock;
    juce::WebInputStream* currentStream = nullptr; // the open request or download, cancelled on deletion
};

namespace
{
std::mutex instanceMutex;
std::unique_ptr<UpdateManager> instance;

// Puts the name in place of each "_" in the template: "Alto" gives: The update of "Alto" could not
// be completed.
juce::String fillName (const juce::String& textTemplate, const juce::String& productName)
{
    return textTemplate.replace ("_", productName);
}
} // namespace

UpdateManager::Service UpdateManager::Service::fromBuildConfiguration()
{
    return { QL_UPDATE_ENDPOINT, QL_UPDATE_PARAMETER_NAME, QL_UPDATE_PARAMETER_VALUE };
}

UpdateManager::UpdateManager (Service s, std::unique_ptr<Installers> i, juce::int64 limit, int timeout)
    : service (std::move (s)), installers (std::move (i)), downloadLimit (limit), connectionTimeout (timeout)
{
}

juce::String UpdateManager::describeTooLargeDownload (const juce::String& fileName, juce::int64 limit)
{
    return "The download of " + fileName + " is larger than an update can be (" + juce::String (limit) + " bytes).";
}

juce::String UpdateManager::describeOverlongDownload (const juce::String& fileName, juce::int64 declared)
{
    return "The download of " + fileName + " sent more than the " + juce::String (declared) + " bytes it declared.";
}

UpdateManager::~UpdateManager()
{
    cancelAll();
}

UpdateManager& UpdateManager::getInstance()
{
    const std::lock_guard<std::mutex> lock (instanceMutex);
    if (instance == nullptr)
    {
        // Starts without installers. Until setInstallers supplies them, a package cancels the
        // queue and any other file makes the update fail without a message.
        instance = std::make_unique<UpdateManager> (Service::fromBuildConfiguration(), nullptr);
        ShutdownRelease::atFrameworkShutdown ([] { UpdateManager::deleteInstance(); });
    }
    return *instance;
}

void UpdateManager::deleteInstance()
{
    // Declared before the lock and so destroyed after it: the manager's destructor, which waits
    // for a download thread, runs with the mutex released.
    std::unique_ptr<UpdateManager> gone;
    const std::lock_guard<std::mutex> lock (instanceMutex);
    gone = std::move (instance);
}

void UpdateManager::setInstallers (std::unique_ptr<Installers> newInstallers)
{
    installers = std::move (newInstallers);
}

// An empty URL is the sign for "no service", and ProgramUpdateCheck starts no thread for one.
juce::URL UpdateManager::makeRequest (const juce::String& productName, int currentVersion) const
{
    if (! hasService())
        return {};
    juce::URL url (service.address);
    if (service.parameterName.isNotEmpty())
        url = url.withParameter (service.parameterName, service.parameterValue);
    return url.withParameter ("product", productName)
        .withParameter ("current-version", juce::String (currentVersion))
        .withParameter ("platform", "linux");
}

void UpdateManager::queueUpdate (const juce::String& productName, int currentVersion)
{
    if (service.address.isEmpty())
        return;
    for (auto* task : tasks)
        if (task->productName == productName)
        {
            // A started task keeps its version, as its request has already been built. Either way
            // a voice is never queued twice.
            if (! task->started)
                task->currentVersion = currentVersion;
            return;
        }
    tasks.add (new UpdateTask (productName, currentVersion, downloadLimit, connectionTimeout));
    // A size of one means the queue was empty. Otherwise the new task waits until
    // launchNextInstaller removes those before it.
    if (tasks.size() == 1)
        startFirstTask();
}

void UpdateManager::startFirstTask()
{
    if (auto* task = tasks.getFirst())
        task->start (makeRequest (task->productName, task->currentVersion), this);
}

// The state is derived from the counts. With a total of 500, 200 bytes downloaded reads as
// downloading and 500 as installing; a task not yet started is pending. A name that is not queued
// gets the default status.
UpdateManager::UpdateStatus UpdateManager::getUpdateStatus (const juce::String& productName) const
{
    UpdateStatus status;
    for (const auto* task : tasks)
        if (task->productName == productName)
        {
            status.totalBytes = task->totalBytes;
            status.downloadedBytes = task->downloadedBytes;
            status.pending = ! task->started;
            status.downloading = task->started && status.downloadedBytes < status.totalBytes;
            status.installing = task->started && ! status.downloading && status.totalBytes > 0;
            break;
        }
    return status;
}

void UpdateManager::downloadsEnded (UpdateTask* task, bool succeeded)
{
    // Only compares pointers, so it may be given a task that cancelAll deleted while the message
    // was under way.
    if (! tasks.contains (task))
        return;
    if (succeeded)
        launchNextInstaller (*task);
    else
        abortAll (*task);
}

// Handles the file at nextInstaller. For a package it returns and continueAfterInstaller resumes
// later; for other files it advances and calls itself until a package or the end is reached.
void UpdateManager::launchNextInstaller (UpdateTask& task)
{
    const auto i = task.nextInstaller;
    const auto count = task.downloadedFiles.size();
    if (i >= count)
    {
        // Deletes the task, so the reference must not be used after this line.
        tasks.removeObject (&task);
        startFirstTask();
        return;
    }

    const auto fileName = juce::URL (task.downloadLinks[i]).getFileName();
    if (fileName.endsWith (packageExtension))
    {
        const auto launch = installers == nullptr
                                ? Installers::Launch::cancelQueue
                                : installers->launchInstaller (task.downloadedFiles[i]->getFile(), task.productName, i + 1 == count,
                                                               [owner = juce::WeakReference<UpdateManager> (this)] (bool succeeded)
                                                               {
                                                                   if (auto* m = owner.get())
                                                                       m->continueAfterInstaller (succeeded);
                                                               });
        // This deletes the task as well, so nothing below may touch it.
        if (launch == Installers::Launch::cancelQueue)
            cancelAll();
        return;
    }

    if (! moveToDownloads (*task.downloadedFiles[i], fileName))
    {
        abortAll (task);
        return;
    }
    ++task.nextInstaller;
    launchNextInstaller (task);
}

// The callback names no task: it counts on the installing task still being first in the queue. The
// index moves on before the next launch, or the same package would be installed again.
void UpdateManager::continueAfterInstaller (bool succeeded)
{
    // A failed installer leaves its task first in the queue: nothing after it starts.
    if (! succeeded || tasks.isEmpty())
        return;
    auto& first = *tasks.getFirst();
    ++first.nextInstaller;
    launchNextInstaller (first);
}

// Gives false without installers, for an unusable name, or when the folder, the deletion or the
// move fails; the caller then aborts the queue.
bool UpdateManager::moveToDownloads (juce::TemporaryFile& download, const juce::String& fileName)
{
    if (installers == nullptr)
        return false;
    const auto folder = installers->getDownloadsFolder();
    // The link's name may not lead out of the downloads folder.
    const auto safeName = juce::File::createLegalFileName (fileName);
    if (safeName.isEmpty() || safeName == "." || safeName == ".." || ! folder.createDirectory())
        return false;
    const auto destination = folder.getChildFile (safeName);
    // An earlier download of the same name is replaced.
    if (destination.exists() && ! destination.deleteFile())
        return false;
    if (! download.getFile().moveFileTo (destination))
        return false;
    installers->revealToUser (destination);
    return true;
}

// One failed task drops the waiting ones too. The message is built first, because cancelAll
// deletes the task that this reference points to.
void UpdateManager::abortAll (const UpdateTask& task)
{
    if (installers != nullptr)
    {
        auto text = fillName (failureTemplate, task.productName);
        if (task.problem.isNotEmpty())
            text << "\n\n" << task.problem;
        installers->showMessage ("Update", text);
    }
    cancelAll();
}

void UpdateManager::cancelAll()
{
    // Deleting a running task cancels its stream and blocks until its thread has ended. References
    // to tasks are invalid afterwards.
    tasks.clear();
}
