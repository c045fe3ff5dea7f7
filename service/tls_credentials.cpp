/*
 * Turns a certificate file and a key file into an OpenSSL server context and holds the latest good
 * one for new connections. load builds a fresh context and stores nothing, reload puts such a
 * context into the shared slot, and current hands out a copy of the shared pointer. The mutex
 * guards that slot alone; a replaced context lives on until its last holder lets go of it.
 */
#include "tls_credentials.h"

#include <QFile>
#include <boost/asio/ssl/context.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace service {

namespace {

QString openssl_error()
{
    // ERR_get_error takes the oldest entry of this thread's error queue; the rest is then dropped
    // so that it cannot turn up in a later message.
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    return QString::fromLatin1(text);
}

zelmora::Error tls_error(const QString &detail)
{
    return zelmora::fail(QStringLiteral("tls"), detail);
}

} // namespace

TlsCredentials::Loaded TlsCredentials::load(const QString &certificate_file, const QString &key_file)
{
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX *native = context->native_handle();
    // TLS 1.0 and 1.1 are broken or deprecated (RFC 8996); renegotiation
    // only opens doors.
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // openssl_error reads the oldest entry first, so a leftover from earlier work on this thread
    // would be reported as the reason for a failure below.
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(native, QFile::encodeName(certificate_file).constData()) != 1)
        return tls_error(QStringLiteral("cannot read the certificate %1: %2").arg(certificate_file, openssl_error()));
    if (SSL_CTX_use_PrivateKey_file(native, QFile::encodeName(key_file).constData(), SSL_FILETYPE_PEM) != 1)
        return tls_error(QStringLiteral("cannot read the key %1: %2").arg(key_file, openssl_error()));
    if (SSL_CTX_check_private_key(native) != 1)
        return tls_error(QStringLiteral("the key %1 does not belong to the certificate %2").arg(key_file, certificate_file));
    return context;
}

TlsCredentials::TlsCredentials(QString certificate_file, QString key_file)
    : _certificate_file(std::move(certificate_file)), _key_file(std::move(key_file))
{
}

zelmora::Status TlsCredentials::reload()
{
    // The files are read before the lock is taken, so current never waits for the disk.
    ZELMORA_TRY(auto context, load(_certificate_file, _key_file));
    std::lock_guard lock(_mutex);
    _context = std::move(context);
    return zelmora::Unit{};
}

std::shared_ptr<boost::asio::ssl::context> TlsCredentials::current() const
{
    std::lock_guard lock(_mutex);
    return _context;
}

} // namespace service
