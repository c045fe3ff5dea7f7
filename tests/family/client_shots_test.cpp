// Pictures of the client's screens over the island, drawn on the display
// (Xvfb in scripts/test) in a tall and a wide window and in all three
// languages, written as PNG files into "shots/client/" beside the test for a
// person to look at. Each picture must show the island and a filled card;
// in English and German no fixed text of the screen may be left in Russian.
#include "family/client_notices.h"
#include "manual_animation_driver.h"
#include "shortened_captions.h"
#include "kit/kit_check.h"
#include "support/client_fixture.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProgressBar>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QtTest/QTest>

using namespace client_test;

namespace {

// Serves both as the server's answer and as a source for data_texts(), so any family text added
// here is also excused from the leftover check. The costs sit around the balance of 24: reward 11
// costs exactly 24, reward 12 costs 40 and is out of reach, and reward 13 is priced against the
// school balance of 6. Task 4 carries no status.
const char *CHILD_DASHBOARD = R"({
  "balance": 24, "school_balance": 6,
  "tasks": [
    {"id": 1, "title": "Заправить кровать", "points": 5, "status": "available", "cadence": "daily", "creator_name": "Мама"},
    {"id": 2, "title": "Полить цветы", "points": 10, "status": "submitted", "cadence": "daily", "creator_name": "Папа"},
    {"id": 3, "title": "Разобрать рюкзак", "points": 15, "status": "approved", "cadence": "weekly", "creator_name": "Мама"},
    {"id": 4, "title": "Помочь с ужином", "points": 20, "cadence": "monthly", "creator_name": "Папа"}
  ],
  "rewards": [
    {"id": 11, "title": "Семейный фильм", "cost": 24, "domain": "chores"},
    {"id": 12, "title": "Поход в парк", "cost": 40, "domain": "chores"},
    {"id": 13, "title": "Новая книга", "cost": 5, "domain": "school"},
    {"id": 14, "title": "Мороженое", "cost": 10, "status": "requested", "redemption_id": 41}
  ]})";

// The goals agree with the balances: the first child has 24 of 40 stars, so 16 are missing, and
// the third has 12 school stars for a cost of 5, so 0 are missing. The second child has no goal.
// The rules carry no id or status and there is no rewards list; ManageShots adds those to a copy.
const char *PARENT_DASHBOARD = R"({
  "parents": [{"name": "Мама"}, {"name": "Папа"}],
  "children": [
    {"id": 1, "name": "Ира", "balance": 24, "school_balance": 6, "waiting_tasks": 1, "waiting_orders": 2,
     "goal": {"reward_id": 12, "title": "Поход в парк", "cost": 40, "domain": "chores", "missing": 16}},
    {"id": 2, "name": "Тёма", "balance": 15, "school_balance": 0, "waiting_tasks": 1, "waiting_orders": 0},
    {"id": 3, "name": "Лёва", "balance": 0, "school_balance": 12, "waiting_tasks": 1, "waiting_orders": 0,
     "goal": {"reward_id": 13, "title": "Новая книга", "cost": 5, "domain": "school", "missing": 0}}],
  "rules": [
    {"title": "Заправить кровать", "points": 5, "cadence": "daily", "creator_name": "Мама"},
    {"title": "Полить цветы", "points": 10, "cadence": "weekly", "creator_name": "Папа"},
    {"title": "Помочь с ужином", "points": 20, "cadence": "monthly", "creator_name": "Мама"},
    {"title": "Генеральная уборка", "points": 30, "cadence": "once", "creator_name": "Папа"}
  ],
  "tasks": [
    {"id": 21, "title": "Полить цветы", "points": 10, "status": "submitted", "child_name": "Ира"},
    {"id": 22, "title": "Разобрать рюкзак", "points": 15, "status": "submitted", "child_name": "Тёма"},
    {"id": 23, "title": "Помочь с ужином", "points": 20, "status": "submitted", "child_name": "Лёва"}
  ],
  "redemptions": [
    {"id": 31, "title": "Мороженое", "status": "requested"},
    {"id": 32, "title": "Семейный фильм", "status": "requested"}
  ]})";

// What a parent types on the managing screens and a child then reads.
const char *TYPED_REASONS = R"(["Под кроватью остались игрушки", "Сначала уроки"])";

