// The family tab and the history lists against the real family service on
// 127.0.0.1: a child's balances, what waits and its goal as the child left
// them; a child's history opened by a parent; both sides' lists paged as
// the reader scrolls, with nothing twice or lost, and a page that fails or
// is refused.
#include "family/history_list.h"
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QJsonArray>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <httplib.h>

using namespace client_test;

namespace {

// The using-declaration in the public part makes the inherited reload callable from a test, which
// can then trigger it at a chosen moment.
class LiveProbe : public ProbeApp {
public:
    using App::_reload_live;
};

// One real service on a temporary database with a parent's and a child's client. Most changes
// reach the other client when a test presses its refresh button, so the order of presses decides
// what each side knows.
class ParentFamily : public ::testing::Test {
protected:
    // Stored state is forgotten before the clients start, so a sign-in left by an earlier test
    // cannot change the first screen. The folder is checked before the service puts its database
    // there.
    void SetUp() override
    {
        forget_stored_state();
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<service::FamilyServer>(dir.filePath("family.db"));
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        // The cast is needed because a braced list must have one element type: &parent is a
        // LiveProbe pointer and &child a ProbeApp pointer.
        for (ProbeApp *app : {static_cast<ProbeApp *>(&parent), &child}) {
            app->resize(540, 960);
            app->show();
            app->start();
        }
    }
    // gtest runs this even after a fatal failure in SetUp(), when the service may not exist yet. A
    // test may also have stopped the service already, so stop() is called a second time there.
    void TearDown() override
    {
        if (service)
            service->stop();
    }

    // Clicks the button whose caption matches exactly, then waits for the client to settle, so the
    // next line sees the result. With several equal captions, index picks one in the order they
    // are found. A failed ASSERT leaves only this helper; the calling test goes on.
    static void press(ProbeApp &app, const QString &caption, int index = 0)
    {
        QList<KitButton *> matches;
        for (KitButton *button : live_of<KitButton>(app.content)) {
            if (button->text() == caption)
                matches.append(button);
        }
        // Checked before indexing: an index of 0 needs at least one match, and a missing button
        // fails with its caption instead of reading past the list.
        ASSERT_GT(matches.size(), index) << caption.toStdString();
        matches[index]->click();
        ASSERT_TRUE(settle(app));
    }
    static void press_card(ProbeApp &app, const QString &title)
    {
        KitButton *card = card_with(app.content, title);
        ASSERT_TRUE(card) << title.toStdString();
        card->click();
        ASSERT_TRUE(settle(app));
    }
    // The status line is taken to be the first label of the content; with no label at all the
    // result is an empty string.
    static QString status(ProbeApp &app) { return label_texts(app.content).value(0); }
    // Lets the layout countdown run, so the scroll range is the content's.
    static void lay_out()
    {
        // Each round advances the frame clock by hand, deletes widgets queued with deleteLater()
        // and handles the remaining events. The explicit call is needed because processEvents() by
        // itself may leave such deletions waiting, and old widgets would then still be there to be
        // measured.
        for (int frame = 0; frame < 4; ++frame) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    static QScrollBar *bar(ProbeApp &app) { return app.card_scroll->verticalScrollBar(); }
    // The reader scrolls to the end of the card, then every call answered.
    static void scroll_to_end(ProbeApp &app)
    {
        // The first layout makes maximum() fit the present content; without it the bar could stop
        // short of the real end. The second one, after the answers, lets newly added cards count
        // in the range.
        lay_out();
        bar(app)->setValue(bar(app)->maximum());
        ASSERT_TRUE(settle(app));
        lay_out();
    }
    // Null when no history list is on the screen, which the tests use to check that the history
    // has been left.
    static HistoryList *list(ProbeApp &app) { return live_of<HistoryList>(app.content).value(0); }
    // The child's card on the family tab: the soft panel that starts with
    // its name.
    static RoundedPanel *child_card(ProbeApp &app, const QString &name)
    {
        // The name alone could match another panel, so the history button must be in it too. The
        // pointer is good only until the screen is built again, so tests look the card up anew
        // after a refresh.
        for (RoundedPanel *panel : live_of<RoundedPanel>(app.content)) {
            if (label_texts(panel).value(0) == name && button_with(panel, "История звёзд"))
                return panel;
        }
        return nullptr;
    }

    // First step of each test here: leaves the parent signed in on the family tab with the one
    // child "Ира" and her key button at hand.
    void create_family_with_child()
    {
        press(parent, "Я родитель");
        parent.server_input->setText(service->url());
        parent.family_field->setText("Ивановы");
        parent.parent_name_field->setText("Мама");
        parent.password_field->setText("0123456789");
        press(parent, "Создать семью");
        ASSERT_EQ(parent.screen_kind(), ScreenKind::Parent);
        parent.child_field->setText("Ира");
        press(parent, "Добавить ребёнка");
        ASSERT_EQ(status(parent), "Профиль ребёнка создан");
    }
    // Needs the family and its child. The key is what follows the prefix in the parent's status
    // text, so it has to be read before another action changes that text.
    void pair_child()
    {
        press(parent, "Ключ");
        const QString prefix = "Ключ на 10 минут: ";
        ASSERT_TRUE(parent.status_text.startsWith(prefix));
        press(child, "Я ребёнок");
        child.server_input->setText(service->url());
        child.key_input->setText(parent.status_text.mid(prefix.size()));
        press(child, "Подключиться");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Child);
    }
    qint64 child_id()
    {
        // Read from the parent's loaded dashboard, so the child must already be in it. With no
        // children the chain of empty values ends in 0.
        return json_array("children").at(0).toObject().value("id").toInteger();
    }
    QJsonArray json_array(const char *key) { return parent.parent_data.value(key).toArray(); }

