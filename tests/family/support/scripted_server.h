#pragma once

// A small scriptable HTTP server on 127.0.0.1 for client tests: it records
// every request and answers each path with a scripted status and body. It
// runs cpp-httplib on its own thread; the test's Qt event loop stays on the
// main thread.
#include <httplib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace client_test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers; // case-insensitive names

    bool has_header(const std::string &name) const { return headers.count(name) > 0; }
    std::string header(const std::string &name) const
    {
        const auto found = headers.find(name);
        return found != headers.end() ? found->second : std::string{};
    }
};

struct ScriptedReply {
    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
};

class ScriptedServer {
public:
    ScriptedServer()
    {
        auto handle = [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(_mutex);
            _requests.push_back({req.method, req.path, req.body, req.headers});
            const auto found = _replies.find(req.method + " " + req.path);
            const ScriptedReply reply = found != _replies.end() ? found->second : ScriptedReply{};
            res.status = reply.status;
            res.set_content(reply.body, reply.content_type.c_str());
        };
        _server.Get(".*", handle);
        _server.Post(".*", handle);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // stop() only ends a running accept loop, so the loop must be
        // running before the server can be stopped safely.
        while (!_server.is_running())
            std::this_thread::yield();
    }
    ~ScriptedServer()
    {
        _server.stop();
        _thread.join();
    }

    // "POST /api/pair" style key.
    void script(const std::string &method_and_path, ScriptedReply reply)
    {
        std::lock_guard lock(_mutex);
        _replies[method_and_path] = std::move(reply);
    }
    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    size_t request_count() const
    {
        std::lock_guard lock(_mutex);
        return _requests.size();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    int port() const { return _port; }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::vector<RecordedRequest> _requests;
    std::map<std::string, ScriptedReply> _replies;
};

// Runs the Qt event loop until `done` holds. The deadline only keeps a
// broken test from hanging the suite; nothing is timed.
template <typename Pred>
bool run_until(Pred done, int safety_ms = 20000)
{
    QDeadlineTimer deadline(safety_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace client_test