// Every text that comes from the family: these stay as they are in any
// language.
QStringList data_texts()
{
    QStringList out;
    // A std::function held by name lets the lambda call itself through the reference capture,
    // which a plain auto lambda could not do.
    std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &value) {
        if (value.isString())
            out.append(value.toString());
        // toArray() and toObject() give an empty result for a value of another kind, so for a
        // string or a number both loops do nothing and the recursion ends there. Object keys are
        // not collected, only values.
        for (const QJsonValue &item : value.toArray())
            walk(item);
        // Kept in a named variable so begin() and end() belong to the same object.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            walk(it.value());
    };
    walk(json_of(CHILD_DASHBOARD));
    walk(json_of(PARENT_DASHBOARD));
    // The reasons are typed during ManageShots and are in neither dashboard, so without this line
    // the returned task's reason on the child's card would count as an untranslated text in
    // English and German.
    walk(QJsonDocument::fromJson(TYPED_REASONS).array());
    // Longest first, so a name inside a longer title is not cut out first.
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return out;
}

// The fixed texts shown under `root` that are still Cyrillic once the
// family's own texts are taken out.
QStringList russian_leftovers(QWidget *root)
{
    // Matches one letter of the Cyrillic block, so a single untranslated letter is enough to
    // report a text. Both statics are built on the first call and reused, which is sound because
    // the JSON constants never change.
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    static const QStringList data = data_texts();
    QStringList shown;
    // For input fields only the placeholder is gathered, as the typed content belongs to the user.
    // That is why tests may type Russian into a field in any language.
    for (QWidget *widget : live_widgets(root)) {
        if (auto *label = qobject_cast<KitLabel *>(widget))
            shown.append(label->text());
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            shown.append(button->text());
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            shown.append(line->placeholderText());
        else if (auto *area = qobject_cast<QPlainTextEdit *>(widget))
            shown.append(area->placeholderText());
        else if (auto *choice = qobject_cast<QComboBox *>(widget)) {
            // Goes through the closed list's items too, not just the chosen one, since the others
            // would show as soon as the list is opened.
            for (int i = 0; i < choice->count(); ++i)
                shown.append(choice->itemText(i));
        }
    }
    QStringList left;
    // Taken by value because remove() edits it. What lands in the result is the remainder: a
    // translated label ending in a child's name loses the name and passes, while a Russian label
    // keeps its own words and is listed without the name.
    for (QString text : shown) {
        for (const QString &piece : data)
            text.remove(piece);
        if (text.contains(cyrillic))
            left.append(text);
    }
    return left;
}

// Tells a drawn area from a flat one by counting the colours on a grid of every fourth pixel. A
// 100 by 100 area gives 25 by 25 samples.
int distinct_colours(const QImage &image, const QRect &area)
{
    // The mask below drops the alpha and the low three bits of each channel, so 0x101010 and
    // 0x171717 count as one colour and slight shading does not raise the count.
    QSet<QRgb> seen;
    // Clipping keeps pixel() inside the image. If nothing of the area is left, the rectangle is
    // empty, the loops do not run and the result is 0, which fails any "greater than" check.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 4) {
        for (int x = r.left(); x <= r.right(); x += 4)
            seen.insert(image.pixel(x, y) & 0xf8f8f8);
    }
    return int(seen.size());
}

// The name becomes part of both the picture's file name and the test's name, and GoogleTest
// accepts only letters, digits and underscores in the latter.
struct Shape {
    const char *name;
    int w;
    int h;
};

