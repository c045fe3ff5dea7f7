// Managing what a family made, through the parent's screens against the real
// family service on 127.0.0.1, with a paired child's client watching the
// result: rules paused, resumed, edited and deleted, rewards edited and
// deleted, returns and declined orders with a reason, a child's whole
// waiting list approved at once over the island, and refused forms that
// keep what was typed.
#include "island/diorama.h"
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QApplication>
#include <QMutex>
#include <QSequentialAnimationGroup>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace client_test;

namespace {

// Each test gets its own service, an SQLite file in its own temporary directory, and two clients
// that talk to that service as a parent and a child. Both clients have live updates off, so a
// change made on one side shows on the other after its refresh button is pressed.
class ParentManage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The session, the kept dashboard and the parent sign-in are files that outlast a test, so
        // they are removed before either client starts. Otherwise a client could start from the
        // state of an earlier test.
        forget_stored_state();
        ASSERT_TRUE(dir.isValid());
        service::ServerSettings settings;
        settings.database = QStringLiteral("sqlite:") + dir.filePath("family.db");
        // The callback writes into the fixture's log under the same mutex that logged() takes, so
        // a line may arrive from another thread while the test is counting.
        settings.access_log = [this](const QString &line) {
            QMutexLocker hold(&log_lock);
            log.append(line);
        };
        service = std::make_unique<service::FamilyServer>(settings);
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        parent->resize(540, 960);
        child.resize(540, 960);
        parent->start();
        child.start();
    }
    // Stopping here, before the members are destroyed, matters because the access log callback
    // uses log and log_lock.
    void TearDown() override { service->stop(); }

    // The parent over the island, for the tests that watch it.
    void parent_with_island()
    {
        // This replaces the client that SetUp started, along with whatever was done in it, so call
        // it before create_family_with_child(). Called later, it would drop the app the family was
        // created in.
        parent = std::make_unique<ProbeApp>(ScreenHost::World::Island);
        parent->resize(540, 960);
        parent->start();
        ASSERT_TRUE(parent->diorama);
    }
    // Requests the service answered whose line holds `what` ("POST /api/rules").
    int logged(const QString &what)
    {
        // The match is a plain substring over all the lines since the service started. Where
        // earlier steps may have logged the same path, take the count before the action and
        // compare the difference.
        QMutexLocker hold(&log_lock);
        return int(std::count_if(log.begin(), log.end(), [&](const QString &line) { return line.contains(what); }));
    }

    // Finds the live buttons whose caption equals the given one exactly, clicks the one at index
    // and waits until the client has no request in flight, so the next line can read the result. A
    // failed ASSERT here leaves this helper but not the test that called it, so later failures in
    // the same test may be mere consequences of the first.
    static void press(ProbeApp &app, const QString &caption, int index = 0)
    {
        QList<KitButton *> matches;
        for (KitButton *button : live_of<KitButton>(app.content)) {
            if (button->text() == caption)
                matches.append(button);
        }
        // Keeps matches[index] in range: index 0 needs one match, index 1 needs two.
        ASSERT_GT(matches.size(), index) << caption.toStdString();
        ASSERT_TRUE(matches[index]->isEnabled()) << caption.toStdString();
        matches[index]->click();
        ASSERT_TRUE(settle(app));
    }
    static bool has_button(ProbeApp &app, const QString &caption) { return button_with(app.content, caption); }
    // The status line is taken to be the first label of the content. value(0) gives an empty
    // string when there are no labels, so a comparison fails instead of reading out of range.
    static QString status(ProbeApp &app) { return label_texts(app.content).value(0); }
    QStringList balances()
    {
        // Collects the label texts of the top bar's panels in the order they are found. The first
        // value follows what the child earns and spends; the second is expected to stay "0"
        // throughout these tests.
        QStringList values;
        for (RoundedPanel *chip : live_of<RoundedPanel>(child.top_bar))
            values += label_texts(chip);
        return values;
    }
    // The texts of the card whose labels include `title`, or empty.
    static QStringList card_texts(ProbeApp &app, const QString &title)
    {
        // The title must equal a whole label, and the first card that has it wins, so tests should
        // give their tasks and rewards distinct titles.
        for (RoundedPanel *card : live_of<RoundedPanel>(app.content)) {
            const QStringList texts = label_texts(card);
            if (texts.contains(title))
                return texts;
        }
        return {};
    }
    // The island's hops and celebrations so far.
    int island_moves() const
    {
        // A move is counted as an animation group directly under the diorama; groups nested inside
        // another are left out so that one move is not counted twice. The tests compare two
        // readings and do not rely on the absolute number.
        return int(parent->diorama->findChildren<QSequentialAnimationGroup *>(QString(), Qt::FindDirectChildrenOnly)
                       .size());
    }

    // Goes through the real screens: the parent registers the family and adds a child, then the
    // child's client connects with the key the parent was given. The other helpers need both
    // clients signed in, so this comes first in each test that uses them.
    void create_family_with_child()
    {
        press(*parent, "Я родитель");
        parent->server_input->setText(service->url());
        parent->family_field->setText("Ивановы");
        parent->parent_name_field->setText("Мама");
        parent->password_field->setText("0123456789");
        press(*parent, "Создать семью");
        ASSERT_EQ(parent->screen_kind(), ScreenKind::Parent);
        parent->child_field->setText("Ира");
        press(*parent, "Добавить ребёнка");
        ASSERT_EQ(status(*parent), "Профиль ребёнка создан");

        press(*parent, "Ключ");
        const QString prefix = "Ключ на 10 минут: ";
        ASSERT_TRUE(parent->status_text.startsWith(prefix));
        press(child, "Я ребёнок");
        child.server_input->setText(service->url());
        // The key is whatever follows the prefix in the parent's status text, which is why the
        // prefix is asserted before it is cut off.
        child.key_input->setText(parent->status_text.mid(prefix.size()));
        press(child, "Подключиться");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Child);
    }
    // Each line of the list becomes one task. A line may carry its own points after a bar; the
    // rest take the points argument, so "Убрать стол | 7" is worth 7 even when 5 is passed. The
    // cadence is an index into the choice box. The parent is left on tab 1, where the tests then
    // look for the rule's buttons.
    void assign(const QString &list, int points, int cadence = 0)
    {
        parent->_switch_tab(1);
        parent->cadence_choice->setCurrentIndex(cadence);
        parent->task_list_field->setPlainText(list);
        parent->points_field->setValue(points);
        press(*parent, "Назначить список");
        ASSERT_EQ(status(*parent), "Список дел назначен");
    }
    void submit(const QString &title)
    {
        // The refresh comes first because a task assigned since the child's last load has no card
        // yet. Clicking the card of an open task sends it for checking.
        press(child, "Обновить");
        KitButton *card = card_with(child.content, title);
        ASSERT_TRUE(card) << title.toStdString();
        card->click();
        ASSERT_TRUE(settle(child));
        ASSERT_EQ(status(child), "Дело отправлено на проверку");
    }
    void add_reward(const QString &title, int cost)
    {
        // The parent stays on tab 2 afterwards, and the reward tests press their buttons there
        // without switching again.
        parent->_switch_tab(2);
        parent->reward_field->setText(title);
        parent->cost_field->setValue(cost);
        press(*parent, "Добавить награду");
        ASSERT_EQ(status(*parent), "Награда добавлена");
    }
    // The child earns `points` with one approved task.
    void earn(int points)
    {
        // Takes one task through the whole cycle of assigning, submitting and approving. The last
        // step presses the first approve button it finds, so call this while no other task is
        // waiting.
        assign("Заработать", points);
        submit("Заработать");
        press(*parent, "Обновить данные");
        press(*parent, "Подтвердить");
    }

    // Members are destroyed in reverse order of declaration. With the directory first, the
    // database file is removed after the clients and the service are gone, and the log outlives
    // the service that writes to it.
    QTemporaryDir dir;
    QMutex log_lock;
    QStringList log;
    std::unique_ptr<service::FamilyServer> service;
    // Held by pointer so that parent_with_island() can swap in another app; the child is never
    // replaced and is a plain member.
    std::unique_ptr<ProbeApp> parent = std::make_unique<ProbeApp>();
    ProbeApp child;
};

