// Renders the island under the test display (Xvfb with Mesa's software GL)
// and checks that the picture is a lit island on a sky, not a blank frame.

#include "diorama.h"
#include "island_view.h"
#include "style_presets.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QImage _render(IslandView &view)
{
    view.resize(720, 1280);
    view.show();
    QApplication::processEvents();
    return view.grab_frame();
}

} // namespace

TEST(IslandRender, DrawsALitIslandOnTheSky)
{
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    ASSERT_TRUE(view.scene_ready());
    const QImage image = _render(view);
    ASSERT_FALSE(image.isNull());
    const QString out = QStringLiteral("%1/island.png").arg(QCoreApplication::applicationDirPath());
    image.save(out);

    // The top corner is open sky.
    const QColor corner = image.pixelColor(4, 4);
    EXPECT_GT(corner.blue(), corner.red());

    // A lit scene has many distinct colours; a blank or grey frame a handful.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y) & 0xf8f8f8);
    EXPECT_GT(colours.size(), 200);
}
