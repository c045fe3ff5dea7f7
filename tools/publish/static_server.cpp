#include "static_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <httplib.h>

#include <cstdio>
#include <memory>

QString StaticServer::resolve(const QString &request_path) const
{
    if (!request_path.startsWith(u'/') || request_path.contains(u'\\') || request_path.contains(QChar(0)))
        return {};
    const QStringList parts = request_path.mid(1).split(u'/');
    for (const QString &part : parts) {
        // No parent steps and no hidden files (lock files, ".tmp" halves
        // of a write in progress are named so they never get served).
        if (part.isEmpty() || part.startsWith(u'.') || part.endsWith(QLatin1String(".tmp")))
            return {};
    }
    const QString direct = _root + request_path;
    const QFileInfo info(direct);
    if (info.isFile() && !info.isSymLink())
        return direct;

    static const QRegularExpression flat(QStringLiteral("^/v2/([^/]+)\\.(pck|apk)$"));
    const QRegularExpressionMatch m = flat.match(request_path);
    if (!m.hasMatch())
        return {};
    const QString folder = m.captured(2) == QLatin1String("pck") ? QStringLiteral("packs") : QStringLiteral("apk");
    const QString aliased = _root + QStringLiteral("/v2/") + folder + u'/' + m.captured(1) + u'.' + m.captured(2);
    const QFileInfo alias_info(aliased);
    return (alias_info.isFile() && !alias_info.isSymLink()) ? aliased : QString();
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
        auto f = std::make_shared<QFile>(file);
        if (!f->open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        const char *type = file.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
        const size_t size = static_cast<size_t>(f->size());
        // Streamed in chunks: packs may be large and many may be fetched.
        res.set_content_provider(size, type, [f](size_t offset, size_t length, httplib::DataSink &sink) {
            if (!f->seek(static_cast<qint64>(offset)))
                return false;
            const QByteArray chunk = f->read(static_cast<qint64>(std::min<size_t>(length, 64 * 1024)));
            if (chunk.isEmpty())
                return false;
            sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
            return true;
        });
    };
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