    // A parent's call straight to the service, past the screens.
    httplib::Result call(const std::string &method, const std::string &path, const QJsonObject &body = {})
    {
        // A fresh connection per call that asks for the service's port each time and signs in with
        // the parent's token. The clients learn nothing of such a call until they reload. The
        // result is false when no answer came, so callers test it before reading the status.
        httplib::Client http("127.0.0.1", service->port());
        const httplib::Headers bearer{{"Authorization", "Bearer " + parent.parent_token.toStdString()}};
        if (method == "GET")
            return http.Get(path, bearer);
        return http.Post(path, bearer, QJsonDocument(body).toJson().toStdString(), "application/json");
    }
    // `count` school awards of 1 star each: as many history entries.
    void award_school_stars(int count)
    {
        // Since every award is worth one star, a child who starts from zero has the balance i
        // after award i, which makes each entry recognisable. The loop stops at the first refused
        // award.
        for (int i = 1; i <= count; ++i) {
            const auto reply = call("POST", "/api/school-awards",
                                    {{"child_id", child_id()}, {"description", QStringLiteral("Урок %1").arg(i)},
                                     {"points", 1}});
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 201) << reply->body;
        }
    }
    // The child's whole history as the service holds it, newest first.
    QList<qint64> service_history_ids()
    {
        // The service's own list is the yardstick for the paged ones. It is asked for in one page
        // of 100, so a test must stay within 100 entries.
        const auto reply = call("GET", "/api/history?limit=100&child_id=" + std::to_string(child_id()));
        // EXPECT and not ASSERT, because a method that returns a value cannot use ASSERT; the
        // check below then keeps a missing reply from being read.
        EXPECT_TRUE(reply && reply->status == 200);
        QList<qint64> ids;
        if (!reply)
            return ids;
        for (const QJsonValue &entry : json_of(reply->body).value("entries").toArray())
            ids.append(entry.toObject().value("id").toInteger());
        return ids;
    }
    static QList<qint64> ids_of(const client::HistoryPages &pages)
    {
        QList<qint64> ids;
        for (const client::HistoryEntry &entry : pages.entries)
            ids.append(entry.id);
        return ids;
    }

    // Declared first and so destroyed last, after the service and the clients, which keeps the
    // folder in place while the database in it may be in use.
    QTemporaryDir dir;
    // Held by pointer so that a test can put a second service on the same database in its place.
    std::unique_ptr<service::FamilyServer> service;
    LiveProbe parent;
    ProbeApp child;
};

