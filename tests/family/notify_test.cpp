// Desktop notifications end to end: a private D-Bus session bus (a
// dbus-daemon started here), a fake notification service on it that records
// every Notify call, and a parent's and a child's client following the real
// family service on 127.0.0.1 with live updates, as a family would use them.
#include "family/client_notices.h"
#include "platform/desktop_notifier.h"
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace client_test;

namespace {

// org.freedesktop.Notifications as far as the client uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app_name;
        uint replaces_id = 0;
        QString app_icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expire_timeout = 0;
    };
    QList<Call> calls;

    QStringList summaries() const
    {
        QStringList out;
        for (const Call &call : calls)
            out.append(call.body.isEmpty() ? call.summary : call.summary + " | " + call.body);
        return out;
    }

public slots:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout)
    {
        calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return uint(calls.size());
    }
};

class LiveApp : public ProbeApp {
public:
    LiveApp() { live_updates = true; }
};

class Notifications : public ::testing::Test {
protected:
    // One bus for the whole suite; each test registers the service anew.
    static void SetUpTestSuite()
    {
        daemon = new QProcess;
        daemon->start("dbus-daemon", {"--session", "--print-address", "--nofork"});
        ASSERT_TRUE(daemon->waitForStarted());
        ASSERT_TRUE(run_until([] { return daemon->canReadLine(); }));
        address = QString::fromUtf8(daemon->readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus("fake-notifications");
        QDBusConnection::disconnectFromBus("client-0");
        QDBusConnection::disconnectFromBus("client-1");
        QDBusConnection::disconnectFromBus("client-2");
        daemon->kill();
        daemon->waitForFinished();
        delete daemon;
        daemon = nullptr;
    }

    void SetUp() override
    {
        forget_stored_state();
        QFile::remove(platform::DataDir::path(QLatin1String(ClientNotices::SETTINGS_PATH)));
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<service::FamilyServer>(dir.filePath("family.db"));
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        prepare(parent, 0);
        prepare(child, 1);
    }
    void TearDown() override
    {
        unregister_service();
        service->stop();
        AppI18n::set_language("ru");
    }

    // A client whose notifications go to the private bus, on its own
    // connection (as a separate process would be).
    void prepare(LiveApp &app, int number)
    {
        const QString name = QStringLiteral("client-%1").arg(number);
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        app.notices().notifier().use_bus(bus);
        app.resize(540, 960);
        app.start();
    }
    void register_service()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-notifications");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    }
    void unregister_service()
    {
        QDBusConnection bus("fake-notifications");
        if (!bus.isConnected())
            return;
        bus.unregisterService("org.freedesktop.Notifications");
        bus.unregisterObject("/org/freedesktop/Notifications");
    }

    // Presses the button whose Russian caption is `caption`, in the
    // language shown.
    static void press(LiveApp &app, const QString &caption)
    {
        KitButton *button = button_with(app.content, AppI18n::t(caption));
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    static void press_card(LiveApp &app, const QString &title)
    {
        KitButton *card = card_with(app.content, title);
        ASSERT_TRUE(card) << title.toStdString();
        card->click();
        ASSERT_TRUE(settle(app));
    }
    // Every client idle: nothing in flight, every notification answered.
    bool quiet()
    {
        return run_until([&] {
            for (LiveApp *app : {&parent, &child}) {
                if (app->requests_in_flight() > 0 || app->notices().notifier().waiting() > 0)
                    return false;
            }
            return true;
        });
    }
    // Waits for the fake service to have taken `count` calls in all, then
    // for everything to settle, so a surplus call would show as well.
    bool notified(int count)
    {
        return run_until([&] { return fake.calls.size() >= count; }) && quiet();
    }

    // Mom's family "Ивановы" with the child "Маша" paired on the second
    // client, two tasks and a school reward; the child's screen shows them.
    void make_family()
    {
        press(parent, "Я родитель");
        parent.server_input->setText(service->url());
        parent.family_field->setText("Ивановы");
        parent.parent_name_field->setText("Мама");
        parent.password_field->setText(PASSWORD);
        press(parent, "Создать семью");
        parent.child_field->setText("Маша");
        press(parent, "Добавить ребёнка");
        press(parent, "Ключ");
        child_key = parent.status_text.mid(QStringLiteral("Ключ на 10 минут: ").size());
        press(child, "Я ребёнок");
        child.server_input->setText(service->url());
        child.key_input->setText(child_key);
        press(child, "Подключиться");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Child);
        press(parent, "Ключ для второго родителя");
        parent_key = parent.status_text.mid(QStringLiteral("Ключ для родителя на 10 минут: ").size());

        parent._switch_tab(1);
        parent.task_list_field->setPlainText("Убрать игрушки\nПолить цветы");
        parent.points_field->setValue(10);
        press(parent, "Назначить список");
        parent._switch_tab(2);
        parent.reward_field->setText("Мороженое");
        parent.cost_field->setValue(4);
        parent.reward_domain_choice->setCurrentIndex(1);
        press(parent, "Добавить награду");
        ASSERT_TRUE(run_until([&] { return card_with(child.content, "Убрать игрушки") != nullptr; }));
        ASSERT_TRUE(run_until([&] { return shows_anywhere(child.content, "Мороженое"); }));
        ASSERT_TRUE(quiet());
    }
    // A task of the parent's dashboard by title (empty when not there).
    QJsonObject parent_task(const QString &title)
    {
        for (const QJsonValue &task : parent.parent_data.value("tasks").toArray()) {
            if (task.toObject().value("title").toString() == title)
                return task.toObject();
        }
        return {};
    }
    bool parent_sees(const QString &title, const char *status)
    {
        return run_until([&] { return parent_task(title).value("status").toString() == QLatin1String(status); });
    }
    void award_school_stars(int points)
    {
        parent._switch_tab(3);
        parent.school_description_field->setText("Пятёрка по математике");
        parent.school_points_field->setValue(points);
        press(parent, "Начислить школьные звёзды");
    }

    static inline QProcess *daemon = nullptr;
    static inline QString address;
    static constexpr const char *PASSWORD = "0123456789";

    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> service;
    FakeNotifications fake;
    LiveApp parent;
    LiveApp child;
    QString child_key;
    QString parent_key;
};

TEST_F(Notifications, EachSideHearsOfTheOthersChangesOnce)
{
    register_service();
    make_family();
    // Sign-in, pairing, the first loads and one's own steps: nothing.
    EXPECT_TRUE(fake.calls.isEmpty()) << fake.summaries().join('\n').toStdString();

    press_card(child, "Убрать игрушки");
    ASSERT_TRUE(notified(1));
    EXPECT_EQ(fake.summaries().join('\n').toStdString(), "Маша отправил(а) «Убрать игрушки» | Ждёт проверки");
    const FakeNotifications::Call &first = fake.calls.first();
    EXPECT_EQ(first.app_name, "Zelmora");
    EXPECT_EQ(first.app_icon, "org.zelmora.family");
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "org.zelmora.family");
    EXPECT_EQ(first.replaces_id, 0u);
    EXPECT_EQ(first.expire_timeout, -1);

