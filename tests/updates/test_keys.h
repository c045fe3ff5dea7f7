#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// A private key made fresh by OpenSSL for one test run, with its public
// half as PEM and a signer that produces what `openssl dgst -sha256 -sign`
// writes (PKCS#1 v1.5 for RSA, DER ECDSA for EC).
class TestKey {
public:
    enum class Type { Rsa2048, Rsa3072, P256 };

    explicit TestKey(Type type);
    ~TestKey();
    TestKey(const TestKey &) = delete;
    TestKey &operator=(const TestKey &) = delete;

    QByteArray public_pem() const;
    QByteArray private_pem() const;
    QByteArray sign(const QByteArray &data) const;

    static const char *name(Type type);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