// Traces the stars through both clients: the approved task gives 10, the ordered "Кино" costs 3,
// so 7 chore stars remain beside 7 school stars. "Убрать стол" is sent but not approved, so its 4
// stars do not count yet and it appears as waiting.
TEST_F(ParentFamily, FamilyTabShowsBalancesWaitingAndGoalAsTheChildLeftThem)
{
    create_family_with_child();
    pair_child();
    parent._switch_tab(1);
    // Each line carries its own points after the bar, so the two tasks get 10 and 4 in one go.
    parent.task_list_field->setPlainText("Полить цветы | 10\nУбрать стол | 4");
    press(parent, "Назначить список");
    parent._switch_tab(2);
    parent.reward_field->setText("Кино");
    parent.cost_field->setValue(3);
    press(parent, "Добавить награду");
    parent.reward_field->setText("Велосипед");
    parent.cost_field->setValue(20);
    press(parent, "Добавить награду");
    parent._switch_tab(3);
    parent.school_description_field->setText("Проект");
    parent.school_points_field->setValue(7);
    press(parent, "Начислить школьные звёзды");

    // Nothing yet: zero balances, nothing waits, no goal.
    parent._switch_tab(0);
    RoundedPanel *card = child_card(parent, "Ира");
    ASSERT_TRUE(card);
    QStringList texts = label_texts(card);
    // Label 0 is the child's name; the next four are two pairs of balance and caption, chores
    // before school.
    EXPECT_EQ(texts.mid(1, 4), (QStringList{"0", "Дела", "7", "Школа"}));
    EXPECT_TRUE(texts.contains("ничего не ждёт"));
    EXPECT_TRUE(texts.contains("цель не выбрана"));

    press(child, "Обновить");
    press_card(child, "Полить цветы");
    parent._switch_tab(1);
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");
    // The child must load the approval first: only then does its screen know of the 10 stars that
    // pay for the order.
    press(child, "Обновить");
    press_card(child, "Убрать стол");
    press_card(child, "Кино");
    press(child, "Заказать");
    press(child, "Моя цель"); // "Велосипед": the ordered "Кино" offers none
    ASSERT_EQ(status(child), "Цель выбрана");
    // Collects the labels of the child's own balance chips, to be compared with the parent's
    // numbers below, so that both screens are held to the same figures.
    QStringList child_balances;
    for (RoundedPanel *chip : live_of<RoundedPanel>(child.top_bar))
        child_balances += label_texts(chip);

    parent._switch_tab(0);
    press(parent, "Обновить данные");
    // Looked up again because the refresh may have replaced the card found before.
    card = child_card(parent, "Ира");
    ASSERT_TRUE(card);
    texts = label_texts(card);
    EXPECT_EQ(texts.mid(1, 4), (QStringList{"7", "Дела", "7", "Школа"}));
    EXPECT_EQ((QStringList{texts.value(1), texts.value(3)}), child_balances)
        << "the child's own chips";
    EXPECT_TRUE(texts.contains("на проверке: 1 · ждут выдачи: 1")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Цель: Велосипед"));
    EXPECT_TRUE(texts.contains("7 из 20 за дела · не хватает 13"));
    const QList<QProgressBar *> bars = live_of<QProgressBar>(card);
    ASSERT_EQ(bars.size(), 1);
    // 7 of 20 stars is 35 percent, and 20 - 7 = 13 is the shortfall named in the text above.
    EXPECT_EQ(bars[0]->value(), 35);
    // The row keeps its keys and disconnecting.
    EXPECT_TRUE(button_with(card, "Ключ"));
    EXPECT_TRUE(button_with(card, "Отключить"));

    // Scrolled to the end, the tab's last button stands at the end of the
    // view: no room is kept for key buttons stacked where they are not.
    lay_out();
    bar(parent)->setValue(bar(parent)->maximum());
    QWidget *last = button_with(parent.content, "Выйти из семьи");
    ASSERT_TRUE(last);
    const QRect view = parent.card_scroll->viewport()->rect();
    // The button's rectangle in the viewport's coordinates, so it can be compared with the visible
    // area whatever the scroll position.
    const QRect at(last->mapTo(parent.card_scroll->viewport(), QPoint()), last->size());
    EXPECT_TRUE(view.contains(at)) << at.y() << " in " << view.height();
    // Being visible is not enough: less than 40 pixels may lie below the button, or the layout has
    // reserved height that nothing fills.
    EXPECT_GT(at.bottom(), view.bottom() - 40);

    // In the child's history, the order names the child who made it.
    press(parent, "История звёзд");
    const QStringList entries = label_texts(list(parent));
    EXPECT_EQ(entries.value(0), "Кино");
    EXPECT_TRUE(entries.value(2).startsWith("Награда заказана · Ира · ")) << entries.value(2).toStdString();
}

// The task is sent, returned, sent again and approved, and then a school award follows. The two
// sendings leave no entry, so exactly three are expected.
TEST_F(ParentFamily, ParentOpensAChildsHistoryNewestFirstWithTheBalanceAfterAndGoesBack)
{
    create_family_with_child();
    pair_child();
    parent._switch_tab(1);
    // Without a "| points" part in the line, the value of the points field applies: 5.
    parent.task_list_field->setPlainText("Полить цветы");
    parent.points_field->setValue(5);
    press(parent, "Назначить список");
    press(child, "Обновить");
    press_card(child, "Полить цветы");
    press(parent, "Обновить данные");
    press(parent, "Вернуть"); // asks for a reason
    press(parent, "Вернуть");
    press(child, "Обновить");
    press_card(child, "Полить цветы");
    press(parent, "Обновить данные");
    press(parent, "Подтвердить");
    parent._switch_tab(3);
    parent.school_description_field->setText("Контрольная");
    parent.school_points_field->setValue(4);
    press(parent, "Начислить школьные звёзды");
    parent._switch_tab(0);
    // Kept so that the way back can be checked to restore the status line that the history's own
    // text replaced.
    const QString status_before = parent.status_text;

    press(parent, "История звёзд");
    EXPECT_EQ(status(parent), "Откуда пришли и куда ушли звёзды ребёнка");
    EXPECT_EQ(parent.child_history.child_id, child_id());
    const QStringList texts = label_texts(parent.content);
    EXPECT_TRUE(texts.contains("Звёзды: Ира"));
    ASSERT_TRUE(texts.contains("Контрольная"));
    ASSERT_TRUE(texts.contains("Полить цветы"));
    // The award was made after the approval, so it has to stand higher in the list.
    EXPECT_LT(texts.indexOf("Контрольная"), texts.indexOf("Полить цветы"));
    EXPECT_TRUE(texts.contains("осталось за учёбу: 4"));
    EXPECT_TRUE(texts.contains("осталось за дела: 5"));
    EXPECT_TRUE(texts.contains("+5"));
    // Counts labels by their beginning, which names the event and who caused it; what follows is
    // left open.
    const auto starts = [&](const QString &prefix) {
        return std::count_if(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(prefix); });
    };
    EXPECT_EQ(starts("Звёзды за учёбу · Мама · "), 1);
    EXPECT_EQ(starts("Дело подтверждено · Мама · "), 1);
    EXPECT_EQ(starts("Дело возвращено · Мама · "), 1);
    ASSERT_TRUE(list(parent));
    EXPECT_EQ(list(parent)->entries_shown(), 3);
    EXPECT_FALSE(button_with(parent.content, "Показать ещё"));

    // A reload on the history brings what happened since, on top.
    const auto award = call("POST", "/api/school-awards",
                            {{"child_id", child_id()}, {"description", "Диктант"}, {"points", 2}});
    ASSERT_TRUE(award && award->status == 201);
    press(parent, "Обновить данные");
    EXPECT_EQ(label_texts(list(parent)).value(0), "Диктант");
    // The 4 stars from before and the 2 just awarded.
    EXPECT_TRUE(label_texts(list(parent)).contains("осталось за учёбу: 6"));
    EXPECT_EQ(list(parent)->entries_shown(), 4);

    press(parent, "К списку детей");
    EXPECT_EQ(parent.status_text, status_before);
    EXPECT_TRUE(child_card(parent, "Ира"));
    EXPECT_FALSE(list(parent));

    // The tab bar leads back as well.
    press(parent, "История звёзд");
    // The header's buttons stand in tab order, so button 2 opens tab 2 and button 0 the family
    // tab. Coming back must show the children again, not the history that was open.
    live_of<KitButton>(parent.card_header)[2]->click();
    EXPECT_EQ(parent.parent_tab, 2);
    live_of<KitButton>(parent.card_header)[0]->click();
    EXPECT_TRUE(child_card(parent, "Ира"));
}