TEST_F(ParentManage, PausedRuleLeavesTheChildsListUntilResumed)
{
    create_family_with_child();
    assign("Полить цветы", 5);
    press(child, "Обновить");
    ASSERT_TRUE(card_with(child.content, "Полить цветы"));

    press(*parent, "Пауза");
    EXPECT_EQ(status(*parent), "Дело на паузе");
    // A paused rule stays in the parent's list with a mark, and its pause button gives way to the
    // one that resumes it.
    EXPECT_TRUE(card_texts(*parent, "Полить цветы").contains("на паузе"));
    EXPECT_FALSE(has_button(*parent, "Пауза"));
    press(child, "Обновить");
    // Checked twice, since the task could lose its clickable card and still be shown as a plain
    // label.
    EXPECT_FALSE(card_with(child.content, "Полить цветы"));
    EXPECT_FALSE(label_texts(child.content).contains("Полить цветы"));

    press(*parent, "Продолжить");
    EXPECT_EQ(status(*parent), "Дело снова назначено");
    EXPECT_FALSE(card_texts(*parent, "Полить цветы").contains("на паузе"));
    press(child, "Обновить");
    EXPECT_TRUE(card_with(child.content, "Полить цветы"));
}

// The edit form opens in the rule's card with its title and points; what is
// typed into the list form above it stays while it opens and closes.
TEST_F(ParentManage, EditedRuleShowsItsNewTitleAndPoints)
{
    create_family_with_child();
    assign("Полить цветы", 5);
    // This text and the cadence are left unsent on purpose. Opening or closing the edit form must
    // not reset them.
    parent->task_list_field->setPlainText("Вынести мусор");
    parent->cadence_choice->setCurrentIndex(2);

    press(*parent, "Изменить");
    // The field pointer doubles as the sign that the form is open: it is set while the form shows
    // and null after cancelling or saving.
    ASSERT_TRUE(parent->edit_title_field);
    EXPECT_EQ(parent->edit_title_field->text(), "Полить цветы");
    EXPECT_EQ(parent->edit_amount_field->value(), 5);
    EXPECT_EQ(parent->task_list_field->toPlainText(), "Вынести мусор");
    EXPECT_EQ(parent->cadence_choice->currentIndex(), 2);
    press(*parent, "Отмена");
    EXPECT_FALSE(parent->edit_title_field);
    EXPECT_EQ(parent->task_list_field->toPlainText(), "Вынести мусор");

    press(*parent, "Изменить");
    parent->edit_title_field->setText("Полить все цветы");
    parent->edit_amount_field->setValue(8);
    press(*parent, "Сохранить");
    EXPECT_EQ(status(*parent), "Дело изменено");
    EXPECT_FALSE(parent->edit_title_field);
    const QStringList row = card_texts(*parent, "Полить все цветы");
    EXPECT_TRUE(row.contains("+8"));
    EXPECT_FALSE(label_texts(parent->content).contains("Полить цветы"));
}

