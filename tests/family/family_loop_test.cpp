// Both clients against the real family service on 127.0.0.1: a parent
// creates a family, adds a child and issues a key, a second client pairs with
// it, and the whole loop of tasks, rewards and school stars runs through the
// screens as a family would use them.
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QProgressBar>
#include <QTemporaryDir>
#include <algorithm>

using namespace client_test;

namespace {

// Fixture with one service and two clients in a single process. Every test gets its own database
// in a temporary directory, so ids, balances and devices never carry over, and each test builds
// the family it needs through the helpers below.
class FamilyLoop : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests may take a running
    // service and two started clients for granted.
    void SetUp() override
    {
        // Comes before both clients start, because stored state outlives a single test in this
        // process.
        forget_stored_state();
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<service::FamilyServer>(dir.filePath("family.db"));
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        parent.resize(540, 960);
        child.resize(540, 960);
        parent.start();
        child.start();
    }
    // Runs while the clients still exist; they are members and go only when the fixture is
    // destroyed.
    void TearDown() override { service->stop(); }

    // Clicks the button with exactly this caption and waits for the client to settle, so the
    // caller can check the result on its next line. index chooses among buttons sharing a caption,
    // counted in the order live_of returns them. It returns void because ASSERT macros need that;
    // a failed one leaves this helper only, not the calling test.
    static void press(ProbeApp &app, const QString &caption, int index = 0)
    {
        QList<KitButton *> matches;
        for (KitButton *button : live_of<KitButton>(app.content)) {
            if (button->text() == caption)
                matches.append(button);
        }
        // For index 0 at least one match is needed, for index 1 at least two; this guards the list
        // access below.
        ASSERT_GT(matches.size(), index) << caption.toStdString();
        matches[index]->click();
        ASSERT_TRUE(settle(app));
    }
    // Like press, but finds a button by a title shown inside it, since cards for tasks and rewards
    // are told apart by that title and not by a caption.
    static void press_card(ProbeApp &app, const QString &title)
    {
        KitButton *card = card_with(app.content, title);
        ASSERT_TRUE(card) << title.toStdString();
        // Qt ignores click() on a disabled button, so without this check the test would fail
        // later, at some expectation far from the cause.
        ASSERT_TRUE(card->isEnabled()) << title.toStdString();
        card->click();
        ASSERT_TRUE(settle(app));
    }
    // The tests rely on the status line being the first label of the content. value(0) gives an
    // empty string when there are no labels at all, so a missing line shows up as a failed
    // comparison and not as a crash.
    static QString status(ProbeApp &app) { return label_texts(app.content).value(0); }
    // The status pill or tick line shown right above a task's title on the
    // child dashboard, or "" for a pressable card.
    static QString child_task_state(ProbeApp &app, const QString &title)
    {
        // The card is looked for first: while the task can be pressed, the label before its title
        // may belong to something else and must not be read as a state.
        if (card_with(app.content, title))
            return QString();
        const QStringList texts = label_texts(app.content);
        const qsizetype at = texts.indexOf(title);
        // With labels "ждёт родителя", "Полить цветы" the title is at 1 and the state at 0. A
        // title that is absent (-1) or stands first (0) yields a marker that equals no real state
        // and differs from the empty string of a pressable card.
        return at > 0 ? texts[at - 1] : QStringLiteral("<missing>");
    }
    // The two chips' values, without the captions under them.
    QStringList balances()
    {
        // Chores stars come first and school stars second, so {"0", "2"} means no chores stars and
        // two school stars. The values are read from the top bar, which is separate from the
        // content the other helpers search.
        QStringList values;
        for (RoundedPanel *chip : live_of<RoundedPanel>(child.top_bar))
            values += label_texts(chip);
        return values;
    }