// Both sides page the same way: each scroll to the end brings the next page,
// until the list is the service's whole history, in its order, once.
TEST_F(ParentFamily, ScrollingLoadsEveryPageOnceOnBothSides)
{
    create_family_with_child();
    pair_child();
    // With pages of 20 this makes 20, 40 and 55 entries: two full pages and a shorter last one.
    award_school_stars(55);
    const QList<qint64> all = service_history_ids();
    ASSERT_EQ(all.size(), 55);

    press(parent, "Обновить данные");
    press(parent, "История звёзд");
    press(child, "Обновить");
    press(child, "Мои звёзды");
    // Holds references, so after each load the loop reads the client's current pages and not a
    // copy from before.
    struct Side {
        ProbeApp &app;
        client::HistoryPages &pages;
    };
    for (Side side : {Side{parent, parent.child_history}, Side{child, child.history}}) {
        ASSERT_EQ(side.pages.entries.size(), 20);
        for (int page = 2; page <= 3; ++page) {
            lay_out();
            // Taken before the next page arrives. The checks below compare with it: the bar must
            // still stand at this value while the maximum has grown past it.
            const int end = bar(side.app)->maximum();
            ASSERT_GT(end, 0);
            bar(side.app)->setValue(end);
            ASSERT_TRUE(settle(side.app));
            lay_out();
            // Gives 40 for page 2 and 55 for page 3, where 60 would be more than there is.
            EXPECT_EQ(side.pages.entries.size(), std::min(20 * page, 55));
            EXPECT_EQ(list(side.app)->entries_shown(), side.pages.entries.size());
            // The new cards come under the reader, who stays in place.
            EXPECT_EQ(bar(side.app)->value(), end);
            EXPECT_GT(bar(side.app)->maximum(), end);
        }
        // Comparing whole id lists in order catches an entry that is repeated, lost or misplaced
        // at a page border.
        EXPECT_EQ(ids_of(side.pages), all);
        EXPECT_FALSE(side.pages.more);
        const QStringList texts = label_texts(side.app.content);
        // The cards on the screen are checked as well as the data: each balance from 1 to 55
        // belongs to one award, so its text must occur once. The count matches whole labels, so 5
        // is not found in 55.
        for (int balance = 1; balance <= 55; ++balance)
            EXPECT_EQ(texts.count(QStringLiteral("осталось за учёбу: %1").arg(balance)), 1) << balance;
        // At the end nothing more is asked.
        scroll_to_end(side.app);
        EXPECT_EQ(side.app.requests_in_flight(), 0);
        EXPECT_EQ(ids_of(side.pages), all);
        EXPECT_FALSE(button_with(side.app.content, "Показать ещё"));
    }
}