TEST_F(ParentManage, DeletingARuleAsksFirstAndTakesItFromTheChild)
{
    create_family_with_child();
    assign("Полить цветы", 5);
    press(*parent, "Изменить");
    press(*parent, "Удалить дело");
    ASSERT_TRUE(parent->asking());
    EXPECT_EQ(status(*parent), "Удалить дело «Полить цветы»?");
    press(*parent, "Отмена");
    // Cancelling the question sends nothing and leads back to the open edit form, not to the list.
    // That is why the delete button can be pressed again below without opening the form anew.
    EXPECT_EQ(logged("/delete"), 0);
    ASSERT_TRUE(parent->edit_title_field);
    EXPECT_EQ(parent->edit_title_field->text(), "Полить цветы");

    press(*parent, "Удалить дело");
    press(*parent, "Удалить");
    EXPECT_EQ(status(*parent), "Дело удалено");
    EXPECT_FALSE(label_texts(parent->content).contains("Полить цветы"));
    // The family had a single rule, so the heading of the section has to go with it.
    EXPECT_FALSE(label_texts(parent->content).contains("Назначенные дела"));
    press(child, "Обновить");
    EXPECT_FALSE(card_with(child.content, "Полить цветы"));
}

// A refused edit keeps the form open with what was typed and its refusal
// beside it; an empty title is refused before anything is sent.
TEST_F(ParentManage, RefusedEditKeepsTheFormAndSaysWhyBesideIt)
{
    create_family_with_child();
    assign("Полить цветы", 5);
    const int updates = logged("/update");
    // The two titles are refused in different places with the same words. Three spaces are stopped
    // in the client, while 130 characters, over the limit of 120, are sent and refused by the
    // service. That is why the update count below grows by one and not by two.
    for (const QString &title : {QString("   "), QString(130, QChar(u'д'))}) {
        press(*parent, "Изменить");
        parent->edit_title_field->setText(title);
        parent->edit_amount_field->setValue(9);
        press(*parent, "Сохранить");
        EXPECT_EQ(status(*parent), "Название: от 1 до 120 символов");
        ASSERT_TRUE(parent->edit_title_field);
        EXPECT_EQ(parent->edit_title_field->text(), title);
        EXPECT_EQ(parent->edit_amount_field->value(), 9);
        // Climbs from the field to the nearest enclosing panel, which is the card, to check that
        // the refusal stands inside it as well as in the status line. If there is no such panel
        // the loop ends with null and the assertion below reports it.
        QWidget *card = parent->edit_title_field->parentWidget();
        while (card && !qobject_cast<RoundedPanel *>(card))
            card = card->parentWidget();
        ASSERT_TRUE(card);
        EXPECT_TRUE(label_texts(card).contains("Название: от 1 до 120 символов"));
        // Closes the form so that the next round can open it again from the list.
        press(*parent, "Отмена");
    }
    EXPECT_EQ(logged("/update"), updates + 1) << "the blank title went nowhere";
    // Reloading shows what the service holds: still 5 points, not the 9 typed into the refused
    // forms.
    press(*parent, "Обновить данные");
    EXPECT_TRUE(card_texts(*parent, "Полить цветы").contains("+5"));
}