    // Reloads that find the same submission say nothing again.
    parent._load_parent();
    ASSERT_TRUE(settle(parent));
    press(parent, "Обновить данные");
    ASSERT_TRUE(quiet());
    EXPECT_EQ(fake.calls.size(), 1);

    parent._switch_tab(1);
    press(parent, "Подтвердить");
    ASSERT_TRUE(notified(2));
    EXPECT_EQ(fake.summaries().value(1).toStdString(), "Дело подтверждено: «Убрать игрушки» | Звёзды за дела: +10");

    // Sent, then taken back by the child itself: the parent hears of the
    // sending, the child of nothing.
    press_card(child, "Полить цветы");
    ASSERT_TRUE(notified(3));
    EXPECT_EQ(fake.summaries().value(2).toStdString(), "Маша отправил(а) «Полить цветы» | Ждёт проверки");
    press(child, "Отменить");
    ASSERT_TRUE(parent_sees("Полить цветы", "available"));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(fake.calls.size(), 3);

    // Sent again and sent back by the parent with a reason.
    press_card(child, "Полить цветы");
    ASSERT_TRUE(notified(4));
    const qint64 task = parent_task("Полить цветы").value("id").toInteger();
    ASSERT_GT(task, 0);
    parent._request(QStringLiteral("/api/tasks/%1/request-changes").arg(task), client::Method::Post,
                    {{"reason", "Фикус ещё сухой"}}, [](const QJsonObject &) {});
    ASSERT_TRUE(notified(5));
    EXPECT_EQ(fake.summaries().value(4).toStdString(), "Дело вернули: «Полить цветы» | Причина: Фикус ещё сухой");

    award_school_stars(6);
    ASSERT_TRUE(notified(6));
    EXPECT_EQ(fake.summaries().value(5).toStdString(), "Звёзды за учёбу: +6 | Так держать!");

    // The child spends school stars itself: the parent hears of the order,
    // the child of no award.
    press_card(child, "Мороженое");
    press(child, "Заказать");
    ASSERT_TRUE(notified(7));
    EXPECT_EQ(fake.summaries().value(6).toStdString(), "Маша заказал(а) «Мороженое» | Ждёт выдачи");
    press(child, "Отменить заказ");
    ASSERT_TRUE(run_until([&] { return parent.parent_data.value("redemptions").toArray().isEmpty(); }));
    ASSERT_TRUE(run_until([&] { return child.dashboard.value("school_balance").toInteger() == 6; }));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(fake.calls.size(), 7) << fake.summaries().join('\n').toStdString();

    // No call carries a key, token or password.
    const QStringList secrets{child_key, parent_key, parent.parent_token, child.child_token, PASSWORD};
    for (const QString &secret : secrets)
        ASSERT_GE(secret.size(), 8);
    for (const FakeNotifications::Call &call : fake.calls) {
        QStringList fields{call.app_name, call.app_icon, call.summary, call.body};
        fields += call.actions;
        for (auto it = call.hints.constBegin(); it != call.hints.constEnd(); ++it)
            fields << it.key() << it.value().toString();
        for (const QString &field : fields) {
            for (const QString &secret : secrets)
                EXPECT_FALSE(field.contains(secret)) << field.toStdString();
        }
    }
}

