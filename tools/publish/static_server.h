#pragma once

#include <QString>
#include <QtGlobal>

// A plain static file server over a host tree for development runs: GET and
// HEAD of regular files only, no listings, no redirects. Every file carries
// an entity tag and a modification date and answers single byte ranges, so
// an interrupted pack download resumes where it broke. Clients in a
// development run take packs directly under their test base
// "http://HOST:PORT/v2/", so "/v2/<name>.pck" and "/v2/<name>.apk" are
// answered from "v2/packs/" and "v2/apk/".
// What a GET answers when it may carry "Range" and "If-Range".
struct RangeAnswer {
    int status = 200;   // 200 whole file, 206 one range, 416 unsatisfiable
    qint64 start = 0;
    qint64 length = 0;  // bytes sent
};

class StaticServer {
public:
    // One "bytes=" range (first-last, first-, or -suffix) of a file of
    // `size` bytes, honoured when "If-Range" is absent or names the
    // file's entity tag or modification date exactly; anything else (a
    // list of ranges, a malformed header, a changed file) gets the whole
    // file. A range starting at or past the end is unsatisfiable. (A
    // header that does not parse as byte ranges never gets here:
    // cpp-httplib answers it 416 itself.)
    static RangeAnswer answer_range(const QString &range, const QString &if_range, qint64 size,
                                    const QString &etag, const QString &last_modified);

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
