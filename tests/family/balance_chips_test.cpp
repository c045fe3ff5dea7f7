// The child's two balance chips in every language and window shape: each
// carries its caption, and neither the language button nor the card covers
// any of it. Pictures of each case go to "shots/balances/" beside the test.
#include "manual_animation_driver.h"
#include "support/client_fixture.h"

#include <QDir>

using namespace client_test;

namespace {

// A four-digit and a three-digit balance make the chips wide, which is the hard case on the 360
// pixel window.
const char *DASHBOARD = R"({
  "balance": 1234, "school_balance": 567,
  "tasks": [{"id": 1, "title": "Заправить кровать", "points": 5, "status": "available", "cadence": "daily"}],
  "rewards": [{"id": 11, "title": "Семейный фильм", "cost": 24, "domain": "chores"}]})";

struct Shape {
    const char *name;
    int w;
    int h;
};

// One case is one window shape with one language. The language is set before the client is
// started, so all its texts are built in it, and TearDown puts Russian back because the setting is
// shared by the process.
class BalanceChips : public ::testing::TestWithParam<std::tuple<Shape, const char *>> {
protected:
    void SetUp() override
    {
        QFile::remove(session_file());
        AppI18n::set_language(QString::fromLatin1(std::get<1>(GetParam())));
        server.script("GET /api/child/dashboard", {200, DASHBOARD});
        write_session("tok", server.url());
        client.resize(shape().w, shape().h);
        client.show();
    }
    void TearDown() override { AppI18n::set_language(QStringLiteral("ru")); }
    const Shape &shape() const { return std::get<0>(GetParam()); }

    // Labels sit inside nested widgets, so their own position is not enough; mapping to the client
    // puts all rectangles into one coordinate system before they are compared.
    QRect in_client(QWidget *w) const { return QRect(w->mapTo(&client, QPoint()), w->size()); }

    // The client is declared last and so destroyed first, while the server and the animation
    // driver still exist.
    ScriptedServer server;
    ManualAnimationDriver driver;
    ProbeChild client;
};

TEST_P(BalanceChips, CaptionedAndUncovered)
{
    client.start();
    ASSERT_TRUE(settle(client));
    // Positions count only once the screen is at rest: the frames build the layout and remove old
    // widgets, then 600 ms of animation are run by hand, without real waiting.
    for (int i = 0; i < 4; ++i) {
        platform::FrameClock::instance().step();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    driver.advance_ms(600);
    QCoreApplication::processEvents();

    EXPECT_EQ(label_texts(client.top_bar), (QStringList{"1234", AppI18n::t(QStringLiteral("Дела")), "567",
                                                        AppI18n::t(QStringLiteral("Школа"))}));
    const QRect button = client.language_button->box_rect().translated(client.language_button->pos());
    const auto *card = static_cast<RoundedPanel *>(client.bottom_card);
    const QRect card_box = card->box_rect().translated(card->pos());
    for (KitLabel *label : live_of<KitLabel>(client.top_bar)) {
        const std::string what = label->text().toStdString();
        const QRect at = in_client(label);
        EXPECT_FALSE(at.intersects(button)) << what;
        EXPECT_FALSE(at.intersects(card_box)) << what;
        EXPECT_TRUE(client.rect().contains(at)) << what;
        // A label narrower than its size hint would have to cut its text, so equal widths show
        // that the whole caption is visible.
        EXPECT_EQ(label->sizeHint().width(), label->width()) << what << " is shortened";
    }
    for (RoundedPanel *chip : live_of<RoundedPanel>(client.top_bar)) {
        EXPECT_FALSE(chip->box_rect().translated(chip->mapTo(&client, QPoint())).intersects(button));
    }

    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots/balances");
    QDir().mkpath(dir);
    EXPECT_TRUE(client.grab().save(
        QStringLiteral("%1/child-%2-%3.png").arg(dir, QLatin1String(shape().name), AppI18n::language())));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BalanceChips,
    ::testing::Combine(::testing::Values(Shape{"phone", 360, 640}, Shape{"tall", 540, 960}, Shape{"wide", 1280, 800}),
                       ::testing::Values("ru", "en", "de")),
    [](const auto &info) {
        // The name joins shape and language, as in "phone_ru", which keeps all nine cases
        // distinct.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

} // namespace
