// A family service that speaks TLS itself, with a certificate made for the
// test: a parent signs in and issues a key, a child device pairs with it and
// loads its dashboard, both trusting that certificate. A client that does
// not trust it is refused at the handshake and says so.
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

using namespace client_test;

namespace {

class TlsPairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        ASSERT_TRUE(dir.isValid());
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
                       "-subj", "/CN=zelmora-test", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                       dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << "openssl could not make a certificate";
        certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
        ASSERT_EQ(certificates.size(), 1);

        service::ServerSettings settings;
        settings.database = QStringLiteral("sqlite:") + dir.filePath("family.db");
        settings.tls_certificate = dir.filePath("cert.pem");
        settings.tls_key = dir.filePath("key.pem");
        service = std::make_unique<service::FamilyServer>(settings);
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        ASSERT_TRUE(service->url().startsWith("https://")) << service->url().toStdString();
        parent.resize(540, 960);
        child.resize(540, 960);
    }
    void TearDown() override
    {
        if (service)
            service->stop();
    }

    static void press(ProbeApp &app, const QString &caption)
    {
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    void create_family(ProbeApp &app)
    {
        press(app, "Я родитель");
        app.server_input->setText(service->url());
        app.family_field->setText("Ивановы");
        app.parent_name_field->setText("Мама");
        app.password_field->setText("0123456789");
        press(app, "Создать семью");
    }

    QTemporaryDir dir;
    QList<QSslCertificate> certificates;
    std::unique_ptr<service::FamilyServer> service;
    ProbeApp parent;
    ProbeApp child;
};

TEST_F(TlsPairing, ChildPairsWithAServiceWhoseCertificateItTrusts)
{
    parent.trust_service_certificates(certificates);
    child.trust_service_certificates(certificates);
    parent.start();
    child.start();

    create_family(parent);
    ASSERT_EQ(parent.screen_kind(), ScreenKind::Parent) << parent.status_text.toStdString();
    parent.child_field->setText("Ира");
    press(parent, "Добавить ребёнка");
    press(parent, "Ключ");
    const QString prefix = "Ключ на 10 минут: ";
    ASSERT_TRUE(parent.status_text.startsWith(prefix)) << parent.status_text.toStdString();

    press(child, "Я ребёнок");
    child.server_input->setText(service->url());
    child.key_input->setText(parent.status_text.mid(prefix.size()));
    press(child, "Подключиться");
    EXPECT_EQ(child.screen_kind(), ScreenKind::Child) << child.status_text.toStdString();
    EXPECT_EQ(child.status_text, "Профиль подключён!");
}

TEST_F(TlsPairing, ServiceWithAnUntrustedCertificateIsNotSignedInto)
{
    parent.start();
    create_family(parent);
    EXPECT_NE(parent.screen_kind(), ScreenKind::Parent);
    EXPECT_TRUE(parent.parent_token.isEmpty());
    EXPECT_EQ(parent.status_text, "Сервер не ответил");
}

} // namespace
