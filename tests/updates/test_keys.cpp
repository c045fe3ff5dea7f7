/*
 * Generates an OpenSSL key once in the constructor, then reads it to write PEM text through a
 * memory BIO that drain empties and frees, or to sign data with SHA-256.
 */
#include "test_keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

struct TestKey::Impl {
    EVP_PKEY *pkey = nullptr;
    ~Impl() { EVP_PKEY_free(pkey); }
};

namespace {

// Takes over the BIO: data points into the BIO's own buffer, so the bytes are copied out before it
// is freed.
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray out(data, static_cast<qsizetype>(len));
    BIO_free(bio);
    return out;
}

} // namespace

TestKey::TestKey(Type type) : _impl(std::make_unique<Impl>())
{
    switch (type) {
    case Type::Rsa2048:
        _impl->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
        break;
    case Type::Rsa3072:
        _impl->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{3072});
        break;
    case Type::P256:
        _impl->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        break;
    }
}

// Defined here because unique_ptr can only delete Impl where that type is complete.
TestKey::~TestKey() = default;

QByteArray TestKey::public_pem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, _impl->pkey);
    return drain(bio);
}

QByteArray TestKey::private_pem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    // A null cipher leaves the PEM unencrypted, so reading it needs no passphrase.
    PEM_write_bio_PrivateKey(bio, _impl->pkey, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

QByteArray TestKey::sign(const QByteArray &data) const
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray sig;
    // The null buffer asks for the largest signature size, 256 bytes for RSA-2048. A DER ECDSA
    // signature can come out shorter, so the second call's len trims the buffer. A failure gives
    // an empty array.
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, _impl->pkey) == 1
        && EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(data.constData()),
                          static_cast<size_t>(data.size()))
               == 1) {
        sig.resize(static_cast<qsizetype>(len));
        if (EVP_DigestSign(md, reinterpret_cast<unsigned char *>(sig.data()), &len,
                           reinterpret_cast<const unsigned char *>(data.constData()),
                           static_cast<size_t>(data.size()))
            == 1)
            sig.resize(static_cast<qsizetype>(len));
        else
            sig.clear();
    }
    EVP_MD_CTX_free(md);
    return sig;
}

const char *TestKey::name(Type type)
{
    switch (type) {
    case Type::Rsa2048: return "rsa2048";
    case Type::Rsa3072: return "rsa3072";
    case Type::P256: return "p256";
    }
    return "";
}