    // First step of every test: leaves the parent client on its main screen, with the parent
    // "Мама" and one child, "Ира". The status is checked after each press, so a refusal by the
    // service is reported here and not in the test proper.
    void create_family_with_child()
    {
        press(parent, "Я родитель");
        parent.server_input->setText(service->url());
        parent.family_field->setText("Ивановы");
        parent.parent_name_field->setText("Мама");
        parent.password_field->setText("0123456789");
        press(parent, "Создать семью");
        ASSERT_EQ(parent.screen_kind(), ScreenKind::Parent);
        ASSERT_EQ(status(parent), "Семья подключена");

        parent.child_field->setText("Ира");
        press(parent, "Добавить ребёнка");
        ASSERT_EQ(status(parent), "Профиль ребёнка создан");
        ASSERT_TRUE(label_texts(parent.content).contains("Ира"));
    }
    // Needs create_family_with_child first, because the key is issued from the child's entry on
    // the parent's screen. The key is only available as the tail of the status text, so the fixed
    // prefix is checked and then cut off.
    void pair_child()
    {
        press(parent, "Ключ");
        const QString prefix = "Ключ на 10 минут: ";
        ASSERT_TRUE(parent.status_text.startsWith(prefix)) << parent.status_text.toStdString();
        const QString key = parent.status_text.mid(prefix.size());
        ASSERT_FALSE(key.isEmpty());

        press(child, "Я ребёнок");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Connect);
        // The extra slash here and the spaces around the key below are deliberate: pairing has to
        // succeed with an address and a key typed or pasted that untidily.
        child.server_input->setText(service->url() + "/");
        child.key_input->setText(" " + key + " ");
        press(child, "Подключиться");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Child);
        ASSERT_EQ(status(child), "Профиль подключён!");
        // A new profile starts with both balances at zero; the sums in the tests count from here.
        ASSERT_EQ(balances(), (QStringList{"0", "0"}));
    }
    // Gives out one task per line of the list. points applies to lines without a number of their
    // own; "Убрать стол | 15" is worth 15 whatever is passed here.
    void assign(const QString &list, int points)
    {
        parent._switch_tab(1);
        parent.task_list_field->setPlainText(list);
        parent.points_field->setValue(points);
        press(parent, "Назначить список");
        ASSERT_EQ(status(parent), "Список дел назначен");
    }

    // Declared first so that it is destroyed last: the clients go, then the service, and only then
    // the directory holding its database file.
    QTemporaryDir dir;
    // Created in SetUp, once the directory is known to be valid, because the constructor takes the
    // database path.
    std::unique_ptr<service::FamilyServer> service;
    ProbeApp parent;
    ProbeApp child;
};

TEST_F(FamilyLoop, PairedChildSubmitsAndSeesTheApprovedBalance)
{
    create_family_with_child();
    pair_child();
    // The second title has spaces around it and the list ends with a line break; the task is
    // looked up at the end by its bare title.
    assign("Полить цветы\n  Заправить кровать  \n", 5);
    EXPECT_TRUE(label_texts(parent.content).contains("каждый день · назначил(а): Мама"));

    // One client learns what the other did only when it is refreshed, which is why such a press
    // stands before each check that crosses from one to the other.
    press(child, "Обновить");
    EXPECT_TRUE(label_texts(child.content).contains("На каждый день"));
    press_card(child, "Полить цветы");
    EXPECT_EQ(status(child), "Дело отправлено на проверку");
    EXPECT_EQ(child_task_state(child, "Полить цветы"), "ждёт родителя");

    press(parent, "Обновить данные");
    EXPECT_TRUE(label_texts(parent.content).contains("+5 · Ира"));
    press(parent, "Подтвердить");
    EXPECT_EQ(status(parent), "Дело подтверждено");
    EXPECT_TRUE(label_texts(parent.content).contains("Пока ничего не ждёт проверки."));

    press(child, "Обновить");
    // Only the approved task pays: 5 stars, not 10, as the second task was never submitted and is
    // still a pressable card.
    EXPECT_EQ(balances(), (QStringList{"5", "0"}));
    EXPECT_EQ(child_task_state(child, "Полить цветы"), "выполнено");
    EXPECT_EQ(child_task_state(child, "Заправить кровать"), "");
}