// Base of the fixtures here: each parameter is a window shape paired with a language code, and
// shoot() does the checking that they share. A derived fixture inherits the parameters' type but
// needs its own INSTANTIATE_TEST_SUITE_P to run, and it does not repeat the tests of this class.
class ClientShots : public ::testing::TestWithParam<std::tuple<Shape, const char *>> {
protected:
    void SetUp() override
    {
        // The order matters: stored state is cleared and the language chosen before the app is
        // built, and the default answers are in place before start(). A test that scripts the same
        // route again replaces the answer for the requests that follow.
        forget_stored_state();
        AppI18n::set_language(QString::fromLatin1(std::get<1>(GetParam())));
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, PARENT_DASHBOARD});
        server.script("GET /api/child/dashboard", {200, CHILD_DASHBOARD});
        app = std::make_unique<ProbeApp>(ScreenHost::World::Island);
        app->server_url = server.url();
        app->resize(shape().w, shape().h);
        app->show();
        app->start();
    }
    void TearDown() override
    {
        // The app goes first, while the server and the animation driver still exist. The language
        // is shared by the whole process, so it is put back to Russian for whatever test runs
        // next.
        app.reset();
        AppI18n::set_language(QStringLiteral("ru"));
    }
    const Shape &shape() const { return std::get<0>(GetParam()); }
    QString language() const { return QString::fromLatin1(std::get<1>(GetParam())); }

    // Takes the Russian caption, which doubles as the translation key, and clicks the button
    // showing its translation. Only app->content is searched, not the card's header. A failed
    // ASSERT leaves this helper but not the calling test, so tests check screen_kind() themselves
    // after a sign-in, before touching the parent's fields.
    void press(const QString &russian)
    {
        const QString caption = AppI18n::t(russian);
        KitButton *button = button_with(app->content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(*app));
    }
    // Reads the maximum once, so this is the end of the content as laid out at that moment. After
    // a change of content, run lay_out() or shoot() first, or the bar stops at the old end.
    void scroll_to_end()
    {
        QScrollBar *bar = app->card_scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    // Lets the layout countdown run to its end.
    void lay_out()
    {
        // Each round steps the frame clock, deletes the widgets marked with deleteLater() and
        // handles the remaining events. The deletions are sent explicitly because processEvents()
        // called outside a running event loop does not deliver them, and replaced widgets would
        // linger.
        for (int i = 0; i < 5; ++i) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Lets the layout countdown and the fade run to their end, then draws.
    void shoot(const QString &screen)
    {
        // Layout comes before the animation time, so the picture has final geometry. The driver's
        // clock is moved by hand, so the 600 ms cost no waiting; the opacity check below then
        // proves the fade has finished and the colours are not those of a half-transparent card.
        lay_out();
        driver.advance_ms(600);
        QCoreApplication::processEvents();
        ASSERT_DOUBLE_EQ(app->card_opacity(), 1.0) << screen.toStdString();

        // RGB32 has no transparency, so the saved file and the colour counts see the same opaque
        // pixels.
        const QImage shot = app->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots/client");
        QDir().mkpath(dir);
        // Gives names such as role_select-tall-ru.png. Suites share shapes and languages, so a
        // screen name must be unique across all tests here, or a later picture overwrites an
        // earlier one.
        ASSERT_TRUE(shot.save(QStringLiteral("%1/%2-%3-%4.png").arg(dir, screen, QLatin1String(shape().name), language())));

        const QRect card = app->bottom_card->geometry();
        EXPECT_GT(distinct_colours(shot, card), 12) << screen.toStdString();
        // Picks where to look for the island: beside the card or above it. 1280 by 800 is wide,
        // since 1.1 * 800 is 880; 540 by 960 is not, since 1.1 * 960 is 1056.
        const bool wide = shape().w >= 1.1 * shape().h;
        // A parent's long tab takes a tall window's height up to the top bar,
        // over the island; every other card leaves the island in view.
        const auto *panel = static_cast<RoundedPanel *>(app->bottom_card);
        // box_rect() is in the panel's own coordinates, so it is moved by the panel's position to
        // be compared with the window's height.
        const int box_top = panel->box_rect().translated(panel->pos()).top();
        // Only a parent's card in a window that is not wide may rise, and it counts as risen once
        // its box starts in the upper half: above 480 in a 960 high window, above 320 in a 640
        // high one.
        const bool risen = !wide && app->screen_kind() == ScreenKind::Parent && box_top < shape().h / 2;
        if (risen) {
            // With no island left to examine, the check is that the card keeps clear of the top
            // 150 pixels.
            EXPECT_GE(box_top, 150) << screen.toStdString();
        } else {
            // Samples scenery only. In a wide window it is the middle third of the height,
            // stopping 40 pixels left of the card. Otherwise it is a strip above the card: at
            // height 960 it starts 160 pixels above the card's top and is 120 high, which leaves a
            // gap of 40.
            const QRect island = wide ? QRect(0, shape().h / 3, card.left() - 40, shape().h / 3)
                                      : QRect(0, card.top() - shape().h / 6, shape().w, shape().h / 8);
            EXPECT_GT(distinct_colours(shot, island), 30) << screen.toStdString();
        }
        EXPECT_EQ(shortened_captions(app->content), QStringList()) << screen.toStdString();
        EXPECT_EQ(shortened_hints(app->content).join(QStringLiteral(" | ")).toStdString(), "") << screen.toStdString();
        // The else below pairs with this if although EXPECT_EQ expands to an if of its own:
        // GoogleTest wraps its macros so that they can stand in an unbraced branch.
        if (check_labels)
            EXPECT_EQ(shortened_labels(app->content).join(QStringLiteral(" | ")).toStdString(), "") << screen.toStdString();
        else if (const QStringList labels = shortened_labels(app->content); !labels.isEmpty())
            qWarning().noquote() << "SHORTENED" << screen << shape().name << language() << labels.join(QStringLiteral(" | "));
        EXPECT_EQ(broken_words(app->content).join(QStringLiteral(" | ")).toStdString(), "") << screen.toStdString();
        // The content stands at the height it needs at its width: shorter,
        // its rows are squeezed over each other and empty room is left
        // under it.
        EXPECT_EQ(app->content->height(), app->content->heightForWidth(app->content->width())) << screen.toStdString();
        // In Russian the captions are rightly Cyrillic, so the check would reject a correct
        // screen. The header and the logo box are searched separately because they are roots of
        // their own beside the content.
        if (language() != QLatin1String("ru")) {
            EXPECT_EQ(russian_leftovers(app->content), QStringList()) << screen.toStdString();
            EXPECT_EQ(russian_leftovers(app->card_header), QStringList()) << screen.toStdString();
            EXPECT_EQ(russian_leftovers(app->logo_box), QStringList()) << screen.toStdString();
        }
    }

    // Whether one-line labels drawn shortened fail the picture too (else
    // they are logged, as lines starting with "SHORTENED").
    bool check_labels = true;
    // Server and driver are declared before the app because members are destroyed in reverse
    // order, so both outlive it.
    ScriptedServer server;
    ManualAnimationDriver driver;
    std::unique_ptr<ProbeApp> app;
};

TEST_P(ClientShots, EveryScreenLooksFinished)
{
    shoot("role_select");
    press("Я ребёнок");
    shoot("connect");
    // With a token already set, choosing the child leads to the dashboard instead of the connect
    // screen pictured just before, so no real pairing has to be played through.
    app->child_token = "t";
    app->_choose("child");
    ASSERT_TRUE(settle(*app));
    shoot("child_dashboard");
    scroll_to_end();
    shoot("child_dashboard_shop");
    app->_exit_to_role_select();
    press("Я родитель");
    shoot("sign_in");
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    press("Войти");
    // press() cannot stop this test when it fails, so this stops it before the tab calls below run
    // on the wrong screen.
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);
    const char *tabs[] = {"parent_family", "parent_tasks", "parent_rewards", "parent_school"};
    for (int tab = 0; tab < 4; ++tab) {
        app->_switch_tab(tab);
        shoot(tabs[tab]);
        scroll_to_end();
        // Each tab gives two pictures, its top and its end, such as parent_tasks and
        // parent_tasks_end.
        shoot(QString::fromLatin1(tabs[tab]) + "_end");
    }
    // The tab bar stays where it is while the tab scrolls under it.
    app->_switch_tab(1);
    // Besides the picture, this lays the tab out, so the positions and the scroll range read below
    // are final.
    shoot("parent_tasks_scrolled");
    // value(0) gives null for an empty list, which the next line turns into a failure instead of a
    // crash.
    QWidget *track = live_of<KitButton>(app->card_header).value(0);
    ASSERT_TRUE(track);
    // Measured against the window rather than the parent widget: a bar moving along with its
    // parent would keep the same local position and the check would miss it.
    const QPoint before = track->mapTo(app.get(), QPoint());
    app->card_scroll->verticalScrollBar()->setValue(app->card_scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // Without room to scroll, an unmoved tab bar would prove nothing.
    EXPECT_GT(app->card_scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(track->mapTo(app.get(), QPoint()), before);
    EXPECT_TRUE(track->isVisible());
}

// The screens that changed for a family's faults: the questions before big
// taps, the kept dashboard shown offline, a refusal over a kept form, a
// child's key on its row and a number field's limit.
class FaultShots : public ClientShots {};

TEST_P(FaultShots, ChangedScreensLookFinished)
{
    // Answers for child 2, the one whose key button is pressed further down.
    server.script("POST /api/children/2/invite", {200, R"({"key":"ABCDEFGHJK","expires_in":600})"});
    app->child_token = "t";
    // Replaces the good answer from SetUp before the first load, so the failure meets an app that
    // has no earlier dashboard to fall back on.
    server.script("GET /api/child/dashboard", {503, "down", "text/plain"});
    app->_choose("child");
    ASSERT_TRUE(settle(*app));
    shoot("child_no_data");
    // One good load gives the app a dashboard to keep; the failing refresh after it then shows
    // that kept one as offline. Swapping the two would repeat the picture without data.
    server.script("GET /api/child/dashboard", {200, CHILD_DASHBOARD});
    press("Обновить");
    server.script("GET /api/child/dashboard", {503, "down", "text/plain"});
    press("Обновить");
    shoot("child_offline");
    server.script("GET /api/child/dashboard", {200, CHILD_DASHBOARD});
    press("Обновить");
    // This reward costs 24 and the balance is 24, so it can just be afforded and the click leads
    // to the question before ordering.
    KitButton *film = card_with(app->content, "Семейный фильм");
    ASSERT_TRUE(film);
    film->click();
    shoot("confirm_order");
    press("Отмена");
    scroll_to_end();
    press("Выбор входа");
    shoot("confirm_disconnect");
    press("Отмена");

    app->_exit_to_role_select();
    press("Я родитель");
    // The detail is Russian and is not among the family's texts, so in English and German the
    // picture passes only if the app shows a translated message instead.
    server.script("POST /api/login", {403, R"({"detail":"Неверное название семьи, имя или пароль"})"});
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    press("Войти");
    shoot("sign_in_refused");
    server.script("POST /api/login", {200, R"({"token":"p"})"});
    // Only the password is entered again; the test counts on the form having kept the family and
    // the parent's name after the refusal.
    app->password_field->setText("0123456789");
    press("Войти");
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);
    // Index 1 relies on PARENT_DASHBOARD listing at least two children, with id 2 second, to match
    // the invite route scripted above.
    buttons_with(app->content, AppI18n::t("Ключ"))[1]->click(); // of the second child
    ASSERT_TRUE(settle(*app));
    // The answer has added a row, so the layout must settle before ensureWidgetVisible() can
    // scroll to the right place.
    lay_out();
    QLabel *key_line = live_of<QLabel>(app->content).value(0);
    ASSERT_TRUE(key_line);
    app->card_scroll->ensureWidgetVisible(key_line);
    shoot("parent_key_row");

    app->_switch_tab(3);
    // A widget gets the keyboard focus only in an active window.
    app->activateWindow();
    app->school_points_field->setFocus();
    app->school_points_field->selectAll();
    // Typed key by key because setText() bypasses a line edit's validator, and the picture is
    // about what happens at the limit. Selecting everything first makes the digits replace the old
    // value rather than extend it.
    QTest::keyClicks(app->school_points_field, "20000");
    shoot("parent_school_limit");
    app->school_points_field->selectAll();
    QTest::keyClicks(app->school_points_field, "500");
    press("Начислить школьные звёзды");
    shoot("confirm_school");
}

// The child's goal on top of its dashboard, the undo buttons and "Мои звёзды".
class ChildGoalShots : public ClientShots {};

TEST_P(ChildGoalShots, GoalAndHistoryLookFinished)
{
    QJsonObject dashboard = json_of(CHILD_DASHBOARD);
    // Added to a copy, so the other tests keep a child without a goal. The missing 16 is the cost
    // of 40 less the balance of 24.
    dashboard.insert("goal", QJsonObject{{"reward_id", 12}, {"title", "Поход в парк"}, {"cost", 40},
                                         {"domain", "chores"}, {"missing", 16}});
    server.script("GET /api/child/dashboard", {200, QJsonDocument(dashboard).toJson().toStdString()});
    // Newest first, with sums that add up: 19 stars plus 15 make 34, and the order of 10 leaves
    // 24, the dashboard's balance. The school award counts towards its own balance of 6, and a
    // returned task changes nothing.
    server.script("GET /api/history", {200, R"({"more": true, "entries": [
      {"id": 9, "at": 1767000000, "kind": "ordered", "title": "Мороженое", "amount": -10, "domain": "chores", "parent_name": "", "balance_after": 24},
      {"id": 8, "at": 1766990000, "kind": "school_award", "title": "Новая книга", "amount": 6, "domain": "school", "parent_name": "Папа", "balance_after": 6},
      {"id": 7, "at": 1766980000, "kind": "approved", "title": "Разобрать рюкзак", "amount": 15, "domain": "chores", "parent_name": "Мама", "balance_after": 34},
      {"id": 6, "at": 1766970000, "kind": "returned", "title": "Полить цветы", "amount": 0, "domain": "chores", "parent_name": "Папа", "balance_after": 19}
    ]})"});
    app->child_token = "t";
    app->_choose("child");
    ASSERT_TRUE(settle(*app));
    // The dashboard has a single goal, so exactly one progress bar proves it was read and drawn
    // before any picture is taken.
    ASSERT_EQ(live_of<QProgressBar>(app->content).size(), 1);
    shoot("child_goal");
    scroll_to_end();
    shoot("child_goal_shop");
    press("Мои звёзды");
    shoot("child_history");
    scroll_to_end();
    shoot("child_history_end");
}

