// The host under Qt's scale factor, as a phone would run it: this test runs
// with QT_SCALE_FACTOR=2 (set by CMake), so a 540 × 960 window is a
// 1080 × 1920 pixel canvas. The card must stand where the same window
// puts it at scale 1, in units, and be drawn at twice its pixel size.
#include "host_probe.h"

#include "host/host_layout.h"
#include "kit/language_service.h"

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(HostScaleFactor, OneUnitIsTwoDevicePixelsAndTheLayoutIsInUnits)
{
    ASSERT_DOUBLE_EQ(qGuiApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    AppI18n::set_language(QStringLiteral("ru"));
    ManualAnimationDriver driver;
    driver.install();

    ProbeHost host;
    host.screen = [](ProbeHost &h) {
        h._clear_content();
        h._layout_screen(ScreenKind::Start);
        h._show_logo(QStringLiteral("ЗЕЛЬМОРА"), QStringLiteral("Маленькие дела — большие открытия"));
        h.content->layout()->addWidget(UIKit::spacer(300));
        h._fit_card();
    };
    host.resize(540, 960);
    host.show();
    host.start();
    end_of_frame();
    step_frames(3);

    const host_layout::Edges edges = host_layout::fit_card_now(540, 960, 300, 0);
    const QRect box = card_box(host);
    EXPECT_EQ(box.left(), qRound(edges.left));
    EXPECT_EQ(box.right() + 1, qRound(edges.right));
    EXPECT_EQ(box.bottom() + 1, qRound(edges.bottom));

    const QImage drawn = host.grab().toImage();
    EXPECT_EQ(drawn.size(), QSize(1080, 1920));
    EXPECT_DOUBLE_EQ(drawn.devicePixelRatio(), 2.0);
    driver.uninstall();
}

} // namespace