TEST_F(ParentManage, OneOffTaskIsAssignedOnce)
{
    create_family_with_child();
    parent->_switch_tab(1);
    // The position is pinned because the assign() call below picks the one-off cadence by index 3;
    // a reordered choice box fails here first.
    ASSERT_EQ(parent->cadence_choice->count(), 4);
    EXPECT_EQ(parent->cadence_choice->itemText(3), "Один раз");
    assign("Собрать пазл", 12, 3);
    EXPECT_TRUE(card_texts(*parent, "Собрать пазл").contains("разово · назначил(а): Мама"));
    submit("Собрать пазл");
    press(*parent, "Обновить данные");
    press(*parent, "Подтвердить");
    press(child, "Обновить");
    EXPECT_EQ(balances(), (QStringList{"12", "0"}));
}

TEST_F(ParentManage, ReturnCarriesTheReasonToTheChild)
{
    create_family_with_child();
    assign("Убрать стол", 4);
    submit("Убрать стол");
    press(*parent, "Обновить данные");
    // The button works in two steps under one caption. The first press opens the reason form in
    // the card, and the second, after the text is typed, sends it.
    press(*parent, "Вернуть");
    ASSERT_TRUE(parent->reason_field);
    EXPECT_FALSE(has_button(*parent, "Подтвердить")) << "the card asks for the reason instead";
    parent->reason_field->setText("Крошки остались под столом");
    press(*parent, "Вернуть");
    EXPECT_EQ(status(*parent), "Дело возвращено");
    EXPECT_FALSE(parent->reason_field);

    press(child, "Обновить");
    KitButton *card = card_with(child.content, "Убрать стол");
    ASSERT_TRUE(card);
    EXPECT_TRUE(label_texts(card).contains("Вернули: Крошки остались под столом"));

    // The field takes 200 characters, as many as the service does; Return
    // in it sends the form.
    card->click();
    ASSERT_TRUE(settle(child));
    press(*parent, "Обновить данные");
    press(*parent, "Вернуть");
    // The field itself cuts the 250 characters down to 200, so the service accepts the text and
    // the child later sees exactly 200.
    parent->reason_field->setText(QString(250, QChar(u'я')));
    EXPECT_EQ(parent->reason_field->text().size(), 200);
    // A widget gets keyboard focus only in a shown, active window, so the parent is shown and
    // activated before the key is sent to the field.
    parent->show();
    QApplication::setActiveWindow(parent.get());
    QCoreApplication::processEvents();
    parent->reason_field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(parent->reason_field->hasFocus());
    // The difference of one shows that Return sends the form a single time.
    const int returns = logged("/request-changes");
    QTest::keyClick(parent->reason_field, Qt::Key_Return);
    ASSERT_TRUE(settle(*parent));
    EXPECT_EQ(logged("/request-changes"), returns + 1);
    EXPECT_EQ(status(*parent), "Дело возвращено");
    press(child, "Обновить");
    card = card_with(child.content, "Убрать стол");
    ASSERT_TRUE(card);
    EXPECT_TRUE(label_texts(card).contains("Вернули: " + QString(200, QChar(u'я'))));

    // Without a reason the task simply comes back.
    card->click();
    ASSERT_TRUE(settle(child));
    press(*parent, "Обновить данные");
    press(*parent, "Вернуть");
    // The form was opened by the press above and its field is left empty, so this press sends the
    // return without a reason.
    press(*parent, "Вернуть");
    press(child, "Обновить");
    ASSERT_TRUE(card_with(child.content, "Убрать стол"));
    // The labels are joined so that the prefix is found even inside a longer text; the reason from
    // the previous return must be gone too.
    EXPECT_FALSE(label_texts(child.content).join("\n").contains("Вернули:"));
}