TEST_F(FamilyLoop, ReturnedTaskRewardsAndSchoolStarsGoRoundTheFamily)
{
    create_family_with_child();
    pair_child();
    // The number after the bar wins over the 10 from the points field, which the balance of 15
    // below confirms.
    assign("Убрать стол | 15", 10);

    // Submitted, returned, submitted again, approved.
    press(child, "Обновить");
    press_card(child, "Убрать стол");
    press(parent, "Обновить данные");
    press(parent, "Вернуть"); // asks for a reason
    press(parent, "Вернуть");
    EXPECT_EQ(status(parent), "Дело возвращено");
    press(child, "Обновить");
    // An empty state means the returned task is a pressable card again, so the child can submit it
    // a second time.
    EXPECT_EQ(child_task_state(child, "Убрать стол"), "");
    press_card(child, "Убрать стол");
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");
    press(child, "Обновить");
    // One payment of 15 for two submissions: the returned one earned nothing.
    EXPECT_EQ(balances(), (QStringList{"15", "0"}));

    // A chores reward at exactly the balance: ordered, then handed out.
    parent._switch_tab(2);
    parent.reward_field->setText("Кино");
    parent.cost_field->setValue(15);
    press(parent, "Добавить награду");
    EXPECT_EQ(status(parent), "Награда добавлена");
    press(child, "Обновить");
    EXPECT_TRUE(label_texts(card_with(child.content, "Кино")).contains("за дела"));
    // Pressing the card does not order yet; the order is placed by the "Заказать" button pressed
    // next.
    press_card(child, "Кино");
    press(child, "Заказать");
    EXPECT_EQ(status(child), "Награда заказана!");
    EXPECT_TRUE(label_texts(child.content).contains("ждёт выдачи"));
    press(parent, "Обновить данные");
    EXPECT_TRUE(label_texts(parent.content).contains("заказ"));
    press(parent, "Выдать");
    EXPECT_EQ(status(parent), "Награда выдана");
    EXPECT_TRUE(label_texts(parent.content).contains("Запросов на награды нет."));

    // School stars: awarded, then spent on a school reward.
    parent._switch_tab(3);
    parent.school_description_field->setText("Проект по биологии");
    parent.school_points_field->setValue(7);
    press(parent, "Начислить школьные звёзды");
    EXPECT_EQ(status(parent), "Школьные звёзды начислены");
    parent._switch_tab(2);
    parent.reward_field->setText("Книга");
    parent.cost_field->setValue(5);
    // Index 1 makes this a school reward, seen below as "за учёбу". The first reward was added
    // with the choice untouched and came out as "за дела".
    parent.reward_domain_choice->setCurrentIndex(1);
    press(parent, "Добавить награду");

    press(child, "Обновить");
    // Only the school chip is of interest here, so the chores value is left to the final check.
    EXPECT_EQ(balances().value(1), "7");
    KitButton *book = card_with(child.content, "Книга");
    ASSERT_TRUE(book);
    EXPECT_TRUE(label_texts(book).contains("за учёбу"));
    press_card(child, "Книга");
    press(child, "Заказать");
    press(parent, "Обновить данные");
    press(parent, "Выдать");
    press(child, "Обновить");
    // Each reward is paid from its own balance: chores 15 - 15 = 0, school 7 - 5 = 2.
    EXPECT_EQ(balances(), (QStringList{"0", "2"}));
}

// A list with two numbers of points is two requests; when the second is
// refused, the first is saved and only the refused lines stay in the list.
TEST_F(FamilyLoop, RefusedSecondGroupLeavesOnlyItsLinesInTheList)
{
    create_family_with_child();
    parent._switch_tab(1);
    // 130 characters against a limit of 120. The count is in QChar units, so the Cyrillic letter
    // counts once although it takes two bytes in UTF-8.
    const QString too_long(130, QChar(u'д'));
    // The first line has no number and takes 4 from the field; the other two form the group of 7.
    // One overlong title refuses that whole group, so the valid "Убрать стол" stays in the list
    // with it.
    parent.task_list_field->setPlainText("Полить цветы\n" + too_long + " | 7\nУбрать стол | 7");
    parent.points_field->setValue(4);
    press(parent, "Назначить список");
    EXPECT_EQ(status(parent), "Название: от 1 до 120 символов");
    EXPECT_EQ(parent.task_list_field->toPlainText(), too_long + " | 7\nУбрать стол | 7");
    // The field must keep its 4, since lines left without a number would still depend on it.
    EXPECT_EQ(parent.points_field->value(), 4);

    parent.task_list_field->setPlainText("Убрать стол | 7");
    press(parent, "Назначить список");
    EXPECT_EQ(status(parent), "Список дел назначен");
    const QStringList texts = label_texts(parent.content);
    // Exactly one of each: sending the corrected list again neither repeats the group saved
    // earlier nor reveals a task kept from the refused one.
    EXPECT_EQ(texts.count("Полить цветы"), 1);
    EXPECT_EQ(texts.count("Убрать стол"), 1);
    EXPECT_TRUE(texts.contains("+4"));
    EXPECT_TRUE(texts.contains("+7"));
}

TEST_F(FamilyLoop, RevokedDeviceFallsBackToConnect)
{
    create_family_with_child();
    pair_child();
    press(parent, "Отключить");
    // The button has to be pressed twice; the status is expected only after the second press.
    press(parent, "Отключить");
    EXPECT_EQ(status(parent), "Устройство отключено");
    // The child's client is not told about the revocation. It finds out from its next request,
    // here the refresh, and drops back to the connect screen.
    press(child, "Обновить");
    EXPECT_EQ(child.screen_kind(), ScreenKind::Connect);
    EXPECT_EQ(child.child_token, "");
    // The token must be gone from the stored session as well as from memory, or the next start
    // would pick up the revoked one. The server address stays.
    EXPECT_EQ(read_session().value("token").toString(), "");
    EXPECT_EQ(read_session().value("server").toString(), service->url());
}

