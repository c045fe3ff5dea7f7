// Load on the family service's HTTP front from outside, against a running
// service process (bench/front_load.sh starts one): /healthz latency from
// a new client while many connections idle, drip their heads or poll, and
// the service's resident memory around header floods and Range requests.
//
//   bench_front_load PORT PID SCENARIO [COUNT [SAMPLES]]
//   SCENARIO: quiet | idle | drip | poll | flood | ranges
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int g_port = 0;

void raise_descriptor_limit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int connect_to_service()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(g_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void make_nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads one reply (head and Content-Length body) from a blocking socket;
// false when it did not come within `wait`.
bool read_reply(int fd, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    std::string got;
    char buffer[4096];
    for (;;) {
        const size_t head = got.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t at = got.find("Content-Length: ");
            const size_t length = at == std::string::npos ? 0 : std::strtoul(got.c_str() + at + 16, nullptr, 10);
            if (got.size() >= head + 4 + length)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<size_t>(n));
    }
}

const std::string HEALTH = "GET /healthz HTTP/1.1\r\nHost: bench\r\n\r\n";

// /healthz as a new client asks it: connect, one request, the reply.
void sample_health(const char *label, int samples)
{
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < samples; ++i) {
        const auto start = Clock::now();
        const int fd = connect_to_service();
        bool ok = fd >= 0 && ::send(fd, HEALTH.data(), HEALTH.size(), MSG_NOSIGNAL) > 0 && read_reply(fd, 10s);
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            ++failed;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(5ms);
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf("%-34s healthz from a new client: p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%zu answered, %d failed)\n",
                label, at(0.50), at(0.99), ms.empty() ? 0.0 : ms.back(), ms.size(), failed);
}

long resident_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

std::vector<int> open_connections(int count)
{
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = connect_to_service();
        if (fd < 0) {
            std::fprintf(stderr, "only %d connections opened\n", i);
            break;
        }
        make_nonblocking(fd);
        fds.push_back(fd);
    }
    return fds;
}

// Each connection sends one byte of a never-ending head per second; one the
// service ends (its head deadline) is opened again.
void drip(std::vector<int> &fds, const std::atomic<bool> &stop)
{
    const std::string head = "GET /healthz HTTP/1.1\r\nX-Drip: " + std::string(100000, 'a');
    std::vector<size_t> sent(fds.size(), 0);
    size_t next = 0;
    const auto tick = 10ms;
    const size_t per_tick = std::max<size_t>(1, fds.size() / 100);
    while (!stop) {
        const auto start = Clock::now();
        for (size_t k = 0; k < per_tick; ++k, next = (next + 1) % fds.size()) {
            char probe;
            const bool closed = ::recv(fds[next], &probe, 1, MSG_DONTWAIT) == 0
                || ::send(fds[next], head.data() + sent[next] % head.size(), 1, MSG_NOSIGNAL) != 1;
            if (closed) {
                ::close(fds[next]);
                fds[next] = connect_to_service();
                if (fds[next] >= 0)
                    make_nonblocking(fds[next]);
                sent[next] = 0;
                continue;
            }
            ++sent[next];
        }
        std::this_thread::sleep_until(start + tick);
    }
}

// Each connection asks /healthz once a second on its kept-alive connection.
void poll_clients(std::vector<int> &fds, const std::atomic<bool> &stop)
{
    size_t next = 0;
    const auto tick = 10ms;
    const size_t per_tick = std::max<size_t>(1, fds.size() / 100);
    char buffer[4096];
    while (!stop) {
        const auto start = Clock::now();
        for (size_t k = 0; k < per_tick; ++k, next = (next + 1) % fds.size())
            (void)::send(fds[next], HEALTH.data(), HEALTH.size(), MSG_NOSIGNAL);
        for (const int fd : fds) {
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
        }
        std::this_thread::sleep_until(start + tick);
    }
}

// Sends `request` on `count` connections at once and reads until each ends
// or answers; prints the service's resident memory before and after.
void attack(int pid, const char *label, const std::string &request, int count)
{
    const long before = resident_kib(pid);
    std::vector<std::thread> senders;
    std::atomic<long> peak{before};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak.load(), resident_kib(pid));
            std::this_thread::sleep_for(20ms);
        }
    });
    for (int i = 0; i < count; ++i) {
        senders.emplace_back([&] {
            const int fd = connect_to_service();
            if (fd < 0)
                return;
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[65536];
            pollfd entry{fd, POLLIN, 0};
            while (::poll(&entry, 1, 10000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        });
    }
    for (std::thread &sender : senders)
        sender.join();
    std::this_thread::sleep_for(2s);
    done = true;
    watcher.join();
    const long after = resident_kib(pid);
    std::printf("%-34s resident: before %.1f MiB, peak %.1f MiB, 2 s after %.1f MiB (%+.1f MiB)\n", label,
                before / 1024.0, peak / 1024.0, after / 1024.0, (after - before) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_front_load PORT PID quiet|idle|drip|poll|flood|ranges [COUNT [SAMPLES]]\n");
        return 2;
    }
    g_port = std::atoi(argv[1]);
    const int pid = std::atoi(argv[2]);
    const std::string scenario = argv[3];
    const int count = argc > 4 ? std::atoi(argv[4]) : 0;
    raise_descriptor_limit();
    const int SAMPLES = argc > 5 ? std::atoi(argv[5]) : 2000;

    if (scenario == "quiet") {
        sample_health("no other load", SAMPLES);
    } else if (scenario == "idle") {
        std::vector<int> fds = open_connections(count);
        const std::string label = std::to_string(fds.size()) + " idle connections";
        sample_health(label.c_str(), SAMPLES);
        std::printf("%-34s resident with them open: %.1f MiB\n", label.c_str(), resident_kib(pid) / 1024.0);
        for (const int fd : fds)
            ::close(fd);
    } else if (scenario == "drip" || scenario == "poll") {
        std::vector<int> fds = open_connections(count);
        std::atomic<bool> stop{false};
        std::thread load([&] { scenario == "drip" ? drip(fds, stop) : poll_clients(fds, stop); });
        std::this_thread::sleep_for(2s);
        const std::string label = std::to_string(count) + (scenario == "drip" ? " clients dripping heads" : " clients polling 1/s");
        sample_health(label.c_str(), SAMPLES);
        stop = true;
        load.join();
        for (const int fd : fds)
            ::close(fd);
    } else if (scenario == "flood") {
        std::string request = "GET /healthz HTTP/1.1\r\nHost: bench\r\n";
        while (request.size() < 2 * 1024 * 1024)
            request += "X: a\r\n";
        request += "\r\n";
        attack(pid, "30 x 2 MiB of header lines", request, count > 0 ? count : 30);
    } else if (scenario == "ranges") {
        std::string ranges = "bytes=0-";
        for (int i = 1; i < 2700; ++i)
            ranges += ",0-";
        attack(pid, "30 x 2,700 ranges", "GET /healthz HTTP/1.1\r\nHost: bench\r\nConnection: close\r\nRange: " + ranges + "\r\n\r\n",
               count > 0 ? count : 30);
    } else {
        std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
        return 2;
    }
    return 0;
}
