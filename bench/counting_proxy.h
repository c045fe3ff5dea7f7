#pragma once

// A TCP relay on 127.0.0.1 in front of a loopback service that counts what
// passes through it: bytes each way and the HTTP/1.1 requests the clients
// send (their request lines). It runs on a thread of its own, woken only by
// traffic, so its CPU time can be told apart from the process's.

#include <atomic>
#include <cstdint>
#include <thread>

class CountingProxy {
public:
    explicit CountingProxy(int upstream_port);
    ~CountingProxy();
    CountingProxy(const CountingProxy &) = delete;
    CountingProxy &operator=(const CountingProxy &) = delete;

    // Binds a free port on 127.0.0.1 and starts relaying; false when the
    // socket could not be made.
    bool start();
    int port() const { return _port; }

    struct Counts {
        std::int64_t requests = 0;
        std::int64_t bytes_sent = 0;     // client to service
        std::int64_t bytes_received = 0; // service to client
    };
    Counts counts() const;
    void reset();
    // CPU seconds the relay's thread has used so far.
    double cpu_seconds() const;

private:
    void _run();

    int _upstream_port;
    int _port = 0;
    int _listen_fd = -1;
    int _stop_pipe[2] = {-1, -1};
    std::thread _thread;
    std::atomic<std::int64_t> _requests{0};
    std::atomic<std::int64_t> _bytes_sent{0};
    std::atomic<std::int64_t> _bytes_received{0};
};