// Notifications switched off, on the child's dashboard and the family tab.
class NoticeShots : public ClientShots {};

TEST_P(NoticeShots, SwitchedOffLooksFinished)
{
    const QString choice = platform::DataDir::path(QLatin1String(ClientNotices::SETTINGS_PATH));
    // Removed before as well as after the test: a failed ASSERT skips the last line, and a
    // leftover file would start a later run with notifications already off, so the button pressed
    // below would not be found.
    QFile::remove(choice);
    app->child_token = "t";
    app->_choose("child");
    ASSERT_TRUE(settle(*app));
    scroll_to_end();
    press("Уведомления: включены");
    shoot("child_notifications_off");
    app->_exit_to_role_select();
    press("Я родитель");
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    press("Войти");
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);
    scroll_to_end();
    // Looks for the caption "on" again although the child's side was just switched off, so the
    // test also requires the parent's choice to be separate from the child's.
    press("Уведомления: включены");
    shoot("parent_family_notifications_off");
    QFile::remove(choice);
}

// Two shapes times three languages make six runs, named after their parameters, such as tall_ru,
// so one of them can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NoticeShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"wide", 1280, 720}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// Managing what the family made: the rules with a paused one, their edit
// form (also refused), the reason of a return, "Подтвердить всё" and its
// report, a question before deleting, and the rewards with their forms.
class ManageShots : public ClientShots {};