// The child took the task back while the parent wrote: the service refuses,
// the reason stays typed with the refusal beside it, the island is still.
TEST_F(ParentManage, RefusedReturnKeepsTheReasonAndTheIslandStill)
{
    parent_with_island();
    create_family_with_child();
    assign("Убрать стол", 4);
    submit("Убрать стол");
    press(*parent, "Обновить данные");
    press(*parent, "Вернуть");
    parent->reason_field->setText("Крошки");
    // The parent's screen is not refreshed after this, so it still shows the task as waiting and
    // the reason form stays open. That stale view is what makes the next press a refusal.
    press(child, "Отменить");
    ASSERT_EQ(status(child), "Отправка отменена");

    // Read after the set-up, because signing in, assigning and submitting may already have moved
    // the island.
    const int moves = island_moves();
    press(*parent, "Вернуть");
    EXPECT_EQ(status(*parent), "Это дело не ждёт проверки");
    ASSERT_TRUE(parent->reason_field);
    EXPECT_EQ(parent->reason_field->text(), "Крошки");
    EXPECT_TRUE(label_texts(parent->reason_field->parentWidget()).contains("Это дело не ждёт проверки"));
    EXPECT_EQ(island_moves(), moves);
}

TEST_F(ParentManage, ApproveAllTakesAChildsWholeListWithOneCelebration)
{
    parent_with_island();
    create_family_with_child();
    // The first task takes the default 5 and the others bring their own 7 and 2, so approving all
    // three gives the child the 14 stars checked at the end.
    assign("Полить цветы\nУбрать стол | 7\nВынести мусор | 2", 5);
    submit("Полить цветы");
    press(*parent, "Обновить данные");
    EXPECT_FALSE(has_button(*parent, "Подтвердить всё")) << "one waiting: nothing to do at once";
    submit("Убрать стол");
    submit("Вынести мусор");
    press(*parent, "Обновить данные");
    EXPECT_TRUE(label_texts(parent->content).contains("Ира · на проверке: 3"));

    const int moves = island_moves();
    const int approvals = logged("/approve");
    press(*parent, "Подтвердить всё");
    // Three tasks go out in one request; approving them one by one would add three lines to the
    // log.
    EXPECT_EQ(logged("/approve"), approvals + 1);
    EXPECT_EQ(island_moves(), moves + 1);
    EXPECT_EQ(status(*parent), "Все дела подтверждены");
    EXPECT_TRUE(label_texts(parent->content).contains("Пока ничего не ждёт проверки."));
    press(child, "Обновить");
    EXPECT_EQ(balances(), (QStringList{"14", "0"}));
}

// Tasks taken back after the parent's screen was loaded are refused one by
// one and named; the island celebrates only when something was approved.
TEST_F(ParentManage, ApproveAllNamesWhatWasRefused)
{
    parent_with_island();
    create_family_with_child();
    assign("Полить цветы\nУбрать стол", 5);
    submit("Полить цветы");
    submit("Убрать стол");
    press(*parent, "Обновить данные");
    // Takes back one of the two tasks, the one whose button is found first. The test does not
    // depend on which: it counts the lines that quote a title and give the refusal, and expects
    // one.
    press(child, "Отменить");

    int moves = island_moves();
    press(*parent, "Подтвердить всё");
    EXPECT_EQ(status(*parent), "Подтверждены не все дела");
    const QStringList texts = label_texts(parent->content);
    EXPECT_TRUE(texts.contains("Подтверждено: 1 из 2"));
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const QString &t) { return t.startsWith("«") && t.contains("»: Это дело не ждёт проверки"); }),
              1);
    EXPECT_EQ(island_moves(), moves + 1);

    // Both taken back: nothing approved, nothing celebrated.
    assign("Помыть посуду\nСложить вещи", 3);
    submit("Помыть посуду");
    submit("Сложить вещи");
    press(*parent, "Обновить данные");
    ASSERT_TRUE(has_button(*parent, "Подтвердить всё"));
    // Each press looks the buttons up again after the previous answer, so two presses take back
    // the two new tasks. Those from the first half have nothing left to cancel: one is already
    // approved, the other already taken back.
    press(child, "Отменить");
    press(child, "Отменить");
    // A fresh reading, since the first half of the test already added a celebration.
    moves = island_moves();
    press(*parent, "Подтвердить всё");
    EXPECT_TRUE(label_texts(parent->content).contains("Подтверждено: 0 из 2"));
    EXPECT_EQ(island_moves(), moves);
}

