// The service over TLS without a proxy (--tls-cert/--tls-key): a client
// that trusts the certificate made for this test talks to it, TLS before
// 1.2 and plain HTTP are refused, and a reload hands new connections the
// renewed certificate while a pair that does not load is not taken.
#include "service_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace service_test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

// A self-signed P-256 certificate for 127.0.0.1 named `name`, made by the
// openssl command; false when it cannot run.
bool make_certificate(const QString &dir, const QString &name)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
                   "-subj", "/CN=" + name, "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir + "/key.pem",
                   "-out", dir + "/cert.pem"});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

struct Exchange {
    bool handshake = false;
    std::string answer;
    std::string common_name; // of the certificate the service showed
};

// GET /healthz over TLS, trusting only `ca_file` and checking the name
// 127.0.0.1; `max_version` limits the client's TLS versions.
Exchange get_healthz(int port, const QString &ca_file, int max_version = 0)
{
    Exchange out;
    asio::io_context io;
    ssl::context context(ssl::context::tls_client);
    if (max_version) {
        // Let this client offer old versions at all; the service must refuse.
        SSL_CTX_set_security_level(context.native_handle(), 0);
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context.native_handle(), max_version);
    }
    boost::system::error_code ec;
    context.load_verify_file(ca_file.toStdString(), ec);
    context.set_verify_mode(ssl::verify_peer);
    ssl::stream<asio::ip::tcp::socket> stream(io, context);
    stream.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec)
        return out;
    stream.handshake(ssl::stream_base::client, ec);
    if (ec)
        return out;
    out.handshake = true;
    if (X509 *certificate = SSL_get1_peer_certificate(stream.native_handle())) {
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
        out.common_name = name;
        X509_free(certificate);
    }
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    asio::write(stream, asio::buffer(request), ec);
    char buffer[4096];
    for (;;) {
        const size_t got = stream.read_some(asio::buffer(buffer), ec);
        out.answer.append(buffer, got);
        if (ec)
            break;
    }
    return out;
}

TEST(TlsTest, ATrustingClientTalksTlsAndOldVersionsAndPlainHttpAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(make_certificate(dir.path(), QStringLiteral("first")));
    service::ServerSettings settings;
    settings.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("family.db"));
    settings.threads = 2;
    settings.tls_certificate = dir.filePath(QStringLiteral("cert.pem"));
    settings.tls_key = dir.filePath(QStringLiteral("key.pem"));
    service::FamilyServer server(settings);
    const auto started = server.start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    EXPECT_TRUE(server.url().startsWith(QLatin1String("https://127.0.0.1:")));

    const Exchange ok = get_healthz(server.port(), settings.tls_certificate);
    ASSERT_TRUE(ok.handshake);
    EXPECT_EQ(ok.common_name, "first");
    EXPECT_EQ(ok.answer.rfind("HTTP/1.1 200", 0), 0u) << ok.answer;
    EXPECT_NE(ok.answer.find(R"({"status":"ok"})"), std::string::npos) << ok.answer;

    for (const int old : {TLS1_VERSION, TLS1_1_VERSION}) {
        SCOPED_TRACE(old);
        EXPECT_FALSE(get_healthz(server.port(), settings.tls_certificate, old).handshake);
    }
    const std::string plain =
        ServiceClient(server.port()).exchange_raw("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(plain.find("200"), std::string::npos) << plain;

    // Renewed on disk, read again: new connections see the new one.
    ASSERT_TRUE(make_certificate(dir.path(), QStringLiteral("renewed")));
    EXPECT_TRUE(server.reload_tls().ok());
    const Exchange renewed = get_healthz(server.port(), settings.tls_certificate);
    EXPECT_EQ(renewed.common_name, "renewed");
    EXPECT_EQ(renewed.answer.rfind("HTTP/1.1 200", 0), 0u) << renewed.answer;

    // A key that does not belong to the certificate is not taken; the
    // renewed pair keeps serving.
    const QString renewed_cert = dir.filePath(QStringLiteral("renewed-cert.pem"));
    ASSERT_TRUE(QFile::copy(settings.tls_certificate, renewed_cert));
    ASSERT_TRUE(make_certificate(dir.path(), QStringLiteral("other")));
    QFile::remove(settings.tls_certificate);
    ASSERT_TRUE(QFile::copy(renewed_cert, settings.tls_certificate));
    const zelmora::Status refused = server.reload_tls();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().detail.contains(QLatin1String("key.pem"))) << refused.error().detail.toStdString();
    EXPECT_EQ(get_healthz(server.port(), renewed_cert).common_name, "renewed");
    server.stop();
}

TEST(TlsTest, AServiceWithAMissingOrHalfPairDoesNotStart)
{
    QTemporaryDir dir;
    service::ServerSettings settings;
    settings.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("family.db"));
    settings.tls_certificate = dir.filePath(QStringLiteral("none.pem"));
    settings.tls_key = dir.filePath(QStringLiteral("none.key"));
    service::FamilyServer missing(settings);
    EXPECT_FALSE(missing.start().ok());
    settings.tls_key.clear();
    service::FamilyServer half(settings);
    EXPECT_FALSE(half.start().ok());
}

} // namespace
} // namespace service_test