TEST_P(ManageShots, ManagingScreensLookFinished)
{
    QJsonObject dashboard = json_of(PARENT_DASHBOARD);
    QJsonArray rules = dashboard["rules"].toArray();
    // Gives each rule the id and status that managing needs. The ids run from 1, matching the
    // update route scripted below, and only the second rule is paused. An element read from a
    // QJsonArray is a copy, so the changed rule has to be written back.
    for (int i = 0; i < rules.size(); ++i) {
        QJsonObject rule = rules[i].toObject();
        rule["id"] = i + 1;
        rule["status"] = i == 1 ? "paused" : "active";
        rules[i] = rule;
    }
    dashboard["rules"] = rules;
    // Two tasks belong to child 1, so approving everything covers more than one task; the scripted
    // report then approves 21 and refuses 24, which shows both outcomes in one picture.
    dashboard["tasks"] = QJsonArray{
        QJsonObject{{"id", 21}, {"title", "Полить цветы"}, {"points", 10}, {"status", "submitted"}, {"child_id", 1}, {"child_name", "Ира"}},
        QJsonObject{{"id", 24}, {"title", "Заправить кровать"}, {"points", 5}, {"status", "submitted"}, {"child_id", 1}, {"child_name", "Ира"}},
        QJsonObject{{"id", 22}, {"title", "Разобрать рюкзак"}, {"points", 15}, {"status", "submitted"}, {"child_id", 2}, {"child_name", "Тёма"}}};
    dashboard["rewards"] = QJsonArray{
        QJsonObject{{"id", 11}, {"title", "Семейный фильм"}, {"cost", 24}, {"domain", "chores"}},
        QJsonObject{{"id", 13}, {"title", "Новая книга"}, {"cost", 5}, {"domain", "school"}}};
    server.script("GET /api/parent/dashboard", {200, QJsonDocument(dashboard).toJson().toStdString()});
    server.script("POST /api/rules/1/update", {422, R"({"detail":"Название: от 1 до 120 символов","code":"invalid"})"});
    server.script("POST /api/tasks/approve", {200, R"({"results":[{"id":21,"status":"approved"},
      {"id":24,"status":"conflict","detail":"Это дело не ждёт проверки"}]})"});
    press("Я родитель");
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    press("Войти");
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);
    // Brings a button into view with 160 pixels of room above and below, so its surroundings are
    // in the picture too. The layout runs first because the scroll position is worked out from the
    // current geometry.
    const auto show = [&](const QString &caption) {
        lay_out();
        KitButton *button = button_with(app->content, AppI18n::t(caption));
        ASSERT_TRUE(button) << caption.toStdString();
        app->card_scroll->ensureWidgetVisible(button, 0, 160);
    };

    app->_switch_tab(1);
    show("Продолжить");
    shoot("parent_rules");
    press("Изменить");
    // The new title is longer than the old one and is never saved, as the update is scripted to
    // fail. Being typed text in a field, it does not count as a Russian leftover.
    app->edit_title_field->setText("Заправить кровать и открыть окно");
    show("Удалить дело");
    shoot("parent_rule_edit");
    // The refusal brings its form into view by itself.
    press("Сохранить");
    shoot("parent_rule_refused");
    QWidget *viewport = app->card_scroll->viewport();
    const QList<KitLabel *> refusals = live_of<KitLabel>(app->edit_title_field->parentWidget());
    // Found by its colour rather than its words, so the same search works in each language.
    const auto refusal = std::find_if(refusals.begin(), refusals.end(),
                                      [](KitLabel *label) { return label->color() == UIKit::ERROR_INK; });
    ASSERT_NE(refusal, refusals.end());
    // The label is mapped into the viewport's coordinates and must fit there whole; a partly
    // scrolled-off message fails. Nothing in the test scrolled after saving, so the app has to
    // have done it.
    EXPECT_TRUE(viewport->rect().contains(QRect((*refusal)->mapTo(viewport, QPoint()), (*refusal)->size())));
    press("Удалить дело");
    shoot("confirm_delete_rule");
    press("Отмена");
    // The first cancel answers the question about deleting; this second one closes the edit form
    // behind it.
    press("Отмена");

    show("Подтвердить всё");
    shoot("parent_approve_all");
    press("Вернуть");
    app->reason_field->setText("Под кроватью остались игрушки");
    show("Отмена");
    shoot("parent_return_reason");
    press("Отмена");
    press("Подтвердить всё");
    // The scripted dashboard still lists the same tasks after the approval, so the button is there
    // to scroll to, with the report near it.
    show("Подтвердить всё");
    shoot("parent_approve_report");

    app->_switch_tab(2);
    show("Изменить");
    shoot("parent_rewards_list");
    press("Изменить");
    show("Удалить награду");
    shoot("parent_reward_edit");
    press("Отмена");
    press("Отказать");
    app->reason_field->setText("Сначала уроки");
    show("Отмена");
    shoot("parent_decline_reason");

    // The child's card of a task sent back with a reason.
    QJsonObject child = json_of(CHILD_DASHBOARD);
    QJsonArray tasks = child["tasks"].toArray();
    // An available task that carries a reason is how a returned one reaches the child. As with the
    // rules, both the task and the list are copies and must be put back.
    QJsonObject returned = tasks[0].toObject();
    returned["reason"] = "Под кроватью остались игрушки";
    tasks[0] = returned;
    child["tasks"] = tasks;
    server.script("GET /api/child/dashboard", {200, QJsonDocument(child).toJson().toStdString()});
    app->_exit_to_role_select();
    app->child_token = "t";
    app->_choose("child");
    ASSERT_TRUE(settle(*app));
    shoot("child_returned_reason");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ManageShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"laptop", 1280, 800},
                                         Shape{"phone", 360, 640}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// A parent's family tab with each child's balances, waits and goal, and one
