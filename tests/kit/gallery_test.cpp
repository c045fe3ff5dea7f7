/*
 * Renders the kit's gallery into a temporary folder and reads a chosen set of the PNG files back,
 * checking that each one loads and has the common width of 560 pixels.
 */
#include "kit/gallery.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

TEST(Gallery, RendersEveryMakerToAPng)
{
    // ZELMORA_GALLERY_KEEP=1 keeps the shots for a look by eye.
    QTemporaryDir dir;
    // Any non-empty value keeps the folder, even 0. Its path is then printed, since the folder's
    // name differs on each run.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("ZELMORA_GALLERY_KEEP"));
    if (!dir.autoRemove())
        std::printf("gallery in %s\n", qPrintable(dir.path()));
    const auto files = Gallery::render(dir.filePath(QStringLiteral("shots")));
    ASSERT_TRUE(files.ok()) << files.error().detail.toStdString();
    EXPECT_GE(files.value().size(), 25);
    for (const char *name : {"label_bold", "body", "button_primary", "button_primary_pressed", "chip_icon", "field",
                             "number_field", "option", "text_area", "tab_bar", "star_icon", "check_icon", "icon_row",
                             "status_pill", "hline", "spacer", "gallery"}) {
        const QString file = dir.filePath(QStringLiteral("shots/%1.png").arg(QLatin1String(name)));
        const QImage img(file);
        EXPECT_FALSE(img.isNull()) << name;
        EXPECT_EQ(img.width(), 560) << name;
    }
}
