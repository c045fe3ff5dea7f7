#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The publisher's private key (P-256 or RSA), read from PEM or freshly
// made. Signs the SHA-256 digest of data the way the client verifies it:
// PKCS#1 v1.5 for RSA, DER-encoded ECDSA for EC (the same bytes as
// `openssl dgst -sha256 -sign`). OpenSSL types stay in the .cpp.
class SigningKey {
public:
    enum class Type { P256, Rsa3072 };

    ~SigningKey();
    SigningKey(SigningKey &&) noexcept;
    SigningKey &operator=(SigningKey &&) noexcept;

    static zelmora::Result<SigningKey> generate(Type type);
    static zelmora::Result<SigningKey> load(const QString &pem_path);

    QByteArray private_pem() const;
    QByteArray public_pem() const;
    zelmora::Result<QByteArray> sign(const QByteArray &data) const;

private:
    struct Impl;
    explicit SigningKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};