// Takes the service away between the first and second page of 30 entries, then brings it back and
// retries from the list.
TEST_F(ParentFamily, FailedPageKeepsTheEntriesMarksOfflineAndRetries)
{
    create_family_with_child();
    award_school_stars(30);
    const QList<qint64> all = service_history_ids();
    press(parent, "Обновить данные");
    press(parent, "История звёзд");
    ASSERT_EQ(parent.child_history.entries.size(), 20);

    // The parent keeps the address it signed in with, so the port has to be remembered before
    // stopping in order to start the next service on it.
    const int port = service->port();
    service->stop();
    scroll_to_end(parent);
    EXPECT_EQ(parent.child_history.fetch, client::HistoryPages::Fetch::Failed);
    EXPECT_EQ(list(parent)->entries_shown(), 20);
    EXPECT_EQ(status(parent), "Откуда пришли и куда ушли звёзды ребёнка") << "the screen stays";
    EXPECT_GT(bar(parent)->value(), 0) << "the reader's place stays";
    const QStringList texts = label_texts(parent.content);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith("Нет связи — данные от "); }));
    ASSERT_FALSE(parent.child_history.failure.isEmpty());
    const QList<KitLabel *> labels = live_of<KitLabel>(list(parent));
    const auto failure = std::find_if(labels.begin(), labels.end(),
                                      [&](KitLabel *l) { return l->text() == parent.child_history.failure; });
    // Guards the dereference that follows, since a search without a match gives the end iterator.
    ASSERT_NE(failure, labels.end());
    EXPECT_EQ((*failure)->color(), UIKit::ERROR_INK);
    ASSERT_TRUE(button_with(list(parent), "Повторить"));
    // Scrolling on does not ask again by itself.
    bar(parent)->setValue(bar(parent)->maximum() - 1);
    // A scroll bar reports only real changes, so the value is first moved one step back; setting
    // the maximum twice would trigger nothing and prove nothing.
    bar(parent)->setValue(bar(parent)->maximum());
    EXPECT_EQ(parent.requests_in_flight(), 0);

    // A new service on the same database file still knows the family, the parent's sign-in and all
    // 30 awards, so the retry can go on where the list stopped.
    service = std::make_unique<service::FamilyServer>(dir.filePath("family.db"));
    ASSERT_TRUE(service->start("127.0.0.1", port));
    press(parent, "Повторить");
    EXPECT_EQ(ids_of(parent.child_history), all);
    EXPECT_EQ(list(parent)->entries_shown(), 30);
    EXPECT_FALSE(button_with(parent.content, "Повторить"));
}