// child's history paged as the reader scrolls, down to a page that failed.
class ParentHistoryShots : public ClientShots {
protected:
    // Builds one page of entries with ids falling from newest, an hour apart. The id modulo 6
    // picks the kind, so a page of 8 holds all six: from 40 down to 33 it starts with delivered,
    // returned, ordered, school_award, approved and refunded.
    static std::string history_page(int newest, int count, bool more)
    {
        QJsonArray entries;
        const char *kinds[] = {"approved", "school_award", "ordered", "returned", "delivered", "refunded"};
        for (int id = newest; id > newest - count; --id) {
            const bool school = id % 6 == 1;
            QJsonObject entry{{"id", id},
                              {"at", 1767000000 - 3600 * (newest - id)},
                              {"kind", kinds[id % 6]},
                              {"title", school ? "Новая книга" : "Разобрать рюкзак"},
                              {"amount", id % 6 == 2 ? -10 : id % 6 == 3 ? 0 : 5},
                              {"domain", school ? "school" : "chores"},
                              {"balance_after", 10 + id}};
            // As the service sends them: an order, and an order taken back,
            // name no parent, so the list names the child there.
            if (id % 6 != 2 && id % 6 != 5)
                entry.insert("parent_name", "Мама");
            // The reason is borrowed from the dashboards' titles, so the leftover check in English
            // and German takes it out as family text.
            if (id % 6 == 3)
                entry.insert("reason", "Полить цветы");
            entries.append(entry);
        }
        return QJsonDocument(QJsonObject{{"entries", entries}, {"more", more}}).toJson().toStdString();
    }
};

