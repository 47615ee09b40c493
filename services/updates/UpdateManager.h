// Brings installed voices up to date. A caller queues one task per voice; the manager works
// through the queue one task at a time: it asks the update service which files the voice needs,
// downloads them one after another into temporary files, then hands each downloaded file, in the
// order of the links, to the studio's installers; each installer that succeeds launches the next
// file, and a task whose files are all handled starts the next task.
//
// Message thread. Each running task has a thread of its own for the request and the downloads:
// it writes only the task's byte counts (atomics) and its own results, which reach the message
// thread in one posted call. Without a service address (the build names it) nothing is fetched.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class UpdateManager
{
public:
    struct UpdateStatus
    {
        bool downloading = false;
        bool installing = false;
        bool pending = false;
        juce::int64 totalBytes = 0;
        juce::int64 downloadedBytes = 0;
    };

    // The update service: its address and one query parameter the build names.
    struct Service
    {
        juce::String address;
        juce::String parameterName, parameterValue;

        static Service fromBuildConfiguration();
    };

    // What the studio does with the downloads; the manager itself owns no window.
    struct Installers
    {
        enum class Launch
        {
            started,    // an installer took the package and calls back with its outcome
            cancelQueue // refused (no window, a newer editor needed, a package of another kind)
        };

        virtual ~Installers() = default;
        // Opens the downloaded voice package and hands it to the installer of its kind; the last
        // file of a task shows the installer's success message.
        virtual Launch launchInstaller (const juce::File& package, const juce::String& productName, bool lastFileOfTask,
                                        std::function<void (bool succeeded)> onComplete) = 0;
        virtual void showMessage (const juce::String& title, const juce::String& text) = 0;
        // Where downloads that are not voice packages go, and showing one there to the user.
        virtual juce::File getDownloadsFolder() = 0;
        virtual void revealToUser (const juce::File& file) = 0;
    };

    static inline const juce::String packageExtension { ".qlpk" };
    static inline const juce::String failureTemplate { "The update of \"_\" could not be completed." };
    // How a reply that could not be read is named in messages.
    static inline const juce::String replySource { "The update service's reply" };
    static constexpr int connectionTimeoutMs = 10000;
    // The most one download may bring; a voice package is far smaller.
    static constexpr juce::int64 maximumDownloadSize = (juce::int64) 8 << 30;

    // A request or download that hears nothing for `connectionTimeout` ms fails.
    UpdateManager (Service service, std::unique_ptr<Installers> installers, juce::int64 downloadLimit = maximumDownloadSize,
                   int connectionTimeout = connectionTimeoutMs);
    ~UpdateManager();

    // The process's manager, made from the build's service on first use; the application deletes
    // it at shutdown before the backup worker.
    static UpdateManager& getInstance();
    static void deleteInstance();
    void setInstallers (std::unique_ptr<Installers> newInstallers);

    // Adds a task, or gives a waiting task of the same voice the new version.
    void queueUpdate (const juce::String& productName, int currentVersion);
    UpdateStatus getUpdateStatus (const juce::String& productName) const;
    int getNumTasks() const noexcept { return tasks.size(); }

    bool hasService() const noexcept { return service.address.isNotEmpty(); }
    // The request for a voice's (or the program's) files, as sent to the service; empty without
    // a service.
    juce::URL makeRequest (const juce::String& productName, int currentVersion) const;

    // Why a download was refused, for the failure message.
    static juce::String describeTooLargeDownload (const juce::String& fileName, juce::int64 limit);
    static juce::String describeOverlongDownload (const juce::String& fileName, juce::int64 declared);

private:
    class UpdateTask;

    void startFirstTask();
    void downloadsEnded (UpdateTask* task, bool succeeded);
    void launchNextInstaller (UpdateTask& task);
    void continueAfterInstaller (bool succeeded);
    bool moveToDownloads (juce::TemporaryFile& download, const juce::String& fileName);
    void abortAll (const UpdateTask& task);
    void cancelAll();

    const Service service;
    std::unique_ptr<Installers> installers;
    const juce::int64 downloadLimit;
    const int connectionTimeout;
    juce::OwnedArray<UpdateTask> tasks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateManager)
    JUCE_DECLARE_NON_COPYABLE (UpdateManager)
};
