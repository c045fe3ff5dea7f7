#pragma once

#include <cstddef>
#include <ctime>
#include <httplib.h>

namespace service {

// The raw bytes one request may take on its connection: request line,
// headers and body as sent. httplib itself buffers a request line, any
// number of header lines, and a body without a handler of ours (an unknown
// path, a PRI request) without limit; a connection that goes past this ends.
inline constexpr size_t MAX_REQUEST_BYTES = 2 * 1024 * 1024;

// A socket as httplib reads and writes it, but with a byte budget for the
// request being read; past it a read fails as if the peer had gone.
class BoundedStream final : public httplib::Stream {
public:
    struct Timeouts {
        time_t read_sec, read_usec, write_sec, write_usec;
    };

    BoundedStream(int socket, Timeouts timeouts);

    // Starts the next request on the connection with a fresh budget. Bytes
    // already read ahead (a pipelined request) stay and count against it.
    void begin_request(size_t budget);
    bool has_buffered() const { return _begin < _end; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    int socket() const override { return _socket; }

    // The request wanted more than its budget: what is left of it on the
    // connection cannot be told from the next request.
    bool exhausted() const { return _exhausted; }

private:
    int _socket;
    size_t _budget = 0;
    bool _exhausted = false;
    Timeouts _timeouts;
    char _buffer[4096];
    size_t _begin = 0;
    size_t _end = 0;
};

// Called by a handler that stopped reading a body part-way: the connection
// ends once the reply is written. Applies to the calling worker's current
// connection.
void end_connection_after_reply();
// Reads and clears that request for the calling worker.
bool take_end_of_connection();

} // namespace service
