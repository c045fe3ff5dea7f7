// The HTTP front as a hostile or careless client meets it, over raw
// sockets where a client library would refuse to send the shape: framing
// that two parsers could read differently, heads too large, clients that
// drip or idle, too many connections, a full worker queue, pipelining,
// Range headers and a stop with requests in flight.
#include "service_fixture.h"

#include "service/http_front.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace service_test {
namespace {

using namespace std::chrono_literals;

// Counts matches that do not overlap: the search resumes after the end of each hit, so "aa" is
// found twice in "aaaa". `part` must not be empty, or the position would never move on and the
// loop would not end.
int count_of(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Complete as it stands, blank line included and without a body, so copies can be sent back to
// back on one connection.
const std::string HEALTH = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";

// Holds the workers at the start of each request while closed, so a test
// knows exactly how many requests are being worked on and queued.
class WorkerGate {
public:
    // Holds requests that reach pass() from now on; one that has already gone through is not
    // called back. No notification is needed, because closing lets nobody proceed.
    void close()
    {
        std::lock_guard lock(_mutex);
        _open = false;
    }
    void open()
    {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        // Notified after the lock is released, so the woken threads do not run straight into a
        // held mutex. It has to be notify_all: workers and a test in wait_for_arrivals() share
        // this condition variable.
        _changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(_mutex);
        // Counted before the wait, so a request held at the gate already shows in
        // wait_for_arrivals(). The notification that follows is for that waiting test; workers it
        // wakes check `_open` again and go on sleeping.
        ++_arrived;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
    }
    // Waits until `count` requests in all have reached a worker.
    bool wait_for_arrivals(int count)
    {
        std::unique_lock lock(_mutex);
        // Returns false after 20 seconds, so a request that never reaches a worker fails the test
        // instead of hanging it.
        return _changed.wait_for(lock, 20s, [&] { return _arrived >= count; });
    }
    int arrived()
    {
        std::lock_guard lock(_mutex);
        return _arrived;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = true;
    // Only ever grows, also across a restart(). Tests therefore read arrived() first and wait for
    // that value plus the requests they send.
    int _arrived = 0;
};

// A test changes these fields and then calls restart(); configure() copies them into the settings,
// so a change without a restart does not reach a server already running. The defaults suit tests
// that need no special limits, and the gate starts open so that they never notice it.
class HttpFrontTest : public ServiceTest {
protected:
    void configure(service::ServerSettings &settings) override
    {
        settings.limits = limits;
        settings.behind_proxy = behind_proxy;
        settings.threads = threads;
        settings.queue_limit = queue_limit;
        // The callback holds its own shared_ptr to the gate, so the gate lives as long as any copy
        // of the settings that may still call it. Servers configured by the same test share one
        // gate and one arrival count.
        settings.before_work = [gate = gate] { gate->pass(); };
    }

    service::HttpLimits limits;
    int threads = 4;
    int queue_limit = 256;
    bool behind_proxy = false;
    std::shared_ptr<WorkerGate> gate = std::make_shared<WorkerGate>();
};

// Each entry in `fields` must bring its own CRLF; the blank line that ends the head is added here.
// Nothing is checked against `body`, which lets callers contradict themselves: "Content-Length:
// 10\r\n" with "{}" gives a request eight bytes short.
std::string post_head(const std::string &fields, const std::string &body)
{
    return "POST /api/pair HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n" + body;
}

TEST_P(HttpFrontTest, AmbiguousOrMalformedRequestsAreRefusedOnceAndTheConnectionCloses)
{
    // A parser that tried again after each bad line would answer this up to a thousand times; the
    // count of replies below allows one.
    std::string garbage;
    for (int i = 0; i < 1000; ++i)
        garbage += "garbage line " + std::to_string(i) + "\r\n";
    std::string many_fields;
    // 101 short fields come to about 1.5 KB, far below the 16 KiB of the size case, so the 431 can
    // only come from their number.
    for (int i = 0; i < 101; ++i)
        many_fields += "X-Field-" + std::to_string(i) + ": a\r\n";

    // Each case is meant to trip one limit alone. The 9000-byte target is over 8 KiB but keeps the
    // head under 16 KiB, hence 414 and not 431. The last case announces 5000000 bytes and sends
    // two, so its 413 has to come from the announced length without waiting for the body.
    const struct {
        const char *name;
        std::string request;
        int status;
    } cases[] = {
        {"content-length-twice", post_head("Content-Length: 2\r\nContent-Length: 2\r\n", "{}"), 400},
        {"content-length-twice-differing", post_head("Content-Length: 2\r\nContent-Length: 12\r\n", "{}"), 400},
        {"content-length-list", post_head("Content-Length: 2, 2\r\n", "{}"), 400},
        {"content-length-then-chunked", post_head("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"),
         400},
        {"chunked-then-content-length", post_head("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n"),
         400},
        {"space-before-colon", post_head("Transfer-Encoding : chunked\r\n", "0\r\n\r\n"), 400},
        {"coding-other-than-chunked", post_head("Transfer-Encoding: gzip\r\nContent-Length: 2\r\n", "{}"), 400},
        {"chunked-twice", post_head("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400},
        {"bad-chunk-size", post_head("Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n"), 400},
        {"garbage-lines", garbage, 400},
        {"bare-line-feeds", "GET /healthz HTTP/1.1\nHost: x\n\n", 400},
        {"head-over-16-kib", "GET /healthz HTTP/1.1\r\nX-Pad: " + std::string(17 * 1024, 'a') + "\r\n\r\n", 431},
        {"101-fields", "GET /healthz HTTP/1.1\r\n" + many_fields + "\r\n", 431},
        {"target-over-8-kib", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"body-length-over-drain", post_head("Content-Length: 5000000\r\n", "{}"), 413},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(http->port());
        ASSERT_TRUE(connection.send(c.request));
        // Waiting for the close comes before the checks, because `received` is complete only then;
        // a second answer arriving late would otherwise escape the count.
        EXPECT_TRUE(connection.wait_for_close()) << "the connection ends after the refusal";
        EXPECT_EQ(status_of(connection.received), c.status) << connection.received.substr(0, 200);
        EXPECT_EQ(count_of(connection.received, "HTTP/1."), 1) << "one answer, whatever followed";
        EXPECT_NE(connection.received.find("Connection: close"), std::string::npos);
    }
    // None of the refusals may have harmed the server for the clients that follow.
    EXPECT_EQ(http->get("/healthz").status, 200);
}

TEST_P(HttpFrontTest, WellFormedRequestsKeepTheirConnectionUnlessTheyEndIt)
{
    // `closes` says who ends the connection: an explicit Connection: close and plain HTTP/1.0 do,
    // while an error status alone does not. The 422 for the chunked "{}" shows that the body was
    // decoded and reached the handler. The 70000-byte body is refused too, but it is sent in full,
    // so the connection can go on.
    const struct {
        const char *name;
        std::string request;
        int status;
        bool closes;
    } cases[] = {
        {"keep-alive", HEALTH, 200, false},
        {"asks-to-close", "GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n", 200, true},
        {"http-1.0", "GET /healthz HTTP/1.0\r\n\r\n", 200, true},
        {"unknown-path", "GET /nowhere HTTP/1.1\r\n\r\n", 404, false},
        {"body-over-limit-but-read", post_head("Content-Length: 70000\r\n", std::string(70000, 'a')), 413, false},
        {"chunked-body", post_head("Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), 422, false},
        {"unknown-content-coding", post_head("Content-Encoding: br\r\nContent-Length: 2\r\n", "{}"), 415, false},
        {"corrupt-gzip", post_head("Content-Encoding: gzip\r\nContent-Length: 2\r\n", "{}"), 400, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(http->port());
        ASSERT_TRUE(connection.send(c.request));
        const std::string reply = connection.read_reply();
        EXPECT_EQ(status_of(reply), c.status) << reply.substr(0, 200);
        EXPECT_NE(reply.find("Content-Type: application/json"), std::string::npos);
        if (c.closes) {
            EXPECT_TRUE(connection.wait_for_close());
            continue;
        }
        // The second request shows that the first was consumed to its last byte. Had any of the
        // 70000 filler bytes been left unread, they would be taken for the start of this one and
        // it would not get 200.
        ASSERT_TRUE(connection.send(HEALTH));
        EXPECT_EQ(status_of(connection.read_reply()), 200) << "the connection goes on";
    }
}

TEST_P(HttpFrontTest, ExpectContinueGetsItsGoAheadBeforeTheBody)
{
    RawConnection connection(http->port());
    // Only the head goes out here. A server that waited for the two announced bytes before
    // replying would leave both sides waiting.
    ASSERT_TRUE(connection.send(post_head("Expect: 100-continue\r\nContent-Length: 2\r\n", "")));
    EXPECT_EQ(status_of(connection.read_reply()), 100);
    ASSERT_TRUE(connection.send("{}"));
    EXPECT_EQ(status_of(connection.read_reply()), 422) << "the body was read and judged";
}

TEST_P(HttpFrontTest, HeadIsGetWithoutItsBody)
{
    RawConnection connection(http->port());
    // Asking for the close lets the test collect everything the server sends, so a body sent by
    // mistake would be seen in `received`.
    ASSERT_TRUE(connection.send("HEAD /healthz HTTP/1.1\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(connection.wait_for_close());
    EXPECT_EQ(status_of(connection.received), 200);
    // 15 is the length of {"status":"ok"}, the body that GET returns for this path.
    EXPECT_NE(connection.received.find("Content-Length: 15\r\n"), std::string::npos) << "the length GET would send";
    // The position of the blank line plus its four bytes is where the head ends; equality means
    // nothing came after it.
    EXPECT_EQ(connection.received.size(), connection.received.find("\r\n\r\n") + 4) << "no body";
}

TEST_P(HttpFrontTest, RangesAreNeverServed)
{
    // Some 8 KiB of overlapping ranges, each the whole body again.
    std::string ranges = "bytes=0-";
    // Eight bytes of "bytes=0-" and 2699 times three more make 8105, which stays under the head
    // limit, so the request is answered on its merits and not refused with 431.
    for (int i = 1; i < 2700; ++i)
        ranges += ",0-";
    RawConnection connection(http->port());
    ASSERT_TRUE(connection.send("GET /healthz HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n"));
    const std::string reply = connection.read_reply();
    EXPECT_EQ(status_of(reply), 200);
    EXPECT_NE(reply.find("\r\n\r\n{\"status\":\"ok\"}"), std::string::npos) << "the whole body";
    EXPECT_EQ(reply.find("Accept-Ranges"), std::string::npos);
    EXPECT_EQ(reply.find("Content-Range"), std::string::npos);
    EXPECT_EQ(reply.find("multipart/byteranges"), std::string::npos);
}

TEST_P(HttpFrontTest, PipelinedRequestsAreAllAnsweredInOrder)
{
    const Family family = create_family("Конвейеровы");
    std::string batch;
    // The kinds rotate by i % 3: health check, new child, unknown path. Neighbouring replies
    // therefore always differ in status (200, 201, 404), and two swapped answers would be noticed.
    for (int i = 0; i < 20; ++i) {
        if (i % 3 == 1) {
            // The name is Cyrillic, so the length must count UTF-8 bytes, as std::string::size()
            // does. A count of characters would be too small and the rest of the body would be
            // read as the next request.
            const std::string body = R"({"name":"Ребёнок )" + std::to_string(i) + R"("})";
            batch += "POST /api/children HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + family.token.toStdString()
                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            batch += i % 3 == 2 ? std::string("GET /nowhere HTTP/1.1\r\n\r\n") : HEALTH;
        }
    }
    RawConnection connection(http->port());
    ASSERT_TRUE(connection.send(batch));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status_of(connection.read_reply()), i % 3 == 1 ? 201 : i % 3 == 2 ? 404 : 200);
    }
    // i = 1, 4, 7, 10, 13, 16 and 19 each added a child, which makes seven.
    EXPECT_EQ(parent_dashboard(family.token).value("children").toArray().size(), 7);
}

TEST_P(HttpFrontTest, HundredsOfIdleConnectionsDoNotHoldUpOthers)
{
    // Zero lifts the per-address cap; all 400 connections come from the same address.
    limits.max_connections_per_address = 0;
    // With two workers for 400 open connections, a server that tied a worker to a connection would
    // have none left for the requests at the end.
    threads = 2;
    restart();
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<RawConnection>(http->port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
        // Every other one has begun a request and stopped.
        if (i % 2) {
            ASSERT_TRUE(idle.back()->send("GET /healthz HTTP/1.1\r\nHo"));
        }
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(http->get("/healthz").status, 200);
}

TEST_P(HttpFrontTest, SlowClientsAreCutOffAtTheirDeadline)
{
    limits.head_timeout = 300ms;
    limits.body_timeout = 300ms;
    limits.idle_timeout = 300ms;
    restart();

    {
        SCOPED_TRACE("head dripping a byte at a time");
        RawConnection connection(http->port());
        // The head is 244 bytes long. At up to 20 ms a byte it would need nearly five seconds,
        // while the 300 ms deadline falls after roughly 15 bytes. If each byte restarted the
        // timer, the loop would run to the end and `sent` would equal the size.
        const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
        size_t sent = 0;
        // Each byte comes well inside the deadline; only the deadline for the
        // whole head ends it, long before the head is complete.
        while (sent < head.size() && connection.send(head.substr(sent, 1)) && !connection.wait_for_close(20ms))
            ++sent;
        EXPECT_LT(sent, head.size());
        EXPECT_EQ(count_of(connection.received, "HTTP/1."), 0) << "no answer to a head never finished";
    }
    {
        SCOPED_TRACE("body stalled");
        RawConnection connection(http->port());
        // Ten bytes are announced and two arrive, so the head is complete and it is the body
        // deadline that ends the connection.
        ASSERT_TRUE(connection.send(post_head("Content-Length: 10\r\n", "{}")));
        EXPECT_TRUE(connection.wait_for_close());
        EXPECT_EQ(count_of(connection.received, "HTTP/1."), 0);
    }
    {
        SCOPED_TRACE("idle after a reply");
        RawConnection connection(http->port());
        ASSERT_TRUE(connection.send(HEALTH));
        EXPECT_EQ(status_of(connection.read_reply()), 200);
        // Nothing more is sent after the first reply, so this close comes from the idle timeout.
        EXPECT_TRUE(connection.wait_for_close());
    }
    EXPECT_EQ(http->get("/healthz").status, 200);
}

TEST_P(HttpFrontTest, ConnectionsAreCappedPerAddressAndInAll)
{
    limits.max_connections_per_address = 3;
    limits.max_connections = 5;
    restart();
    // Waiting for the reply, and not just for the connect, proves that the server has admitted and
    // counted this connection before the next one is opened.
    const auto answered = [](RawConnection &connection) {
        return connection.send(HEALTH) && status_of(connection.read_reply()) == 200;
    };

    std::vector<std::unique_ptr<RawConnection>> mine;
    for (int i = 0; i < 3; ++i) {
        mine.push_back(std::make_unique<RawConnection>(http->port(), "127.0.0.1"));
        ASSERT_TRUE(answered(*mine.back())) << i;
    }
    RawConnection fourth(http->port(), "127.0.0.1");
    EXPECT_TRUE(fourth.wait_for_close()) << "past the per-address cap";
    // A connection over the cap is closed without a single byte of reply, unlike a full worker
    // queue, which gets a 503.
    EXPECT_TRUE(fourth.received.empty());

    RawConnection other(http->port(), "127.0.0.2");
    EXPECT_TRUE(answered(other)) << "another address has its own share";
    // This is the fifth open connection: three from the first address, one from the second and
    // this one. The refused fourth must not have kept a place, or this would already be one too
    // many.
    RawConnection third_address(http->port(), "127.0.0.3");
    ASSERT_TRUE(answered(third_address));
    // A fresh address has used none of its own share of three, so only the total cap of five can
    // refuse it.
    RawConnection sixth(http->port(), "127.0.0.4");
    EXPECT_TRUE(sixth.wait_for_close()) << "past the cap for all";

    // A connection that ends gives its place back.
    mine.pop_back();
    // The server learns of the closed connection in its own time, so a first attempt may still be
    // refused. Each `again` ends with its loop pass and does not hold a place itself.
    bool readmitted = false;
    for (int attempt = 0; attempt < 100 && !readmitted; ++attempt) {
        RawConnection again(http->port(), "127.0.0.1");
        readmitted = answered(again);
    }
    EXPECT_TRUE(readmitted);
}

TEST_P(HttpFrontTest, BehindAProxyEveryConnectionComesFromItSoNoneIsCappedPerAddress)
{
    limits.max_connections_per_address = 1;
    behind_proxy = true;
    restart();
    // Keeping the connections here holds all four open together, four times what the per-address
    // cap of one would allow.
    std::vector<std::unique_ptr<RawConnection>> via_proxy;
    for (int i = 0; i < 4; ++i) {
        via_proxy.push_back(std::make_unique<RawConnection>(http->port()));
        ASSERT_TRUE(via_proxy.back()->send("GET /healthz HTTP/1.1\r\nX-Forwarded-For: 203.0.113." + std::to_string(i)
                                           + "\r\n\r\n"));
        EXPECT_EQ(status_of(via_proxy.back()->read_reply()), 200) << i;
    }
}

TEST_P(HttpFrontTest, FullWorkerQueueIsRefusedAtOnceWithRetryAfter)
{
    threads = 1;
    queue_limit = 2;
    restart();
    const int before = gate->arrived();
    gate->close();
    RawConnection busy(http->port());
    ASSERT_TRUE(busy.send(HEALTH));
    // The first request has to have left the queue before more are sent; if it still took one of
    // the two places, three of the next four would be refused instead of two.
    ASSERT_TRUE(gate->wait_for_arrivals(before + 1)) << "the one worker holds the first request";

    std::vector<std::unique_ptr<RawConnection>> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(std::make_unique<RawConnection>(http->port()));
        ASSERT_TRUE(more.back()->send(HEALTH));
    }
    // Two find room in the queue; two are refused at once, while the worker
    // is still held.
    std::vector<std::string> refused;
    // Borrowed pointers; `more` owns the connections and must outlive this list. Whoever is
    // refused is taken out, so what remains at the end are the two queued ones.
    std::vector<RawConnection *> waiting;
    for (auto &connection : more)
        waiting.push_back(connection.get());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (refused.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            // Which two get refused depends on the order in which the server reads the
            // connections, so each is polled briefly in turn. An empty reply means nothing has
            // come yet. With the worker held, anything that does arrive must be a refusal.
            std::string reply = (*it)->read_reply(10ms);
            if (reply.empty()) {
                ++it;
                continue;
            }
            refused.push_back(std::move(reply));
            it = waiting.erase(it);
        }
    }
    ASSERT_EQ(refused.size(), 2u);
    for (const std::string &reply : refused) {
        EXPECT_EQ(status_of(reply), 503);
        EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos);
        EXPECT_NE(reply.find("\"detail\""), std::string::npos);
    }
    // Opened only after both refusals are in; earlier, the worker could drain the queue and make
    // room for all four.
    gate->open();
    EXPECT_EQ(status_of(busy.read_reply()), 200);
    for (auto *connection : waiting)
        EXPECT_EQ(status_of(connection->read_reply()), 200) << "a queued request is answered";
}

TEST_P(HttpFrontTest, StopAnswersEveryRequestAlreadyReadAndClosesIdleConnections)
{
    // With a single worker, one of the six requests is held at the gate and the others have to
    // wait behind it.
    threads = 1;
    restart();
    const Family family = create_family("Остановкины");
    RawConnection idle(http->port());
    ASSERT_TRUE(idle.send(HEALTH));
    ASSERT_EQ(status_of(idle.read_reply()), 200);

    const int before = gate->arrived();
    gate->close();
    std::vector<std::unique_ptr<RawConnection>> pending;
    for (int i = 0; i < 6; ++i) {
        pending.push_back(std::make_unique<RawConnection>(http->port()));
        const std::string body = R"({"name":"Ребёнок )" + std::to_string(i) + R"("})";
        ASSERT_TRUE(pending.back()->send("POST /api/children HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                                         + family.token.toStdString() + "\r\nContent-Length: "
                                         + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    ASSERT_TRUE(gate->wait_for_arrivals(before + 1));
    // Runs on a second thread because the gate is still closed: this thread must be free to open
    // it while the stop is under way.
    std::thread stopper([this] { server->stop(); });
    // Checked before the gate opens, so the idle connection cannot have been waiting for the
    // worker to finish.
    EXPECT_TRUE(idle.wait_for_close()) << "an idle connection ends at once";
    gate->open();
    for (auto &connection : pending) {
        EXPECT_EQ(status_of(connection->read_reply()), 201) << "answered though it waited for the worker";
        EXPECT_TRUE(connection->wait_for_close());
    }
    // The stop must be over before restart() touches the same server from this thread.
    stopper.join();
    restart();
    // The children are counted through a new server, so each 201 given during the stop stands for
    // a row that was really stored.
    EXPECT_EQ(parent_dashboard(family.token).value("children").toArray().size(), 6);
}

// The front alone, with a handler of the test's own: a reply may come
// later, from a timer on the I/O side, while the connection waits without
// a worker; a reply may carry its own fields and have no body (a 304).
TEST(HttpFrontAlone, AHandlerMayAnswerLaterOrNotAtAll)
{
    // The handler needs the front, but the front is built from settings that already contain the
    // handler. The pointer is captured by reference and filled in before start(), so no request
    // finds it null. It is declared before `server` and so outlives it.
    service::HttpFront *front = nullptr;
    service::HttpFrontSettings settings;
    const auto later = [] { return service::HttpReply{200, {{"ETag", "\"7\""}}, "application/json", "{}"}; };
    settings.handler = [&front, later](std::shared_ptr<const service::HttpRequest> request, service::Responder respond) {
        if (request->path == "/later") {
            (void)front->after(50ms, [respond, later] { respond(later()); });
        } else if (request->path == "/given-up") {
            // The callback, and with it the Responder, goes without a reply.
            const auto cancel = front->after(50ms, [respond, later] { respond(later()); });
            // Cancelling drops the callback with its copy of `respond`; the parameter, the last
            // copy here, goes when the handler returns.
            cancel();
        } else {
            respond(service::HttpReply{304, {{"ETag", "\"7\""}}, std::string(), std::string()});
        }
    };
    settings.refusal = [](int status) { return service::HttpReply{status, {}, "application/json", "{}"}; };
    service::HttpFront server(std::move(settings));
    front = &server;
    // Port 0 lets the system choose a free port, which server.port() then reports. An empty
    // optional means the start succeeded.
    ASSERT_EQ(server.start("127.0.0.1", 0), std::nullopt);

    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send("GET /later HTTP/1.1\r\n\r\n"));
    const std::string reply = connection.read_reply();
    EXPECT_EQ(status_of(reply), 200);
    EXPECT_NE(reply.find("ETag: \"7\"\r\n"), std::string::npos);
    ASSERT_TRUE(connection.send("GET /unchanged HTTP/1.1\r\n\r\n"));
    const std::string unchanged = connection.read_reply();
    EXPECT_EQ(status_of(unchanged), 304);
    EXPECT_EQ(unchanged.find("Content-Length"), std::string::npos) << "a 304 has no body";
    ASSERT_TRUE(connection.send("GET /later HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(status_of(connection.read_reply()), 200) << "the connection goes on after both";

    RawConnection abandoned(server.port());
    ASSERT_TRUE(abandoned.send("GET /given-up HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(abandoned.wait_for_close());
    EXPECT_EQ(status_of(abandoned.received), 500) << "a dropped Responder still answers";
    server.stop();
}

// The front does not depend on the database kind; SQLite is enough.
INSTANTIATE_TEST_SUITE_P(Backends, HttpFrontTest, ::testing::Values(Backend::sqlite), backend_name);

} // namespace
} // namespace service_test