TEST_P(ParentHistoryShots, FamilyCardsAndPagedHistoryLookFinished)
{
    app->_choose("parent");
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    press("Войти");
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);
    shoot("parent_family_cards");
    lay_out();
    scroll_to_end();
    shoot("parent_family_cards_end");
    // The card is recognised by its first label, the child's name. A card without labels gives an
    // empty string and is passed over.
    for (RoundedPanel *card : live_of<RoundedPanel>(app->content)) {
        if (label_texts(card).value(0) == "Ира") {
            lay_out();
            // Puts the card's top at the top of the view. The position is taken relative to the
            // content, which is what the scroll bar's value counts in.
            app->card_scroll->verticalScrollBar()->setValue(card->mapTo(app->content, QPoint()).y());
            break;
        }
    }
    shoot("parent_family_child_card");
    server.script("GET /api/history", {200, history_page(40, 8, true)});
    press("История звёзд");
    ASSERT_EQ(app->child_history.entries.size(), 8);
    shoot("parent_child_history");
    // An order's card, which names the child rather than a parent.
    const QString ordered = AppI18n::t(QStringLiteral("Награда заказана")) + QStringLiteral(" · Ира · ");
    KitLabel *order_line = nullptr;
    for (KitLabel *label : live_of<KitLabel>(app->content)) {
        if (label->text().startsWith(ordered)) {
            order_line = label;
            break;
        }
    }
    ASSERT_TRUE(order_line) << ordered.toStdString();
    lay_out();
    // Leaves 8 pixels above the card. A scroll bar clamps its value, so a card at the very top
    // does no harm.
    app->card_scroll->verticalScrollBar()->setValue(order_line->parentWidget()->mapTo(app->content, QPoint()).y() - 8);
    shoot("parent_child_history_order");
    // Scripted before scrolling, since reaching the end is what makes the app ask for the next
    // page. Ids 32 to 25 continue where the first page stopped at 33, without a repeat.
    server.script("GET /api/history", {200, history_page(32, 8, true)});
    lay_out();
    scroll_to_end();
    ASSERT_TRUE(settle(*app));
    // 8 and 8: the second page must be added to the first, not replace it.
    ASSERT_EQ(app->child_history.entries.size(), 16);
    server.script("GET /api/history", {503, "down", "text/plain"});
    lay_out();
    scroll_to_end();
    ASSERT_TRUE(settle(*app));
    ASSERT_EQ(app->child_history.fetch, client::HistoryPages::Fetch::Failed);
    // The failed page changes what stands at the foot of the list, so the layout is run and the
    // end looked for again before the picture.
    lay_out();
    scroll_to_end();
    shoot("parent_child_history_failed");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ParentHistoryShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"laptop", 1280, 800},
                                         Shape{"phone", 360, 640}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

