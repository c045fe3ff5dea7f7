/*
 * Holds one OpenSSL private key and makes PEM texts and signatures from it. generate() and load()
 * are the two ways to get a key, and both build the object only once OpenSSL has returned one. The
 * other methods therefore use the key without testing it, which means they must not be called on
 * an object that has been moved from.
 */
#include "signing_key.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

using zelmora::Error;
using zelmora::Result;

struct SigningKey::Impl {
    EVP_PKEY *pkey = nullptr;
    // EVP_PKEY_free() accepts null, so the early returns after a failed load or generation need no
    // cleanup of their own.
    ~Impl() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
// Defaulted here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey &&) noexcept = default;
SigningKey &SigningKey::operator=(SigningKey &&) noexcept = default;

namespace {

QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // Copies before the BIO is freed, since `data` points into the BIO's own memory. drain() takes
    // over the BIO; callers must not use it afterwards.
    QByteArray out(data, static_cast<qsizetype>(len));
    BIO_free(bio);
    return out;
}

} // namespace

Result<SigningKey> SigningKey::generate(Type type)
{
    auto impl = std::make_unique<Impl>();
    impl->pkey = type == Type::P256 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{3072});
    if (!impl->pkey)
        return Error{QStringLiteral("keygen"), QStringLiteral("OpenSSL could not make the key")};
    return SigningKey(std::move(impl));
}

Result<SigningKey> SigningKey::load(const QString &pem_path)
{
    QFile file(pem_path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("key"), QStringLiteral("cannot read the key file %1").arg(pem_path)};
    const QByteArray pem = file.read(1 << 20);
    // The BIO reads `pem` in place without copying, so the array has to outlive it. The 1 MiB read
    // limit keeps the size within an int.
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    auto impl = std::make_unique<Impl>();
    impl->pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!impl->pkey)
        return Error{QStringLiteral("key"), QStringLiteral("%1 holds no unencrypted PEM private key").arg(pem_path)};
    const int id = EVP_PKEY_get_base_id(impl->pkey);
    if (id != EVP_PKEY_EC && id != EVP_PKEY_RSA)
        return Error{QStringLiteral("key"), QStringLiteral("%1 is neither an EC nor an RSA key").arg(pem_path)};
    return SigningKey(std::move(impl));
}

QByteArray SigningKey::private_pem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, _impl->pkey, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

QByteArray SigningKey::public_pem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, _impl->pkey);
    return drain(bio);
}

Result<QByteArray> SigningKey::sign(const QByteArray &data) const
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    size_t len = 0;
    QByteArray sig;
    // The first EVP_DigestSign() call has no buffer and only reports the largest possible length.
    // An ECDSA signature varies in length, for P-256 up to 72 bytes and often 70 or 71, so the
    // array is cut to the real length after the second call.
    bool ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, _impl->pkey) == 1
              && EVP_DigestSign(md, nullptr, &len, in, static_cast<size_t>(data.size())) == 1;
    if (ok) {
        sig.resize(static_cast<qsizetype>(len));
        ok = EVP_DigestSign(md, reinterpret_cast<unsigned char *>(sig.data()), &len, in,
                            static_cast<size_t>(data.size()))
             == 1;
        sig.resize(static_cast<qsizetype>(len));
    }
    EVP_MD_CTX_free(md);
    if (!ok)
        return Error{QStringLiteral("sign"), QStringLiteral("OpenSSL could not sign")};
    return sig;
}