TEST_F(FamilyLoop, SecondParentJoinsWithAKeyAndWrongPasswordIsRefused)
{
    create_family_with_child();
    press(parent, "Ключ для второго родителя");
    const QString prefix = "Ключ для родителя на 10 минут: ";
    ASSERT_TRUE(parent.status_text.startsWith(prefix));
    const QString key = parent.status_text.mid(prefix.size());

    // A third client, local to the test, so it is destroyed before TearDown stops the service.
    ProbeApp second;
    second.start();
    press(second, "Я родитель");
    second.server_input->setText(service->url());
    second.family_field->setText("Ивановы");
    second.parent_name_field->setText("Мама");
    // Uses the name of an existing parent, so that the password is the only thing wrong with this
    // login.
    second.password_field->setText("not-the-password");
    press(second, "Войти");
    EXPECT_EQ(second.screen_kind(), ScreenKind::Login);
    EXPECT_NE(status(second), "Семья подключена");
    // A refused login empties the password field, so a password has to be entered again before the
    // next attempt.
    EXPECT_EQ(second.password_field->text(), "");

    // Joining uses the same form as logging in: a new name, a password chosen by the second
    // parent, and the key from the first one.
    second.parent_name_field->setText("Папа");
    second.password_field->setText("9876543210");
    second.parent_key_field->setText(key);
    press(second, "Присоединиться к семье");
    EXPECT_EQ(second.screen_kind(), ScreenKind::Parent);
    EXPECT_EQ(status(second), "Вы подключены к семье");
    EXPECT_TRUE(label_texts(second.content).contains("Мама, Папа"));
}

// Undo before a parent acts: a submitted task goes back to the list and an
// order gives its stars back, both as the service sees it.
TEST_F(FamilyLoop, ChildTakesBackASubmissionAndAnOrder)
{
    create_family_with_child();
    pair_child();
    assign("Полить цветы", 5);

    press(child, "Обновить");
    press_card(child, "Полить цветы");
    EXPECT_EQ(child_task_state(child, "Полить цветы"), "ждёт родителя");
    press(child, "Отменить");
    EXPECT_EQ(status(child), "Отправка отменена");
    EXPECT_EQ(child_task_state(child, "Полить цветы"), "");
    press(parent, "Обновить данные");
    EXPECT_TRUE(label_texts(parent.content).contains("Пока ничего не ждёт проверки."));

    // Taking a submission back must not use the task up: it can be sent again and approved, which
    // also supplies the 5 stars for the order below.
    press_card(child, "Полить цветы");
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");
    parent._switch_tab(2);
    parent.reward_field->setText("Кино");
    parent.cost_field->setValue(5);
    press(parent, "Добавить награду");

    press(child, "Обновить");
    press_card(child, "Кино");
    press(child, "Заказать");
    // Stars are taken when the order is placed, before any parent hands the reward out: 5 - 5 = 0.
    // That is why cancelling has something to give back.
    EXPECT_EQ(balances(), (QStringList{"0", "0"}));
    press(child, "Отменить заказ");
    EXPECT_EQ(status(child), "Заказ отменён, звёзды вернулись");
    EXPECT_EQ(balances(), (QStringList{"5", "0"}));
    EXPECT_FALSE(label_texts(child.content).contains("ждёт выдачи"));
    KitButton *film = card_with(child.content, "Кино");
    ASSERT_TRUE(film);
    // With 5 stars back and a cost of 5 the reward is affordable again, so its card must be
    // enabled.
    EXPECT_TRUE(film->isEnabled());
    press(parent, "Обновить данные");
    EXPECT_TRUE(label_texts(parent.content).contains("Запросов на награды нет."));
}

