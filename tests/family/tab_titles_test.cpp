// The parent's tab bar in every language and window shape from a phone's
// 360 px up: every title drawn whole in the tab's own font, clear of its
// pill's edge, and the pressed tab in view. Pictures of each case go to
// "shots/tabs/" beside the test.
#include "manual_animation_driver.h"
#include "support/client_fixture.h"

#include <QDir>
#include <QFontMetrics>

using namespace client_test;

namespace {

const char *FAMILY = R"({
  "parents": [{"name": "Мама"}],
  "children": [{"id": 1, "name": "Ира"}]})";

struct Shape {
    const char *name;
    int w;
    int h;
};

class TabTitles : public ::testing::TestWithParam<std::tuple<Shape, const char *>> {
protected:
    void SetUp() override
    {
        QFile::remove(session_file());
        AppI18n::set_language(QStringLiteral("ru"));
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, FAMILY});
        app.server_url = server.url();
        app.resize(shape().w, shape().h);
        app.show();
        app.start();
    }
    void TearDown() override { AppI18n::set_language(QStringLiteral("ru")); }
    const Shape &shape() const { return std::get<0>(GetParam()); }
    QString language() const { return QString::fromLatin1(std::get<1>(GetParam())); }

    // The layout countdown to its end, with the rebuild's removals done.
    void settle_layout()
    {
        for (int i = 0; i < 4; ++i) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        driver.advance_ms(600); // the card's fade
        QCoreApplication::processEvents();
    }

    ScriptedServer server;
    ManualAnimationDriver driver;
    ProbeApp app;
};

TEST_P(TabTitles, EveryTitleWholeAndThePressedTabInView)
{
    ASSERT_NO_FATAL_FAILURE(sign_in_parent(app));
    while (AppI18n::language() != language())
        app._cycle_language();
    ASSERT_TRUE(settle(app));
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots/tabs");
    QDir().mkpath(dir);

    for (int pressed = 0; pressed < 4; ++pressed) {
        app._switch_tab(pressed);
        ASSERT_TRUE(settle(app));
        settle_layout();
        const QList<KitButton *> tabs = live_of<KitButton>(app.card_header);
        ASSERT_EQ(tabs.size(), 4);
        QWidget *track = tabs.first()->parentWidget();
        while (track && !qobject_cast<RoundedPanel *>(track))
            track = track->parentWidget();
        ASSERT_TRUE(track);
        const QRect in_view = static_cast<RoundedPanel *>(track)->box_rect();
        for (int i = 0; i < 4; ++i) {
            KitButton *tab = tabs[i];
            const std::string what = tab->text().toStdString();
            EXPECT_EQ(tab->isChecked(), i == pressed) << what;
            EXPECT_EQ(tab->caption_lines(tab->width()), QStringList{tab->text()}) << what;
            EXPECT_EQ(tab->caption_font(tab->width()).pixelSize(), tab->font().pixelSize()) << what;
            // The caption keeps the padding's room on both sides of the pill.
            const int caption = QFontMetrics(tab->font()).horizontalAdvance(tab->text());
            EXPECT_GE(tab->box_rect().width(), caption + 2 * UIKit::TAB_PADDING) << what;
        }
        KitButton *current = tabs[pressed];
        const QRect box = current->box_rect().translated(current->mapTo(track, QPoint()));
        EXPECT_TRUE(in_view.contains(box)) << current->text().toStdString();
        const QImage shot = app.grab().toImage();
        EXPECT_TRUE(shot.save(QStringLiteral("%1/tab%2-%3-%4.png")
                                  .arg(dir)
                                  .arg(pressed)
                                  .arg(QLatin1String(shape().name), language())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TabTitles,
    ::testing::Combine(::testing::Values(Shape{"phone", 360, 640}, Shape{"low", 900, 600}, Shape{"tall", 540, 960},
                                         Shape{"wide", 1280, 800}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

} // namespace
