// Pictures of the splash and the information screens, drawn on the display
// (Xvfb in scripts/test) at the desktop client's window size and written as
// PNG files into "shots/" beside the test, so the look can be checked by
// eye; long pages are also shot scrolled to their end. Each picture must
// show more than a flat background, and no title may be cut at the card's
// edge.

#include "family/info_screens.h"
#include "host/screen_host.h"
#include "info_host.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/data_dir.h"
#include "platform/engine_info.h"
#include "platform/frame_clock.h"
#include "platform/resource_tree.h"
#include "shortened_captions.h"
#include "splash_support.h"
#include "startup/boot_updates.h"
#include "startup/scene_loader.h"
#include "startup/splash.h"
#include "updates/update_guard.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

QString shots_dir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    return dir;
}

// Distinct colours in a coarse sample of the picture.
int colour_count(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        platform::FrameClock::instance().step();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class Downloading : public BootUpdates {
public:
    int revision = 0;
    void start_boot_check() override {}
    void mount_for_boot() override {}
    int pack_revision() const override { return revision; }
    void report_failed() override {}
    void progress(qint64 received, qint64 total) { emit download_progress(received, total); }
    void end_check() { emit check_ended(); }
};

// The desktop client's window (startup/main.cpp).
constexpr QSize WINDOW{540, 960};

TEST(Shots, SplashWithProgressBar)
{
    UIKit::install_fonts();
    SceneWindow window;
    window.resize(WINDOW);
    Downloading updates;
    qint64 now = 200;
    Boot splash(&window, &updates, [&] { return now; });
    window.show();
    splash.start();
    updates.progress(3 * 1024 * 1024, 4 * 1024 * 1024);
    settle();
    const QImage image = window.grab().toImage();
    ASSERT_TRUE(image.save(shots_dir() + QStringLiteral("/splash_progress.png")));
    EXPECT_GT(colour_count(image), 20);
    EXPECT_TRUE(splash.bar()->isVisible());
}

// The longest status text, in German, after a pack's scene failed: it must
// stay inside the window and clear of the image's wordmark.
TEST(Shots, SplashFailedInGerman)
{
    UIKit::install_fonts();
    QFile settings(platform::DataDir::path(QStringLiteral("language.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"language":"de"})");
    settings.close();
    test_support::TempPack pack({{QStringLiteral("scenes/app.json"), R"({"root":"app_next"})"}});
    ASSERT_TRUE(platform::ResourceTree::mount(pack.path()));
    SceneWindow window;
    window.resize(WINDOW);
    Downloading updates;
    updates.revision = 3;
    Boot splash(&window, &updates, [] { return qint64(5000); });
    window.show();
    splash.start();
    updates.end_check();
    platform::FrameClock::instance().step(); // the wait ends: mount, load
    QThreadPool::globalInstance()->waitForDone();
    settle();
    platform::ResourceTree::unmount_all();
    QFile::remove(settings.fileName());
    ASSERT_EQ(splash.phase(), Boot::Phase::Failed);
    const QImage image = window.grab().toImage();
    ASSERT_TRUE(image.save(shots_dir() + QStringLiteral("/splash_failed_de.png")));
    const QRect label = splash.label()->geometry();
    EXPECT_TRUE(window.rect().contains(label));
    EXPECT_GE(label.height(), splash.label()->text_height());
}

class Stand : public test_support::InfoHost {
public:
    Stand() : InfoHost(true) { show_about = true; }

    void _refresh() override
    {
        if (!_rebuild_ends_with_notice())
            _show_about();
    }
};

class ScreenShots : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIKit::install_fonts();
        AppI18n::set_language(QStringLiteral("ru"));
        guard.start();
        stand.guard = &guard;
        stand.resize(WINDOW);
        stand.show();
        stand.start();
    }
    void TearDown() override { AppI18n::set_language(QStringLiteral("ru")); }

    // The page at its top and, when it scrolls, at its end.
    void shoot(const QString &name)
    {
        stand._refresh();
        settle();
        save(name);
        QScrollBar *bar = stand.card_scroll->verticalScrollBar();
        if (bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            settle();
            save(name + QStringLiteral("_end"));
        }
        expect_no_cut_titles(name);
    }

    void save(const QString &name)
    {
        const QImage image = stand.grab().toImage();
        ASSERT_TRUE(image.save(shots_dir() + QStringLiteral("/") + name + QStringLiteral(".png")));
        EXPECT_GT(colour_count(image), 20) << name.toStdString();
    }

    // Every label of the card has the room its text needs: a one-line
    // label its whole width, a wrapping one the height of its lines; no
    // button's caption is shortened.
    void expect_no_cut_titles(const QString &name)
    {
        EXPECT_EQ(shortened_captions(stand.content), QStringList()) << name.toStdString();
        for (KitLabel *label : stand.content->findChildren<KitLabel *>()) {
            if (ScreenHost::is_removed(label))
                continue;
            if (label->wraps())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << name.toStdString() << ": " << label->text().toStdString();
            else
                EXPECT_LE(label->sizeHint().width(), label->width())
                    << name.toStdString() << ": " << label->text().toStdString();
        }
    }

    UpdateGuard guard;
    Stand stand;
};

TEST_F(ScreenShots, WhatsNew)
{
    stand.notes_screen = QJsonObject{{QStringLiteral("kind"), QStringLiteral("apk")},
                                     {QStringLiteral("version_code"), 10},
                                     {QStringLiteral("notes"), UpdateGuard::installer_notes(10)}};
    shoot(QStringLiteral("whats_new"));
}

TEST_F(ScreenShots, InstallerNotice)
{
    stand.apk_offer = QJsonDocument::fromJson(
                          R"({"version_code":11,"version_name":"2.1.0","url":"https://updates.zelmora.app/v2/apk/z.apk"})")
                          .object();
    shoot(QStringLiteral("installer_notice"));
    AppI18n::set_language(QStringLiteral("de"));
    shoot(QStringLiteral("installer_notice_de"));
}

TEST_F(ScreenShots, AboutPage)
{
    shoot(QStringLiteral("about"));
    AppI18n::set_language(QStringLiteral("en"));
    shoot(QStringLiteral("about_en"));
}

TEST_F(ScreenShots, ResetConfirmation)
{
    stand.about_page = QStringLiteral("reset");
    shoot(QStringLiteral("reset"));
}

TEST_F(ScreenShots, LicencesAndOneLicence)
{
    stand.about_page = QStringLiteral("licenses");
    shoot(QStringLiteral("licenses"));
    // The grid of licence names from its first row.
    auto *grid = stand.content->findChild<QWidget *>(QStringLiteral("license_grid"));
    ASSERT_NE(grid, nullptr);
    stand.card_scroll->verticalScrollBar()->setValue(grid->mapTo(stand.content, QPoint()).y());
    settle();
    save(QStringLiteral("licenses_grid"));
    const QStringList names = info::sorted_license_names(platform::EngineInfo::licenses());
    ASSERT_FALSE(names.isEmpty());
    stand.about_page = QStringLiteral("license:") + names.first();
    shoot(QStringLiteral("license_text"));
}

} // namespace