// A parent approved while the child's screen still showed "Отменить": the
// service refuses, its words stand in the status line, nothing moves.
TEST_F(FamilyLoop, TakingBackAnApprovedTaskShowsTheRefusal)
{
    create_family_with_child();
    pair_child();
    assign("Полить цветы", 5);
    press(child, "Обновить");
    press_card(child, "Полить цветы");
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");

    // The child has not refreshed since submitting, so the button is still on its screen although
    // the task is already approved in the service.
    press(child, "Отменить");
    EXPECT_EQ(status(child), "Это дело уже одобрено");
    // The same first label that status() reads, fetched as a widget because the colour is checked
    // too.
    KitLabel *line = live_of<KitLabel>(child.content).value(0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->color(), UIKit::ERROR_INK);
    // The refusal does not refresh the balances: the screen still shows 0 while the service
    // already holds 5, and the refresh below brings them in.
    EXPECT_EQ(balances(), (QStringList{"0", "0"}));
    EXPECT_EQ(child.requests_in_flight(), 0);
    press(child, "Обновить");
    EXPECT_EQ(balances(), (QStringList{"5", "0"}));
    EXPECT_EQ(child_task_state(child, "Полить цветы"), "выполнено");
}

TEST_F(FamilyLoop, GoalShowsItsProgressInItsOwnBalanceAndCanBeCleared)
{
    create_family_with_child();
    pair_child();
    assign("Полить цветы", 5);
    press(child, "Обновить");
    press_card(child, "Полить цветы");
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");
    parent._switch_tab(2);
    parent.reward_field->setText("Велосипед");
    parent.cost_field->setValue(20);
    press(parent, "Добавить награду");

    press(child, "Обновить");
    // No progress bar before a goal is chosen, so the single bar found later belongs to the goal.
    EXPECT_TRUE(live_of<QProgressBar>(child.content).isEmpty());
    press(child, "Моя цель");
    EXPECT_EQ(status(child), "Цель выбрана");
    const QList<QProgressBar *> bars = live_of<QProgressBar>(child.content);
    ASSERT_EQ(bars.size(), 1);
    // 5 stars of 20 is 25 percent; the text below gives the same state as numbers, with 20 - 5 =
    // 15 still to earn.
    EXPECT_EQ(bars[0]->value(), 25);
    const QStringList texts = label_texts(child.content);
    // On top: right under the status line, before the first task group.
    EXPECT_EQ(texts.indexOf("Моя цель"), 1);
    EXPECT_LT(texts.indexOf("Велосипед"), texts.indexOf("На каждый день"));
    EXPECT_TRUE(texts.contains("5 из 20 за дела · не хватает 15"));
    // The chosen reward offers no second "Моя цель".
    EXPECT_FALSE(button_with(child.content, "Моя цель"));

    press(child, "Убрать цель");
    EXPECT_EQ(status(child), "Цель убрана");
    EXPECT_TRUE(live_of<QProgressBar>(child.content).isEmpty());
    EXPECT_TRUE(button_with(child.content, "Моя цель"));
}

// "Мои звёзды" a page at a time (one entry a page here): the order first,
// then the approval, each with the balance after it.
TEST_F(FamilyLoop, HistoryListsApprovalAndOrderNewestFirst)
{
    create_family_with_child();
    pair_child();
    assign("Полить цветы", 5);
    press(child, "Обновить");
    press_card(child, "Полить цветы");
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");
    parent._switch_tab(2);
    parent.reward_field->setText("Кино");
    parent.cost_field->setValue(3);
    press(parent, "Добавить награду");
    press(child, "Обновить");
    press_card(child, "Кино");
    press(child, "Заказать");

    // Set before the history is opened, so that already the first request asks for a single entry
    // and the second one has to come through "Показать ещё".
    child.history_page = 1;
    press(child, "Мои звёзды");
    QStringList texts = label_texts(child.content);
    EXPECT_TRUE(texts.contains("Кино"));
    // The amount is written with the minus sign U+2212, not the ASCII hyphen, and a test string
    // with a hyphen would not match.
    EXPECT_TRUE(texts.contains("\u22123"));
    // The balance after each entry: 5 - 3 = 2 after the order, and 5 after the approval on the
    // next page.
    EXPECT_TRUE(texts.contains("осталось за дела: 2"));
    EXPECT_FALSE(texts.contains("Полить цветы"));
    press(child, "Показать ещё");
    texts = label_texts(child.content);
    ASSERT_TRUE(texts.contains("Полить цветы"));
    EXPECT_LT(texts.indexOf("Кино"), texts.indexOf("Полить цветы"));
    EXPECT_TRUE(texts.contains("+5"));
    EXPECT_TRUE(texts.contains("осталось за дела: 5"));
    // Only the start of the line is fixed, so the part after the parent's name is left open.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QString &t) { return t.startsWith("Дело подтверждено · Мама · "); }));
    EXPECT_FALSE(button_with(child.content, "Показать ещё"));
    press(child, "К делам");
    EXPECT_TRUE(label_texts(child.content).contains("Магазин наград"));
}

} // namespace
