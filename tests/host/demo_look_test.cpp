// The demo board as drawn over the island, in a tall phone shape and a wide
// desktop shape: the card, the logo and the flag button stand where the
// layout put them, fully faded in, with the island visible behind. Needs GL
// (runs under Xvfb). With ZELMORA_SHOT_DIR set, the frames are also written
// there as PNG files for a person to look at.
#include "host/demo_host.h"
#include "host_probe.h"

#include "kit/language_service.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace {

struct LookCase {
    const char *name;
    int w, h;
    bool parent_view;
};

void PrintTo(const LookCase &c, std::ostream *os)
{
    *os << c.name;
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int count_near(const QImage &img, const QRect &area, const QColor &color, int tolerance = 6)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            n += near(img.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return n;
}

int distinct_colours(const QImage &img, const QRect &area)
{
    QSet<QRgb> seen;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); y += 4)
        for (int x = r.left(); x <= r.right(); x += 4)
            seen.insert(img.pixel(x, y) & 0xf8f8f8);
    return int(seen.size());
}

class DemoLook : public ::testing::TestWithParam<LookCase> {
protected:
    void SetUp() override
    {
        AppI18n::set_language(QStringLiteral("ru"));
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }

    ManualAnimationDriver driver;
};

TEST_P(DemoLook, CardLogoAndFlagStandOverTheIsland)
{
    const LookCase &c = GetParam();
    DemoHost host(ScreenHost::World::Island);
    host.resize(c.w, c.h);
    host.show();
    host.start();
    end_of_frame();
    if (c.parent_view) {
        for (auto *b : host.content->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Открыть режим родителя")) {
                b->click();
                break;
            }
        end_of_frame();
    }
    step_frames(3);
    start_animations();
    driver.advance_ms(300);
    ASSERT_DOUBLE_EQ(host.card_opacity(), 1.0);
    for (int i = 0; i < 5; ++i)
        end_of_frame();

    const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QString dir = qEnvironmentVariable("ZELMORA_SHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(dir).filePath(QStringLiteral("demo-%1.png").arg(QLatin1String(c.name))));
    ASSERT_EQ(shot.size(), QSize(c.w, c.h));

    // The card's box is filled with the card colour.
    const QRect box = card_box(host);
    EXPECT_GT(count_near(shot, QRect(box.left() + 4, box.top() + 30, 18, box.height() - 60), UIKit::CARD_BG),
              (box.height() - 60) / 2 * 9 * 9 / 10);
    // The flag's blue stripe shows on the language button.
    EXPECT_GT(count_near(shot, button_box(host), QColor(0x24, 0x4a, 0x9b)), 20);
    // The logo title is drawn in its colour.
    EXPECT_GT(count_near(shot, host.logo_box->geometry(), QColor(0x2e, 0x4a, 0x56), 12), 200);
    // Beside or above the card, the island is drawn: many colours, not a
    // flat background.
    const QRect island = GetParam().w >= 1.1 * GetParam().h ? QRect(0, c.h / 4, box.left() - 40, c.h / 2)
                                                           : QRect(0, box.top() - c.h / 4, c.w, c.h / 5);
    EXPECT_GT(distinct_colours(shot, island), 40);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DemoLook,
                         ::testing::Values(LookCase{"phone", 1080, 2340, false},
                                           LookCase{"desktop", 1920, 1080, false},
                                           LookCase{"desktop_parent", 1920, 1080, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
