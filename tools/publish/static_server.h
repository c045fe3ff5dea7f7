#pragma once

#include <QString>

// A plain static file server over a host tree for development runs: GET and
// HEAD of regular files only, no listings, no redirects. Clients in a
// development run take packs directly under their test base
// "http://HOST:PORT/v2/", so "/v2/<name>.pck" and "/v2/<name>.apk" are
// answered from "v2/packs/" and "v2/apk/".
class StaticServer {
public:
    explicit StaticServer(QString root) : _root(std::move(root)) {}

    // The file under the root that answers a request path, or empty for
    // 404. Refuses hidden files, parent steps and anything not a regular
    // file.
    QString resolve(const QString &request_path) const;

    // Serves until the process ends. PORT 0 picks a free port. Prints
    // "serving <root> at http://HOST:PORT/" once listening.
    int run(const QString &host, int port) const;

private:
    QString _root;
};