TEST_F(Notifications, TheNotificationFollowsTheAppLanguage)
{
    register_service();
    make_family();
    AppI18n::set_language("de");
    press_card(child, "Убрать игрушки");
    ASSERT_TRUE(notified(1));
    EXPECT_EQ(fake.summaries().join('\n').toStdString(), "Маша hat „Убрать игрушки“ zur Prüfung geschickt | Wartet auf Prüfung");

    AppI18n::set_language("en");
    award_school_stars(3);
    ASSERT_TRUE(notified(2));
    EXPECT_EQ(fake.summaries().value(1).toStdString(), "School stars: +3 | Keep it up!");
}

TEST_F(Notifications, SwitchedOffEachSideStaysSilentAcrossARestart)
{
    register_service();
    make_family();
    parent._switch_tab(0);
    press(parent, "Уведомления: включены");
    EXPECT_TRUE(button_with(parent.content, "Уведомления: выключены"));
    press(child, "Уведомления: включены");
    EXPECT_TRUE(button_with(child.content, "Уведомления: выключены"));

    press_card(child, "Убрать игрушки");
    ASSERT_TRUE(parent_sees("Убрать игрушки", "submitted"));
    parent._switch_tab(1);
    press(parent, "Подтвердить");
    award_school_stars(2);
    ASSERT_TRUE(run_until([&] { return child.dashboard.value("school_balance").toInteger() == 2; }));
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(fake.calls.isEmpty()) << fake.summaries().join('\n').toStdString();

    // A client started afterwards on this device reads both choices.
    LiveApp again;
    again.start();
    press(again, "Я ребёнок");
    ASSERT_EQ(again.screen_kind(), ScreenKind::Child);
    EXPECT_TRUE(button_with(again.content, "Уведомления: выключены"));
    EXPECT_FALSE(again.notices().enabled(client::NoticeSide::Parent));
    EXPECT_FALSE(again.notices().enabled(client::NoticeSide::Child));

    // Switched on again: what happened while off stays unannounced, what
    // comes after is announced.
    parent._switch_tab(0);
    press(parent, "Уведомления: выключены");
    press_card(child, "Полить цветы");
    ASSERT_TRUE(notified(1));
    EXPECT_EQ(fake.summaries().join('\n').toStdString(), "Маша отправил(а) «Полить цветы» | Ждёт проверки");
}

TEST_F(Notifications, ARoleTakenAgainStartsAfresh)
{
    register_service();
    make_family();
    // What the child does while the parent's role is away is no news when
    // the parent comes back (its dashboard loads anew); what follows is.
    parent._exit_to_role_select();
    press_card(child, "Убрать игрушки");
    parent._choose("parent");
    ASSERT_TRUE(parent_sees("Убрать игрушки", "submitted"));
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(fake.calls.isEmpty()) << fake.summaries().join('\n').toStdString();
    press_card(child, "Полить цветы");
    ASSERT_TRUE(notified(1));
    EXPECT_EQ(fake.summaries().join('\n').toStdString(), "Маша отправил(а) «Полить цветы» | Ждёт проверки");
}

TEST_F(Notifications, WithoutAServiceTheTrayShowsThem)
{
    // No service on the bus: every notification goes to the fallback.
    QStringList shown;
    parent.notices().notifier().set_fallback([&](const QString &summary, const QString &body) {
        shown.append(summary + " | " + body);
        return true;
    });
    QSignalSpy settled(&parent.notices().notifier(), &platform::DesktopNotifier::settled);
    make_family();
    press_card(child, "Убрать игрушки");
    ASSERT_TRUE(run_until([&] { return !shown.isEmpty(); }));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(shown, QStringList{"Маша отправил(а) «Убрать игрушки» | Ждёт проверки"});
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled.first().first().value<platform::DesktopNotifier::Route>(), platform::DesktopNotifier::Route::Tray);

    // The app's own fallback on a desktop without a tray (as here) shows
    // nothing and says so, without failing.
    platform::DesktopNotifier plain({"Zelmora", "org.zelmora.family", "org.zelmora.family"});
    plain.use_bus(QDBusConnection("client-0"));
    QSignalSpy plain_settled(&plain, &platform::DesktopNotifier::settled);
    plain.show("Проверка", QString());
    ASSERT_TRUE(run_until([&] { return plain_settled.size() == 1; }));
    EXPECT_EQ(plain_settled.first().first().value<platform::DesktopNotifier::Route>(),
              platform::DesktopNotifier::Route::Dropped);

    // A bus that cannot be reached goes to the fallback at once.
    platform::DesktopNotifier unreachable({"Zelmora", "org.zelmora.family", "org.zelmora.family"});
    unreachable.use_bus(QDBusConnection("no-such-connection"));
    QStringList fell_back;
    unreachable.set_fallback([&](const QString &summary, const QString &) {
        fell_back.append(summary);
        return true;
    });
    unreachable.show("Проверка", QString());
    EXPECT_EQ(fell_back, QStringList{"Проверка"});
}

} // namespace

#include "notify_test.moc"
