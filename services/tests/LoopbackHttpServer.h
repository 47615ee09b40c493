// A tiny HTTP server on the loopback interface for the services' tests: it answers each request
// with the next status of a script (200 once the script is used up) and keeps the bodies it got;
// a path given content is answered with that content instead.
#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

class LoopbackHttpServer : private juce::Thread
{
public:
    LoopbackHttpServer() : juce::Thread ("Loopback HTTP server")
    {
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LoopbackHttpServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }

    juce::String getUrl() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/batch"; }

    void answerWith (std::initializer_list<int> statuses)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        script.insert (script.end(), statuses);
    }

    juce::String getAddress (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path; }

    // GET requests of the path (whatever their query) receive the content with status 200; with
    // its length declared, or else ended by closing the connection.
    void serveContent (const juce::String& path, const juce::MemoryBlock& content, bool declareLength = true)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        contents[path] = { content, declareLength };
    }

    // Called on the server's thread as each request arrives, before it is answered.
    void callOnEachRequest (std::function<void()> call)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        onRequest = std::move (call);
    }

    // The first line of every request, in order.
    juce::StringArray getRequestLines() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requestLines;
    }

    juce::StringArray getBodies() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return bodies;
    }
    int getNumRequests() const { return getBodies().size(); }

private:
    void run() override
    {
        while (! threadShouldExit())
            if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
                serve (*client);
    }

    static bool readInto (juce::StreamingSocket& client, juce::MemoryBlock& data)
    {
        char buffer[4096];
        if (client.waitUntilReady (true, 5000) != 1)
            return false;
        const auto n = client.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            return false;
        data.append (buffer, (size_t) n);
        return true;
    }

    void serve (juce::StreamingSocket& client)
    {
        juce::MemoryBlock data;
        int headerEnd = -1;
        while ((headerEnd = data.toString().indexOf ("\r\n\r\n")) < 0)
            if (! readInto (client, data))
                return;
        const auto header = data.toString().substring (0, headerEnd);
        const auto length = header.fromFirstOccurrenceOf ("Content-Length:", false, true).upToFirstOccurrenceOf ("\r\n", false, false).trim().getIntValue();
        if (header.containsIgnoreCase ("Expect: 100-continue") && (int) data.getSize() == headerEnd + 4)
            send (client, "HTTP/1.1 100 Continue\r\n\r\n");
        while ((int) data.getSize() < headerEnd + 4 + length)
            if (! readInto (client, data))
                return;

        int status = 200;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto requestLine = header.upToFirstOccurrenceOf ("\r\n", false, false);
            requestLines.add (requestLine);
            if (onRequest)
                onRequest();
            const auto path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("?", false, false);
            if (const auto found = contents.find (path); found != contents.end())
            {
                const auto& [content, declareLength] = found->second;
                send (client, "HTTP/1.1 200 OK\r\n" + (declareLength ? "Content-Length: " + juce::String ((juce::int64) content.getSize()) + "\r\n" : juce::String())
                                  + "Connection: close\r\n\r\n");
                sendAll (client, content.getData(), content.getSize());
                return;
            }
            bodies.add (juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + headerEnd + 4, length));
            if (! script.empty())
            {
                status = script.front();
                script.pop_front();
            }
        }
        send (client, "HTTP/1.1 " + juce::String (status) + " Scripted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    static void send (juce::StreamingSocket& client, const juce::String& text)
    {
        client.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }

    // A write takes no more than the socket's buffer: large contents go in several.
    static void sendAll (juce::StreamingSocket& client, const void* data, size_t size)
    {
        for (auto* bytes = static_cast<const char*> (data); size > 0 && client.waitUntilReady (false, 5000) == 1;)
        {
            const auto written = client.write (bytes, (int) size);
            if (written <= 0)
                return;
            bytes += written;
            size -= (size_t) written;
        }
    }

    juce::StreamingSocket listener;
    mutable std::mutex mutex;
    std::deque<int> script;
    juce::StringArray bodies, requestLines;
    std::map<juce::String, std::pair<juce::MemoryBlock, bool>> contents;
    std::function<void()> onRequest;
};