// Here the service is reachable but refuses the request. The list treats it as a failed page too,
// yet the client must not be marked offline.
TEST_F(ParentFamily, RefusedPageShowsTheServicesWordsAndRetries)
{
    create_family_with_child();
    award_school_stars(25);
    press(parent, "Обновить данные");
    press(parent, "История звёзд");
    ASSERT_EQ(parent.child_history.entries.size(), 20);

    // More than the service gives in one page: refused with 422.
    parent.history_page = 101;
    press(parent, "Показать ещё");
    EXPECT_EQ(parent.child_history.fetch, client::HistoryPages::Fetch::Failed);
    EXPECT_FALSE(parent.child_history.failure.isEmpty());
    EXPECT_TRUE(label_texts(list(parent)).contains(parent.child_history.failure));
    EXPECT_EQ(list(parent)->entries_shown(), 20);
    EXPECT_FALSE(shows_anywhere(parent.content, "Нет связи")) << "a refusal is no lost connection";

    // With the size back at 20 the retry is valid and brings the remaining 5 of the 25 entries.
    parent.history_page = 20;
    press(parent, "Повторить");
    EXPECT_EQ(parent.child_history.entries.size(), 25);
    EXPECT_EQ(parent.child_history.fetch, client::HistoryPages::Fetch::Idle);
}

// The family changes while a parent reads a child's history far down: the
// screen is built again with every page loaded, at the same place.
TEST_F(ParentFamily, LiveReloadKeepsTheLoadedPagesAndThePlace)
{
    create_family_with_child();
    award_school_stars(30);
    press(parent, "Обновить данные");
    press(parent, "История звёзд");
    scroll_to_end(parent);
    ASSERT_EQ(parent.child_history.entries.size(), 30);
    // The second page was added below the old end, so the bar is moved once more to stand at the
    // end of all 30 entries.
    bar(parent)->setValue(bar(parent)->maximum());
    const int place = bar(parent)->value();
    ASSERT_GT(place, 0);
    // Lets the test prove that the screen really was built again; an untouched screen would keep
    // its place trivially.
    const int built = parent.screens_built();

    const auto award = call("POST", "/api/school-awards",
                            {{"child_id", child_id()}, {"description", "Диктант"}, {"points", 2}});
    ASSERT_TRUE(award && award->status == 201);
    // The reload is called directly, so the test does not depend on when news of the award would
    // arrive.
    parent._reload_live();
    ASSERT_TRUE(settle(parent));
    lay_out();
    EXPECT_GT(parent.screens_built(), built);
    // The service now has 31 entries, and the reload shows as many as were loaded before: 30, not
    // just the first 20.
    EXPECT_EQ(list(parent)->entries_shown(), 30);
    EXPECT_EQ(bar(parent)->value(), place);
}

// A device disconnected while its "Мои звёзды" is open: the next page is
// turned away and the device is back at the connect screen, unpaired.
TEST_F(ParentFamily, PageTurnedAwayAfterTheDeviceWasDisconnectedUnpairsIt)
{
    create_family_with_child();
    pair_child();
    award_school_stars(25);
    press(child, "Обновить");
    press(child, "Мои звёзды");
    ASSERT_EQ(child.history.entries.size(), 20);
    // The child's client is not told and still holds its token, so it finds out only when it asks
    // for the next page.
    const auto revoked = call("POST", "/api/children/" + std::to_string(child_id()) + "/revoke");
    ASSERT_TRUE(revoked && revoked->status == 200);

    scroll_to_end(child);
    EXPECT_EQ(child.screen_kind(), ScreenKind::Connect);
    // The refused token and the entries loaded with it both have to go, or the next child paired
    // here could see them.
    EXPECT_EQ(child.child_token, "");
    EXPECT_TRUE(child.history.entries.isEmpty());
    EXPECT_FALSE(list(child));
}

// Opening the history without the service keeps the family tab, marked
// offline, with the reason in the status line.
TEST_F(ParentFamily, HistoryThatCannotLoadKeepsTheFamilyTab)
{
    create_family_with_child();
    // Stopped before the history is opened for the first time, so unlike a later page there are no
    // entries to keep showing.
    service->stop();
    press(parent, "История звёзд");
    EXPECT_FALSE(parent.child_history_open);
    EXPECT_TRUE(child_card(parent, "Ира"));
    EXPECT_FALSE(list(parent));
    // The first label is the status line; its colour marks the text as an error.
    EXPECT_EQ(live_of<KitLabel>(parent.content).value(0)->color(), UIKit::ERROR_INK);
    EXPECT_TRUE(shows_anywhere(parent.content, "Нет связи — данные от "));
}

} // namespace