INSTANTIATE_TEST_SUITE_P(
    Shapes, ChildGoalShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"laptop", 1280, 800},
                                         Shape{"phone", 360, 640}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// The derived suites need these lines each: a TEST_P without an instantiation does not run.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FaultShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"laptop", 1280, 800},
                                         Shape{"phone", 360, 640}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

INSTANTIATE_TEST_SUITE_P(
    Shapes, ClientShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"wide", 1280, 720},
                                         Shape{"phone", 360, 640}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// The parent lock: the sign-in with "Запомнить вход на этом устройстве"
// ticked and its PIN open, and, in the next start, the PIN asked before the
// dashboard, also after a wrong one.
class ParentLockShots : public ClientShots {
protected:
    // The choice's caption is wrapped, never cut.
    void expect_whole_choices(const QString &screen)
    {
        for (KitCheck *check : live_of<KitCheck>(app->content)) {
            KitLabel *caption = check->caption_label();
            // A caption lower than its wrapped text needs would be cut at the bottom; the two
            // checks below catch one running out of its check box or the box out of the card.
            EXPECT_GE(caption->height(), caption->heightForWidth(caption->width())) << screen.toStdString();
            EXPECT_LE(caption->geometry().right(), check->width()) << screen.toStdString();
            EXPECT_LE(check->geometry().right(), app->content->width()) << screen.toStdString();
        }
    }
};

TEST_P(ParentLockShots, RememberedSignInAndPinLookFinished)
{
    press("Я родитель");
    const QList<KitCheck *> checks = live_of<KitCheck>(app->content);
    // Exactly one choice is expected, so checks[0] in the next line is certain to be the one for
    // remembering the sign-in.
    ASSERT_EQ(checks.size(), 1);
    checks[0]->click();
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    // Ticking the box has opened the PIN field and changed the form's height, so the layout must
    // settle before scrolling to that field.
    lay_out();
    app->card_scroll->ensureWidgetVisible(app->new_pin_field, 0, 200);
    shoot("sign_in_remember");
    expect_whole_choices("sign_in_remember");
    app->new_pin_field->setText("2468");
    press("Войти");
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);

    // The next start of the program.
    app = std::make_unique<ProbeApp>(ScreenHost::World::Island);
    // Repeats the start from SetUp but leaves out forget_stored_state(), so what the first app
    // saved about the sign-in and PIN is still there for this one.
    app->server_url = server.url();
    app->resize(shape().w, shape().h);
    app->show();
    app->start();
    press("Я родитель");
    ASSERT_TRUE(app->pin_field);
    shoot("parent_pin");
    app->pin_field->setText("1357");
    press("Открыть кабинет");
    // After a wrong PIN the field must still exist, which shows the dashboard was not opened. The
    // right PIN, the one chosen at sign-in, then leads to it.
    ASSERT_TRUE(app->pin_field);
    shoot("parent_pin_wrong");
    app->pin_field->setText("2468");
    press("Открыть кабинет");
    EXPECT_EQ(app->screen_kind(), ScreenKind::Parent);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ParentLockShots,
    ::testing::Combine(::testing::Values(Shape{"tall", 540, 960}, Shape{"wide", 1280, 720},
                                         Shape{"phone", 360, 640}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

} // namespace
