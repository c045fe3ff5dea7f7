#include "counting_proxy.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// What ends every HTTP/1.1 request line; a body holding it is not expected
// from the family client.
constexpr char REQUEST_LINE_END[] = " HTTP/1.1\r\n";
constexpr size_t REQUEST_LINE_END_SIZE = sizeof(REQUEST_LINE_END) - 1;

int connect_loopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// One client connection and its connection to the service.
struct Pair {
    int client = -1;
    int upstream = -1;
    std::string carry; // the end of the client's last chunk, for request lines split across reads
};

} // namespace

CountingProxy::CountingProxy(int upstream_port) : _upstream_port(upstream_port) {}

CountingProxy::~CountingProxy()
{
    if (_thread.joinable()) {
        const char stop = 1;
        (void)!write(_stop_pipe[1], &stop, 1);
        _thread.join();
    }
    for (int fd : {_listen_fd, _stop_pipe[0], _stop_pipe[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

bool CountingProxy::start()
{
    if (pipe2(_stop_pipe, O_CLOEXEC) != 0)
        return false;
    _listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen_fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(_listen_fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(_listen_fd, 16) != 0
        || getsockname(_listen_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return false;
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { _run(); });
    return true;
}

CountingProxy::Counts CountingProxy::counts() const
{
    return {_requests.load(), _bytes_sent.load(), _bytes_received.load()};
}

void CountingProxy::reset()
{
    _requests = 0;
    _bytes_sent = 0;
    _bytes_received = 0;
}

double CountingProxy::cpu_seconds() const
{
    clockid_t clock{};
    timespec used{};
    if (!_thread.joinable() || pthread_getcpuclockid(const_cast<std::thread &>(_thread).native_handle(), &clock) != 0
        || clock_gettime(clock, &used) != 0)
        return 0.0;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

void CountingProxy::_run()
{
    std::vector<Pair> pairs;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        std::vector<pollfd> fds{{_stop_pipe[0], POLLIN, 0}, {_listen_fd, POLLIN, 0}};
        for (const Pair &pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.upstream, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        std::vector<bool> closed(pairs.size(), false);
        for (size_t i = 0; i < pairs.size(); ++i) {
            for (const bool from_client : {true, false}) {
                const pollfd &ready = fds[2 + 2 * i + (from_client ? 0 : 1)];
                if (closed[i] || !ready.revents)
                    continue;
                Pair &pair = pairs[i];
                const int from = from_client ? pair.client : pair.upstream;
                const int to = from_client ? pair.upstream : pair.client;
                const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
                if (got <= 0 || !write_all(to, buffer.data(), size_t(got))) {
                    closed[i] = true;
                    continue;
                }
                if (!from_client) {
                    _bytes_received += got;
                    continue;
                }
                _bytes_sent += got;
                std::string seen = pair.carry + std::string(buffer.data(), size_t(got));
                for (size_t at = seen.find(REQUEST_LINE_END); at != std::string::npos;
                     at = seen.find(REQUEST_LINE_END, at + 1))
                    ++_requests;
                pair.carry = seen.substr(seen.size() > REQUEST_LINE_END_SIZE - 1 ? seen.size() - (REQUEST_LINE_END_SIZE - 1) : 0);
            }
        }
        for (size_t i = pairs.size(); i-- > 0;) {
            if (!closed[i])
                continue;
            close(pairs[i].client);
            close(pairs[i].upstream);
            pairs.erase(pairs.begin() + std::ptrdiff_t(i));
        }
        if (fds[1].revents & POLLIN) {
            const int client = accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int upstream = connect_loopback(_upstream_port);
                if (upstream >= 0)
                    pairs.push_back({client, upstream, {}});
                else
                    close(client);
            }
        }
    }
    for (const Pair &pair : pairs) {
        close(pair.client);
        close(pair.upstream);
    }
}
