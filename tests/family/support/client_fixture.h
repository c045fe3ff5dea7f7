#pragma once

// Shared set-up of the client tests: the clients with their protected
// operations opened up, built without the 3D island, and helpers to wait for
// the family service's answers.
#include "family/app.h"
#include "family/child_client.h"
#include "kit/language_service.h"
#include "platform/data_dir.h"
#include "platform/frame_clock.h"
#include "support/screen_probe.h"
#include "support/scripted_server.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace client_test {

class ProbeChild : public ChildClient {
public:
    // Live updates off: the scripted tests count every request a tap sends.
    explicit ProbeChild(World world = World::NoIsland) : ChildClient(world) { live_updates = false; }
    using ChildClient::_after_first_screen;
    using ChildClient::_load_dashboard;
    using ChildClient::_refresh;
    using ChildClient::_request;
};

class ProbeApp : public App {
public:
    // Live updates off: the scripted tests count every request a tap sends.
    explicit ProbeApp(World world = World::NoIsland) : App(world) { live_updates = false; }
    using App::_cycle_language;
    using App::_load_dashboard;
    using App::_load_parent;
    using App::_logout_parent;
    using App::_refresh;
    using App::_request;
    using App::_switch_tab;
};

inline QString session_file()
{
    return platform::DataDir::path(QLatin1String(ChildClient::SESSION_PATH));
}

inline QString kept_dashboard_file()
{
    return platform::DataDir::path(QLatin1String(ChildClient::DASHBOARD_PATH));
}

// A device that was never paired: no session, no kept dashboard, no
// remembered parent sign-in.
inline void forget_stored_state()
{
    QFile::remove(session_file());
    QFile::remove(kept_dashboard_file());
    QFile::remove(platform::DataDir::path(QLatin1String(App::PARENT_SIGN_IN_PATH)));
}

inline void write_session(const QString &token, const QString &server)
{
    QFile out(session_file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(QJsonObject{{"token", token}, {"server", server}}).toJson());
}

inline QJsonObject read_session()
{
    QFile in(session_file());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

inline QJsonObject json_of(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Waits until every family-service call of the client has been answered
// (answers may start further calls; those are waited for too).
template <typename Client>
bool settle(Client &client)
{
    return run_until([&] { return client.requests_in_flight() == 0; });
}

// From the role selection, a parent's sign-in (family "Ивановы", parent
// "Мама") up to the parent dashboard, every call answered.
inline void sign_in_parent(ProbeApp &app)
{
    button_with(app.content, "Я родитель")->click();
    app.family_field->setText("Ивановы");
    app.parent_name_field->setText("Мама");
    app.password_field->setText("0123456789");
    button_with(app.content, "Войти")->click();
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.screen_kind(), ScreenKind::Parent);
}

// Whether any live label, caption or field under `root` shows `text`.
inline bool shows_anywhere(QWidget *root, const QString &text)
{
    for (QWidget *widget : live_widgets(root)) {
        if (auto *label = qobject_cast<KitLabel *>(widget); label && label->text().contains(text))
            return true;
        if (auto *button = qobject_cast<QPushButton *>(widget); button && button->text().contains(text))
            return true;
        if (auto *line = qobject_cast<QLineEdit *>(widget); line && line->text().contains(text))
            return true;
    }
    return false;
}

} // namespace client_test
