/*
 * Serves a directory tree over HTTP with cpp-httplib, including resumable downloads. For each GET,
 * the handler set up in run() has resolve() turn the request path into a file, builds the
 * validators from that file's size and modification time, and lets answer_range() choose between
 * the whole file, one part and a refusal. The chosen bytes are then streamed from an open file
 * handle after the handler has returned. Requests share only the root path, which is read and not
 * changed.
 */
#include "static_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <httplib.h>

#include <cstdio>
#include <memory>

QString StaticServer::resolve(const QString &request_path) const
{
    // A backslash acts as a separator on Windows and would pass the split on '/' below unnoticed.
    // A NUL would end the path early in C file calls.
    if (!request_path.startsWith(u'/') || request_path.contains(u'\\') || request_path.contains(QChar(0)))
        return {};
    // Without the leading slash, any empty part means "/" itself, a doubled slash or a trailing
    // one, and all of these are refused.
    const QStringList parts = request_path.mid(1).split(u'/');
    for (const QString &part : parts) {
        // No parent steps and no hidden files (lock files, ".tmp" halves
        // of a write in progress are named so they never get served).
        if (part.isEmpty() || part.startsWith(u'.') || part.endsWith(QLatin1String(".tmp")))
            return {};
    }
    const QString direct = _root + request_path;
    const QFileInfo info(direct);
    // isFile() follows a link to its target, so the link itself has to be ruled out separately.
    if (info.isFile() && !info.isSymLink())
        return direct;

    // Reached only when no direct file exists, so a real "v2/core.pck" wins over
    // "v2/packs/core.pck". The name part excludes '/', so deeper paths are not aliased.
    static const QRegularExpression flat(QStringLiteral("^/v2/([^/]+)\\.(pck|apk)$"));
    const QRegularExpressionMatch m = flat.match(request_path);
    if (!m.hasMatch())
        return {};
    const QString folder = m.captured(2) == QLatin1String("pck") ? QStringLiteral("packs") : QStringLiteral("apk");
    const QString aliased = _root + QStringLiteral("/v2/") + folder + u'/' + m.captured(1) + u'.' + m.captured(2);
    const QFileInfo alias_info(aliased);
    return (alias_info.isFile() && !alias_info.isSymLink()) ? aliased : QString();
}

RangeAnswer StaticServer::answer_range(const QString &range, const QString &if_range, qint64 size,
                                       const QString &etag, const QString &last_modified)
{
    const RangeAnswer whole{200, 0, size};
    if (range.isEmpty())
        return whole;
    // A weak tag or another validator means the client's part may belong
    // to other bytes: start over.
    if (!if_range.isEmpty() && if_range != etag && if_range != last_modified)
        return whole;
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const QRegularExpressionMatch m = form.match(range);
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return whole;
    // The pattern admits digits only, so conversion fails just on overflow. It would then yield 0,
    // which must not be taken for a real position.
    bool first_ok = true, last_ok = true;
    // -1 marks a number left out; it can't clash with a parsed one, as the pattern has no sign.
    const qint64 first = m.captured(1).isEmpty() ? -1 : m.captured(1).toLongLong(&first_ok);
    const qint64 last = m.captured(2).isEmpty() ? -1 : m.captured(2).toLongLong(&last_ok);
    if (!first_ok || !last_ok)
        return whole;
    if (first < 0) {
        // "-N": the last N bytes.
        if (last == 0)
            return RangeAnswer{416, 0, 0};
        // For 1000 bytes, "-200" gives start 800 and length 200, while "-5000" is clamped to 1000
        // and becomes a plain 200 answer.
        const qint64 n = std::min(last, size);
        return n == size ? whole : RangeAnswer{206, size - n, n};
    }
    // Tested before the size check, so a backward range such as "2000-1500" on 1000 bytes gets the
    // whole file and not 416.
    if (last >= 0 && last < first)
        return whole;
    // An empty file ends here for every start position. Past this point at least one byte is left
    // to send.
    if (first >= size)
        return RangeAnswer{416, 0, 0};
    // Both ends are inclusive: "900-2000" on 1000 bytes ends at 999 and has length 100.
    const qint64 end = last < 0 ? size - 1 : std::min(last, size - 1);
    return RangeAnswer{206, first, end - first + 1};
}

