#pragma once

#include "common/result.h"

#include <QString>
#include <memory>
#include <mutex>

namespace boost::asio::ssl {
class context;
}

namespace service {

// The certificate (chain) and key the service answers TLS with, TLS 1.2
// or newer. Reloaded on SIGHUP, for certificates an ACME client renews:
// connections accepted afterwards use the new pair, those already open
// keep theirs, and a pair that fails to load leaves the old one in place.
class TlsCredentials {
public:
    // A context that serves the pair, or why the pair cannot serve.
    using Loaded = zelmora::Result<std::shared_ptr<boost::asio::ssl::context>>;
    // PEM files: the certificate chain (leaf first) and its private key.
    static Loaded load(const QString &certificate_file, const QString &key_file);

    TlsCredentials(QString certificate_file, QString key_file);
    // Reads both files again; on failure the old pair stays.
    zelmora::Status reload();
    // The pair for a new connection; null before the first successful load.
    std::shared_ptr<boost::asio::ssl::context> current() const;

private:
    QString _certificate_file;
    QString _key_file;
    mutable std::mutex _mutex;
    std::shared_ptr<boost::asio::ssl::context> _context;
};

} // namespace service
