/*
 * Gives httplib a socket whose waits are bounded by timeouts and whose reads pass through a small
 * buffer and a byte budget. begin_request must come before the reads of each request, as a new
 * stream has a budget of zero. Beside it, a flag per thread carries a handler's wish to end the
 * connection, so it has to be taken on the thread that set it.
 */
#include "connection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace service {

namespace {

thread_local bool t_end_connection = false;

bool wait_for(int socket, short events, time_t sec, time_t usec)
{
    pollfd entry{socket, events, 0};
    // poll takes milliseconds: 5 s and 250000 µs become 5250.
    const int timeout = static_cast<int>(sec * 1000 + usec / 1000);
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up also counts as ready; the recv or send that follows then reports it.
        return ready > 0;
    }
}

void address_of(const sockaddr_storage &address, socklen_t length, std::string &ip, int &port)
{
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    std::array<char, NI_MAXHOST> text{};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, text.data(),
                      static_cast<socklen_t>(text.size()), nullptr, 0, NI_NUMERICHOST)
        == 0)
        ip = text.data();
}

} // namespace

BoundedStream::BoundedStream(int socket, Timeouts timeouts) : _socket(socket), _timeouts(timeouts) {}

void BoundedStream::begin_request(size_t budget)
{
    _budget = budget;
    _exhausted = false;
}

bool BoundedStream::is_readable() const
{
    // poll sees only what the kernel holds, so without the buffer check a pipelined request
    // already read ahead could wait until the timeout.
    return _begin < _end || wait_for(_socket, POLLIN, _timeouts.read_sec, _timeouts.read_usec);
}

bool BoundedStream::is_writable() const
{
    return wait_for(_socket, POLLOUT, _timeouts.write_sec, _timeouts.write_usec);
}

ssize_t BoundedStream::read(char *ptr, size_t size)
{
    if (size == 0)
        return 0;
    // Set on the first read past the budget, so a request that uses it up exactly is not marked.
    if (_budget == 0) {
        _exhausted = true;
        return -1;
    }
    size = std::min(size, _budget);
    if (_begin == _end) {
        if (!is_readable())
            return -1;
        // httplib reads a request line byte by byte; a buffer keeps that
        // from becoming a system call per byte.
        const ssize_t got = ::recv(_socket, _buffer, sizeof _buffer, 0);
        if (got <= 0)
            return got;
        _begin = 0;
        _end = static_cast<size_t>(got);
    }
    const size_t n = std::min(size, _end - _begin);
    std::memcpy(ptr, _buffer + _begin, n);
    _begin += n;
    // Charged when bytes are handed out, which leaves read-ahead bytes to the next request's
    // budget.
    _budget -= n;
    return static_cast<ssize_t>(n);
}

ssize_t BoundedStream::write(const char *ptr, size_t size)
{
    if (!is_writable())
        return -1;
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends
    // the process.
    return ::send(_socket, ptr, size, MSG_NOSIGNAL);
}

void BoundedStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        address_of(address, length, ip, port);
}

void BoundedStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        address_of(address, length, ip, port);
}

void end_connection_after_reply()
{
    t_end_connection = true;
}

bool take_end_of_connection()
{
    const bool end = t_end_connection;
    t_end_connection = false;
    return end;
}

} // namespace service
