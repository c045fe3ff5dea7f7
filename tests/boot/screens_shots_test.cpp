// Pictures of the splash and the information screens, drawn on the display
// (Xvfb in scripts/test) and written as PNG files into "shots/" beside the
// test, so the look can be checked by eye. Each picture must show more than
// a flat background.

#include "app_i18n.h"
#include "boot/boot.h"
#include "boot/boot_updates.h"
#include "boot/update_guard.h"
#include "info_screens.h"
#include "main.h"
#include "platform/engine_info.h"
#include "platform/frame_clock.h"
#include "scene_loader.h"
#include "ui_kit.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// mkpath() also succeeds when the directory already exists, so each shot may call this. Its result
// is not checked here; a directory that could not be made shows up as a failed save() in the test.
QString shots_dir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    return dir;
}

// Distinct colours in a coarse sample of the picture.
int colour_count(const QImage &image)
{
    // With a step of 7, a 540 by 960 image gives 78 columns by 138 rows of samples. A flat
    // background gives one colour however many points are read.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

// Deferred deletions are sent by name because processEvents() does not deliver them when no event
// loop is running. Without that, replaced widgets could still be in the picture. The rounds repeat
// because one frame's work can post events for the next.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        platform::FrameClock::instance().step();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// An update source that does nothing by itself: the checks are empty, so the only progress the
// splash hears of is what the test emits through progress().
class Downloading : public BootUpdates {
public:
    void start_boot_check() override {}
    void mount_for_boot() override {}
    int pack_revision() const override { return 0; }
    void report_failed() override {}
    void progress(qint64 received, qint64 total) { emit download_progress(received, total); }
};

TEST(Shots, SplashWithProgressBar)
{
    UIKit::install_fonts();
    SceneWindow window;
    window.resize(540, 960);
    Downloading updates;
    // The clock handed to Boot reads this variable by reference, and nothing changes it, so its
    // time stands at 200 throughout.
    qint64 now = 200;
    Boot splash(&window, &updates, [&] { return now; });
    window.show();
    splash.start();
    // Three of four mebibytes, so the bar is drawn for a download that is 75% complete.
    updates.progress(3 * 1024 * 1024, 4 * 1024 * 1024);
    settle();
    const QImage image = window.grab().toImage();
    // Saved before the colours are counted, so a picture that fails the count is still on disk to
    // look at.
    ASSERT_TRUE(image.save(shots_dir() + QStringLiteral("/splash_progress.png")));
    EXPECT_GT(colour_count(image), 20);
    EXPECT_TRUE(splash.bar()->isVisible());
}

// Connects InfoScreens to a bare Main. InfoScreens gets pointers to the public fields below and
// callbacks into this object, so a test picks a screen by setting a field and calling _refresh().
class Stand : public Main {
public:
    Stand()
        : Main(World::NoIsland),
          info({&notes_screen, &apk_offer, &status_text, &show_about, &about_page, [this] { return guard; },
                [this](QWidget *w) {
                    if (auto *box = qobject_cast<QBoxLayout *>(content->layout()))
                        box->addWidget(w);
                },
                [this] { _layout_screen(ScreenKind::About); }, [this] { _set_top_chips({}); },
                [this] { _fit_card(); }, [this] { _refresh(); }, [this] { return card_scroll; }})
    {
    }
    std::optional<QJsonObject> notes_screen;
    std::optional<QJsonObject> apk_offer;
    QString status_text;
    bool show_about = true;
    QString about_page;
    UpdateGuard *guard = nullptr;
    // Declared after the fields whose addresses it takes, so they are constructed before it and
    // destroyed after it.
    InfoScreens info;

    void _refresh() override
    {
        if (!bottom_card)
            return;
        // shoot() draws again over what start-up drew, so the old content has to go first or the
        // two would stack.
        _clear_content();
        if (info._show_update_screens())
            return;
        _layout_screen(ScreenKind::About);
        info._show_about_pages();
    }

protected:
    void _first_screen() override { _refresh(); }
};

class ScreenShots : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIKit::install_fonts();
        AppI18n::set_language(QStringLiteral("ru"));
        guard.start();
        // InfoScreens asks for the guard through a callback that reads this field on each call, so
        // setting it after construction is enough.
        stand.guard = &guard;
        stand.resize(540, 1100);
        stand.show();
        stand.start();
    }

    void shoot(const QString &name)
    {
        stand._refresh();
        settle();
        const QImage image = stand.grab().toImage();
        ASSERT_TRUE(image.save(shots_dir() + QStringLiteral("/") + name + QStringLiteral(".png")));
        EXPECT_GT(colour_count(image), 20) << name.toStdString();
    }

    // Declared before the stand, which holds a pointer to it, so it is destroyed after the stand.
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
}

TEST_F(ScreenShots, AboutPage)
{
    shoot(QStringLiteral("about"));
}

TEST_F(ScreenShots, LicencesAndOneLicence)
{
    stand.about_page = QStringLiteral("licenses");
    shoot(QStringLiteral("licenses"));
    const QStringList names = info::sorted_license_names(platform::EngineInfo::licenses());
    // first() must not be called on an empty list, so an engine without licences stops the test
    // here.
    ASSERT_FALSE(names.isEmpty());
    stand.about_page = QStringLiteral("license:") + names.first();
    shoot(QStringLiteral("license_text"));
}

} // namespace
