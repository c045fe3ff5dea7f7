#pragma once

// A family on the real family service on 127.0.0.1 with three live
// clients: two parents ("Мама", "Папа") and a child's device ("Ира"), each
// following the family's change counter.
#include "platform/clock.h"
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QTemporaryDir>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace client_test {

class LiveApp : public ProbeApp {
public:
    LiveApp() { live_updates = true; }
    using ProbeApp::_reload_live;
};

// The clock a fixture runs on, chosen before any client listens to frames.
class ClockChoice {
public:
    explicit ClockChoice(bool manual) : _manual(manual)
    {
        if (_manual)
            platform::Clock::set_manual();
    }
    ~ClockChoice()
    {
        if (_manual)
            platform::Clock::set_real();
    }
    ClockChoice(const ClockChoice &) = delete;
    ClockChoice &operator=(const ClockChoice &) = delete;

private:
    bool _manual;
};

// Holds the service's workers before their next request while held, so a
// call can be kept from being answered; long polls already waiting stay.
class WorkerHold {
public:
    void hold()
    {
        std::lock_guard lock(_mutex);
        _held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(_mutex);
            _held = false;
        }
        _released.notify_all();
    }
    // Runs on a worker.
    void wait_while_held()
    {
        std::unique_lock lock(_mutex);
        _released.wait(lock, [this] { return !_held; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _released;
    bool _held = false;
};

class LiveFamily : public ::testing::Test {
protected:
    explicit LiveFamily(bool manual_clock = false) : clock(manual_clock) {}

    void SetUp() override
    {
        forget_stored_state();
        ASSERT_TRUE(dir.isValid());
        service = make_service();
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        for (LiveApp *app : {&mom, &dad, &child}) {
            app->resize(540, 960);
            app->start();
        }
    }
    void TearDown() override
    {
        workers.release();
        service->stop();
    }
    // A service on the fixture's database, its workers under `workers`.
    std::unique_ptr<service::FamilyServer> make_service()
    {
        service::ServerSettings settings;
        settings.database = QStringLiteral("sqlite:") + dir.filePath("family.db");
        settings.before_work = [this] { workers.wait_while_held(); };
        return std::make_unique<service::FamilyServer>(settings);
    }

    static void press(LiveApp &app, const QString &caption)
    {
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    static bool shows(LiveApp &app, const QString &text) { return label_texts(app.content).contains(text); }

    // Mom's family with a child "Ира" on a paired device, dad joined by key,
    // both parents on the tasks tab.
    void make_family()
    {
        press(mom, "Я родитель");
        mom.server_input->setText(service->url());
        mom.family_field->setText("Ивановы");
        mom.parent_name_field->setText("Мама");
        mom.password_field->setText("0123456789");
        press(mom, "Создать семью");
        mom.child_field->setText("Ира");
        press(mom, "Добавить ребёнка");

        press(mom, "Ключ");
        const QString child_key = mom.status_text.mid(QStringLiteral("Ключ на 10 минут: ").size());
        press(child, "Я ребёнок");
        child.server_input->setText(service->url());
        child.key_input->setText(child_key);
        press(child, "Подключиться");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Child);

        press(mom, "Ключ для второго родителя");
        const QString parent_key = mom.status_text.mid(QStringLiteral("Ключ для родителя на 10 минут: ").size());
        press(dad, "Я родитель");
        dad.server_input->setText(service->url());
        dad.parent_name_field->setText("Папа");
        dad.password_field->setText("9876543210");
        dad.parent_key_field->setText(parent_key);
        press(dad, "Присоединиться к семье");
        ASSERT_EQ(dad.screen_kind(), ScreenKind::Parent);

        mom._switch_tab(1);
        dad._switch_tab(1);
    }
    void assign(const QString &title)
    {
        mom.task_list_field->setPlainText(title);
        mom.points_field->setValue(5);
        press(mom, "Назначить список");
    }
    // Runs the event loop until every client's screen is still: nothing in
    // flight and each watch waiting on the service.
    bool quiet()
    {
        return run_until([&] {
            for (LiveApp *app : {&mom, &dad, &child}) {
                if (app->requests_in_flight() > 0)
                    return false;
            }
            return true;
        });
    }

    ClockChoice clock;
    QTemporaryDir dir;
    WorkerHold workers;
    std::unique_ptr<service::FamilyServer> service;
    LiveApp mom;
    LiveApp dad;
    LiveApp child;
};

} // namespace client_test