TEST_F(ParentManage, DeclinedOrderGivesTheStarsBackWithTheReason)
{
    create_family_with_child();
    // Earning exactly the price makes the change easy to see: 6 stars become 0 on ordering and
    // must be 6 again after the decline.
    earn(6);
    add_reward("Кино", 6);
    press(child, "Обновить");
    // Clicking the card does not place the order yet; the order button pressed next does.
    card_with(child.content, "Кино")->click();
    press(child, "Заказать");
    ASSERT_EQ(balances(), (QStringList{"0", "0"}));

    press(*parent, "Обновить данные");
    // Declining works in two presses, like returning a task: this one opens the reason field and
    // the next one sends it.
    press(*parent, "Отказать");
    ASSERT_TRUE(parent->reason_field);
    parent->reason_field->setText("Сначала уроки");
    press(*parent, "Отказать");
    EXPECT_EQ(status(*parent), "Заказ отклонён, звёзды вернулись");
    EXPECT_TRUE(label_texts(parent->content).contains("Запросов на награды нет."));

    press(child, "Обновить");
    EXPECT_EQ(balances(), (QStringList{"6", "0"}));
    // The reason appears on the child's page about the stars, so the test has to open that page
    // before looking for it.
    press(child, "Мои звёзды");
    EXPECT_TRUE(label_texts(child.content).contains("Сначала уроки"));
}

TEST_F(ParentManage, RefusedDeclineKeepsTheReason)
{
    create_family_with_child();
    earn(6);
    add_reward("Кино", 6);
    press(child, "Обновить");
    card_with(child.content, "Кино")->click();
    press(child, "Заказать");
    press(*parent, "Обновить данные");
    press(*parent, "Отказать");
    parent->reason_field->setText("Сначала уроки");
    // The child cancels while the parent's form is open. The cancel has already given the stars
    // back, so the decline that follows must be refused.
    press(child, "Отменить заказ");

    press(*parent, "Отказать");
    EXPECT_NE(status(*parent), "Заказ отклонён, звёзды вернулись");
    EXPECT_EQ(parent->reason_field->text(), "Сначала уроки");
    // The wording of the refusal is not fixed here; what matters is that the text in the status
    // line also stands beside the field.
    EXPECT_TRUE(label_texts(parent->reason_field->parentWidget()).contains(status(*parent)));
    press(child, "Обновить");
    // A second refund from the declined order would show as 12.
    EXPECT_EQ(balances(), (QStringList{"6", "0"})) << "returned once, by the cancel";
}

TEST_F(ParentManage, RewardIsEditedAndDeletedAfterAsking)
{
    create_family_with_child();
    add_reward("Кино", 30);
    EXPECT_TRUE(card_texts(*parent, "Кино").contains("30"));
    press(*parent, "Изменить");
    ASSERT_TRUE(parent->edit_title_field);
    EXPECT_EQ(parent->edit_title_field->text(), "Кино");
    EXPECT_EQ(parent->edit_amount_field->value(), 30);
    parent->edit_title_field->setText("Кино с попкорном");
    parent->edit_amount_field->setValue(40);
    press(*parent, "Сохранить");
    EXPECT_EQ(status(*parent), "Награда изменена");
    press(child, "Обновить");
    KitButton *card = card_with(child.content, "Кино с попкорном");
    ASSERT_TRUE(card);
    // The labels are joined because the price may be part of a longer text on the child's card.
    EXPECT_TRUE(label_texts(card).join(" ").contains("40"));

    press(*parent, "Изменить");
    // Deletion starts inside the edit form, so the form is opened first; the question then names
    // the reward by its new title.
    press(*parent, "Удалить награду");
    ASSERT_TRUE(parent->asking());
    EXPECT_EQ(status(*parent), "Удалить награду «Кино с попкорном»?");
    press(*parent, "Удалить");
    EXPECT_EQ(status(*parent), "Награда удалена");
    EXPECT_FALSE(label_texts(parent->content).contains("Кино с попкорном"));
    press(child, "Обновить");
    EXPECT_FALSE(card_with(child.content, "Кино с попкорном"));
}

} // namespace