int StaticServer::run(const QString &host, int port) const
{
    httplib::Server server;
    const auto answer = [this](const httplib::Request &req, httplib::Response &res) {
        const QString file = resolve(QString::fromStdString(req.path));
        if (file.isEmpty()) {
            res.status = 404;
            return;
        }
        // Shared, because the content provider below still reads the file after this handler
        // returns, and a QFile can't be copied into it.
        auto f = std::make_shared<QFile>(file);
        if (!f->open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        const char *type = file.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
        const QFileInfo info(file);
        const qint64 size = f->size();
        // Files are replaced by rename, never rewritten in place, so size
        // and modification time name one content.
        const QString etag = QStringLiteral("\"%1-%2\"").arg(size).arg(info.lastModified().toMSecsSinceEpoch(), 0, 16);
        // The C locale keeps day and month names English on any system, and the literal 'GMT'
        // holds only because the time is converted to UTC first. answer_range() compares this
        // exact text with "If-Range".
        const QString modified = QLocale::c().toString(info.lastModified().toTimeZone(QTimeZone::utc()),
                                                       QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        res.set_header("ETag", etag.toStdString());
        res.set_header("Last-Modified", modified.toStdString());
        res.set_header("Accept-Ranges", "bytes");
        const RangeAnswer answer = answer_range(QString::fromStdString(req.get_header_value("Range")),
                                                QString::fromStdString(req.get_header_value("If-Range")).trimmed(),
                                                size, etag, modified);
        // cpp-httplib 0.11 would apply the request's ranges again after
        // this handler, and gets unsatisfiable ones and "If-Range" wrong;
        // the ranges are answered here, so its own list is emptied. (The
        // request object is the server's own, not const.)
        const_cast<httplib::Request &>(req).ranges.clear();
        res.status = answer.status;
        if (answer.status == 416) {
            res.set_header("Content-Range", QStringLiteral("bytes */%1").arg(size).toStdString());
            return;
        }
        // The last position is inclusive: start 800 and length 200 of 1000 bytes give "bytes
        // 800-999/1000".
        if (answer.status == 206)
            res.set_header("Content-Range", QStringLiteral("bytes %1-%2/%3")
                                                .arg(answer.start)
                                                .arg(answer.start + answer.length - 1)
                                                .arg(size)
                                                .toStdString());
        const qint64 start = answer.start;
        // Streamed in chunks: packs may be large and many may be fetched.
        res.set_content_provider(static_cast<size_t>(answer.length), type,
                                 [f, start](size_t offset, size_t length, httplib::DataSink &sink) {
            // The offset counts from the start of the part, not of the file. The provider is
            // called again until the announced length is sent; returning false aborts the
            // transfer.
            if (!f->seek(start + static_cast<qint64>(offset)))
                return false;
            const QByteArray chunk = f->read(static_cast<qint64>(std::min<size_t>(length, 64 * 1024)));
            if (chunk.isEmpty())
                return false;
            sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
            return true;
        });
    };
    // cpp-httplib routes HEAD through the GET handlers too.
    server.Get(R"(/.*)", answer);
    const auto refuse = [](const httplib::Request &, httplib::Response &res) { res.status = 405; };
    server.Post(R"(/.*)", refuse);
    server.Put(R"(/.*)", refuse);
    server.Delete(R"(/.*)", refuse);
    server.Patch(R"(/.*)", refuse);
    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        std::fprintf(stdout, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        std::fflush(stdout);
    });

    const std::string h = host.toStdString();
    int bound = port;
    // Binding comes first, so the real port is known for the message below, which must be printed
    // before listen_after_bind() blocks.
    if (port == 0) {
        bound = server.bind_to_any_port(h);
        if (bound <= 0) {
            std::fprintf(stderr, "zelmora-publish: cannot listen on %s\n", h.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(h, port)) {
        std::fprintf(stderr, "zelmora-publish: cannot listen on %s:%d\n", h.c_str(), port);
        return 1;
    }
    std::fprintf(stdout, "serving %s at http://%s:%d/\n", qPrintable(_root), h.c_str(), bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
