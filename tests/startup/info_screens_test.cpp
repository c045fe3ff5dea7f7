// The update notices and about pages on a real screen host (without the 3D
// island) with a real update service started on the test's own data
// directory. The host stands in for a client: it holds the client's state
// and rebuilds in the client's order (notices, about pages, the role
// selection screen).

#include "family/info_screens.h"
#include "info_host.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/data_dir.h"
#include "platform/engine_info.h"
#include "platform/frame_clock.h"
#include "splash_support.h"
#include "updates/update_guard.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Doubles as the sign that the role selection is on screen, because _refresh() writes status_text
// there and nowhere else.
const QString ROLE_PROMPT = QStringLiteral("Кто сегодня открывает остров?");

class ClientStandIn : public test_support::InfoHost {
public:
    explicit ClientStandIn(bool full) : InfoHost(full) { status_text = ROLE_PROMPT; }

    // Counts the rebuilds that got as far as the role selection, so a test can tell that none
    // happened between two notices.
    int role_screens = 0;

    void _refresh() override
    {
        // Also true while the host has no card yet, so the code below can rely on a card that
        // exists and has been emptied.
        if (_rebuild_ends_with_notice())
            return;
        // Asked after the notices, so a pending notice covers an open about page, which comes back
        // once the notice is gone.
        if (show_about) {
            _show_about();
            return;
        }
        ++role_screens;
        _layout_screen(ScreenKind::Start);
        if (auto *box = qobject_cast<QBoxLayout *>(content->layout()))
            box->addWidget(UIKit::body(status_text, FontRole::body));
    }
};

// Texts and buttons of the card's content, skipping removed widgets.
QStringList texts(const ScreenHost &host)
{
    QStringList out;
    for (QWidget *w : host.content->findChildren<QWidget *>()) {
        // Widgets from an earlier rebuild can remain children of the content until their deferred
        // deletion runs. Without this check their texts would mix with those of the current
        // screen.
        if (ScreenHost::is_removed(w))
            continue;
        if (auto *label = qobject_cast<KitLabel *>(w))
            out << label->text();
        else if (auto *button = qobject_cast<KitButton *>(w))
            out << button->text();
    }
    return out;
}

KitButton *button(const ScreenHost &host, const QString &caption)
{
    // Gives the first match when several buttons share the caption, and null when there is none,
    // which tests use to prove that a button is missing.
    for (KitButton *b : host.content->findChildren<KitButton *>()) {
        if (!ScreenHost::is_removed(b) && b->text() == caption)
            return b;
    }
    return nullptr;
}

bool has_text(const ScreenHost &host, const QString &text)
{
    // Compares whole texts, so part of a label does not count as found.
    return texts(host).contains(text);
}

QJsonObject object_of(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class InfoScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppI18n::set_language(QStringLiteral("ru"));
        // Must come before the service is created, or it could start from what an earlier test
        // left on disk, such as notes already marked as seen.
        QDir(platform::DataDir::path(QStringLiteral("updates"))).removeRecursively();
        guard = std::make_unique<UpdateGuard>();
        guard->start();
    }

    std::unique_ptr<ClientStandIn> make_host(bool full = true, bool with_guard = true)
    {
        auto host = std::make_unique<ClientStandIn>(full);
        // Set before start(), so that the first rebuild already sees the service. Null stands for
        // a client without one, although the fixture's own guard is running all the same.
        host->guard = with_guard ? guard.get() : nullptr;
        host->resize(540, 960);
        host->show();
        host->start();
        return host;
    }

    static void end_of_frame()
    {
        // The tests run no event loop, and processEvents() alone does not carry out deleteLater()
        // then, so the deferred deletions are sent explicitly first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Hosts hold a plain pointer to it. They are locals of the test body and so are gone before
    // the fixture destroys the guard.
    std::unique_ptr<UpdateGuard> guard;
};

const char *NOTES_ENTRY = R"({"kind":"apk","version_code":10,"notes":{
    "ru":{"kid":"Новый остров!","added":["Школа","Награды"],"fixed":["Мигание"]}}})";

TEST_F(InfoScreensTest, WhatsNewShowsKidLineSectionsAndMarksSeenOnConfirm)
{
    auto host = make_host();
    host->notes_screen = object_of(NOTES_ENTRY);
    // Setting the member does not rebuild anything by itself. The host has already shown its role
    // selection by now, so the notice needs this call.
    host->_refresh();
    EXPECT_EQ(host->screen_kind(), ScreenKind::About);
    const QStringList shown = texts(*host);
    // The full list is compared, which pins the order as well: title, version, the kid line, each
    // section with its points, then the button.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Что нового"), QStringLiteral("Версия 2.0.0"),
                                  QStringLiteral("Новый остров!"), QStringLiteral("Добавлено"),
                                  QStringLiteral("• Школа"), QStringLiteral("• Награды"),
                                  QStringLiteral("Исправлено"), QStringLiteral("• Мигание"),
                                  QStringLiteral("Понятно")}));
    ASSERT_NE(host->content->findChild<RoundedPanel *>(QStringLiteral("kid_line")), nullptr);
    // Showing the notes must not mark them as seen; the confirmation below records the entry's
    // version_code of 10.
    EXPECT_EQ(guard->state().seen_notes_version_code, 0);

    button(*host, QStringLiteral("Понятно"))->click();
    EXPECT_FALSE(host->notes_screen.has_value());
    EXPECT_EQ(guard->state().seen_notes_version_code, 10);
    // Checked without end_of_frame(): the click rebuilds at once, and texts() passes over what was
    // removed.
    EXPECT_TRUE(has_text(*host, ROLE_PROMPT));
}

TEST_F(InfoScreensTest, NotesWithoutUsableSectionsShowOnlyTheFrame)
{
    AppI18n::set_language(QStringLiteral("en"));
    auto host = make_host();
    // "en" present but a text: no kid line and no sections, though "ru" is complete.
    host->notes_screen = object_of(R"({"kind":"apk","notes":{"en":"hello","ru":{"kid":"x","added":["y"]}}})");
    host->_refresh();
    // The three are the title, the version line and the confirm button.
    EXPECT_EQ(texts(*host).size(), 3);
    EXPECT_EQ(host->content->findChild<RoundedPanel *>(QStringLiteral("kid_line")), nullptr);

    // An empty "added" and a text "fixed" give no section headers either.
    host->notes_screen = object_of(R"({"kind":"apk","notes":{"en":{"added":[],"fixed":"text"}}})");
    host->_refresh();
    // Lets the widgets of the first notice be deleted before the second one is counted.
    end_of_frame();
    EXPECT_EQ(texts(*host).size(), 3);
    AppI18n::set_language(QStringLiteral("ru"));
}

TEST_F(InfoScreensTest, BothNoticesPendingLeadOneAfterTheOther)
{
    auto host = make_host();
    host->notes_screen = object_of(NOTES_ENTRY);
    host->apk_offer = object_of(R"({"version_code":11,"version_name":"2.1.0","url":"https://x/v2/apk/a.apk"})");
    host->_refresh();
    // Starting the host has already built the role selection, so the counts below are compared
    // with this value and not with zero.
    const int role_screens = host->role_screens;
    EXPECT_TRUE(has_text(*host, QStringLiteral("Что нового")));

    button(*host, QStringLiteral("Понятно"))->click();
    end_of_frame();
    EXPECT_TRUE(has_text(*host, QStringLiteral("Нужна новая версия приложения")));
    EXPECT_TRUE(has_text(*host, QStringLiteral("Вышла версия 2.1.0. Её нельзя получить автоматически — нужно "
                                               "скачать и установить приложение.")));
    // Confirming the notes leads straight to the offer, with no role selection built in between.
    // Putting off the offer then adds exactly one.
    EXPECT_EQ(host->role_screens, role_screens);

    button(*host, QStringLiteral("Позже"))->click();
    end_of_frame();
    EXPECT_FALSE(host->apk_offer.has_value());
    EXPECT_EQ(host->role_screens, role_screens + 1);
    EXPECT_TRUE(has_text(*host, ROLE_PROMPT));
}

TEST_F(InfoScreensTest, InstallerLinkOpensOutsideAndARefusalSetsTheStatus)
{
    auto host = make_host();
    QList<QUrl> opened;
    bool accept = true;
    // Takes the place of the real opener, so no browser starts. accept is captured by reference
    // and read at each click, which lets the second click be refused on the same notice.
    host->info.open_url = [&](const QUrl &url) {
        opened << url;
        return accept;
    };
    host->apk_offer = object_of(R"({"version_code":11,"version_name":"2.1.0","url":"https://x/v2/apk/a.apk"})");
    host->_refresh();
    button(*host, QStringLiteral("Скачать новую версию"))->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://x/v2/apk/a.apk"))}));
    // A successful opening leaves the status alone; the refusal below changes it.
    EXPECT_EQ(host->status_text, ROLE_PROMPT);

    accept = false;
    button(*host, QStringLiteral("Скачать новую версию"))->click();
    EXPECT_EQ(host->status_text, QStringLiteral("Не удалось открыть загрузку обновления."));
    // The notice stays and is not rebuilt.
    EXPECT_TRUE(host->apk_offer.has_value());
    EXPECT_NE(button(*host, QStringLiteral("Скачать новую версию")), nullptr);
}

TEST_F(InfoScreensTest, ChildClientNoticesWithoutServiceShowPlainVersionLine)
{
    // The first false takes away the about pages, the second the update service.
    auto host = make_host(false, false);
    host->notes_screen = object_of(NOTES_ENTRY);
    host->_refresh();
    EXPECT_TRUE(has_text(*host, QString())); // the version line is empty
    // With no service there is nothing to record the notes as seen in, yet the confirmation must
    // still drop the notice and lead on.
    button(*host, QStringLiteral("Понятно"))->click();
    EXPECT_TRUE(has_text(*host, ROLE_PROMPT));
}

TEST_F(InfoScreensTest, AboutPageAndReviewOfNotesDoesNotMarkSeen)
{
    auto host = make_host();
    // Fixes the clock so the line about the last check does not depend on the day the test runs.
    host->info.now_unix = [] { return qint64(1772496000) + 3600; };
    host->info._open_about();
    EXPECT_TRUE(has_text(*host, QStringLiteral("О приложении")));
    EXPECT_TRUE(has_text(*host, QStringLiteral("Версия 2.0.0 · ещё не проверялось")));
    EXPECT_NE(host->content->findChild<QWidget *>(QStringLiteral("about_logo")), nullptr);
    // The installed notes of this version are there; no pack, so no reset.
    ASSERT_NE(button(*host, QStringLiteral("Что нового")), nullptr);
    EXPECT_EQ(button(*host, QStringLiteral("Вернуться к базовой версии")), nullptr);

    // Opens the same notes as a page of the about screen and not as a notice. The way back
    // therefore has two steps: from the notes to the about page, and from there to the role
    // selection.
    button(*host, QStringLiteral("Что нового"))->click();
    end_of_frame();
    EXPECT_EQ(host->about_page, QStringLiteral("notes"));
    EXPECT_TRUE(has_text(*host, QStringLiteral("Что нового")));
    button(*host, QStringLiteral("Вернуться"))->click();
    end_of_frame();
    EXPECT_EQ(host->about_page, QString());
    EXPECT_TRUE(has_text(*host, QStringLiteral("О приложении")));
    // Going back from the notes is no confirmation, so unlike in the notice nothing is recorded.
    EXPECT_EQ(guard->state().seen_notes_version_code, 0);

    button(*host, QStringLiteral("Вернуться"))->click();
    end_of_frame();
    EXPECT_FALSE(host->show_about);
    EXPECT_TRUE(has_text(*host, ROLE_PROMPT));
}

TEST_F(InfoScreensTest, AboutPageWithoutServiceHasNoNotesOrResetAndEmptyVersion)
{
    auto host = make_host(true, false);
    host->show_about = true;
    host->about_page = QStringLiteral("notes"); // no service: the about page instead
    host->_refresh();
    // The page is not merely drawn differently: the client's own about_page is put back to empty,
    // which stands for the about page itself.
    EXPECT_EQ(host->about_page, QString());
    EXPECT_TRUE(has_text(*host, QStringLiteral("О приложении")));
    EXPECT_EQ(button(*host, QStringLiteral("Что нового")), nullptr);
    EXPECT_EQ(button(*host, QStringLiteral("Вернуться к базовой версии")), nullptr);
    EXPECT_NE(button(*host, QStringLiteral("Лицензии")), nullptr);

    // A name that stands for no page is handled the same way.
    host->about_page = QStringLiteral("nonsense");
    host->_refresh();
    EXPECT_EQ(host->about_page, QString());
}

TEST_F(InfoScreensTest, LicencesGridInTwoColumnsInCodePointOrder)
{
    auto host = make_host();
    host->show_about = true;
    host->about_page = QStringLiteral("licenses");
    host->_refresh();
    // Taken from the engine's real table, so the test follows whatever licences it holds and names
    // none itself.
    const QStringList names = info::sorted_license_names(platform::EngineInfo::licenses());
    ASSERT_FALSE(names.isEmpty());
    auto *grid_box = host->content->findChild<QWidget *>(QStringLiteral("license_grid"));
    ASSERT_NE(grid_box, nullptr);
    auto *grid = qobject_cast<QGridLayout *>(grid_box->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columnCount(), names.size() > 1 ? 2 : 1);
    for (int i = 0; i < names.size(); ++i) {
        // The grid fills row by row: the name at index 3 sits in row 1, column 1.
        auto *item = grid->itemAtPosition(i / 2, i % 2);
        ASSERT_NE(item, nullptr) << i;
        ASSERT_NE(qobject_cast<KitButton *>(item->widget()), nullptr) << i;
        // The name is held by a label inside the button, so it is read from there and not from the
        // button's text.
        auto *caption = item->widget()->findChild<KitLabel *>(QStringLiteral("license_name"));
        ASSERT_NE(caption, nullptr) << i;
        EXPECT_EQ(caption->text(), names.at(i));
    }
    const QString components = AppI18n::format(QStringLiteral("Компоненты движка (%d)"),
                                               {int(platform::EngineInfo::components().size())});
    ASSERT_NE(button(*host, components), nullptr);

    // The cast needs no check, as the loop has proved that each cell holds a KitButton and the
    // list is known not to be empty.
    static_cast<KitButton *>(grid->itemAtPosition(0, 0)->widget())->click();
    end_of_frame();
    // A licence's page is named by the prefix "license:" followed by the licence's name.
    EXPECT_EQ(host->about_page, QStringLiteral("license:") + names.first());
    EXPECT_TRUE(has_text(*host, names.first()));
    button(*host, QStringLiteral("Назад к лицензиям"))->click();
    end_of_frame();
    EXPECT_EQ(host->about_page, QStringLiteral("licenses"));
}

TEST_F(InfoScreensTest, ComponentsPageTextAndUnknownLicence)
{
    auto host = make_host();
    host->show_about = true;
    host->about_page = QStringLiteral("components");
    host->_refresh();
    const QString text = info::components_text(platform::EngineInfo::components());
    EXPECT_TRUE(has_text(*host, text));
    ASSERT_FALSE(platform::EngineInfo::components().isEmpty());
    EXPECT_TRUE(text.startsWith(platform::EngineInfo::components().first().name));
    EXPECT_TRUE(text.section(u'\n', -1).startsWith(QStringLiteral("License: ")));

    // A name that is not in the table still opens a page with that name on it, and the way back to
    // the licences is offered twice.
    host->about_page = QStringLiteral("license:No Such Licence");
    host->_refresh();
    end_of_frame();
    EXPECT_TRUE(has_text(*host, QStringLiteral("No Such Licence")));
    EXPECT_EQ(texts(*host).count(QStringLiteral("Назад к лицензиям")), 2);
}

TEST_F(InfoScreensTest, OpeningAPageScrollsToTheTop)
{
    auto host = make_host();
    host->show_about = true;
    host->about_page = QStringLiteral("components");
    host->_refresh();
    // Gives the layout a few frames to settle, since the scroll range is only right once the long
    // text has its height.
    for (int i = 0; i < 4; ++i) {
        platform::FrameClock::instance().step();
        end_of_frame();
    }
    QScrollBar *bar = host->card_scroll->verticalScrollBar();
    // Without a real distance to scroll the bar would stay at 0 and the final check would pass
    // without proving anything.
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    // Goes through the call that opens a page. Setting about_page and rebuilding, as above, would
    // not exercise the jump to the top.
    host->info._open_about_page(QStringLiteral("license:") + info::sorted_license_names(platform::EngineInfo::licenses()).first());
    end_of_frame();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(InfoScreensTest, ResetLeadsBackToTheRoleSelectionWithItsStatus)
{
    auto host = make_host();
    host->show_about = true;
    host->about_page = QStringLiteral("reset");
    host->_refresh();
    EXPECT_TRUE(has_text(*host, QStringLiteral("Загруженные обновления будут удалены, и приложение вернётся к версии "
                                               "2.0.0 из установленного файла. Семья, вход и язык сохранятся.")));
    // Leave a file behind that the reset must remove.
    QFile leftover(guard->root() + QStringLiteral("packs/1-abcdef12.pck"));
    // Opening for writing creates the file but not its directory, so this also shows that "packs"
    // already exists under the root.
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    button(*host, QStringLiteral("Удалить обновления"))->click();
    end_of_frame();
    EXPECT_FALSE(QFile::exists(leftover.fileName()));
    EXPECT_FALSE(host->show_about);
    EXPECT_EQ(host->about_page, QString());
    // The reset closes the about screen and replaces the role prompt with its own message, which
    // the rebuilt role selection then shows.
    EXPECT_EQ(host->status_text, QStringLiteral("Обновления удалены. Закройте и снова откройте приложение."));
    EXPECT_TRUE(has_text(*host, host->status_text));
}

TEST_F(InfoScreensTest, ResetCancelReturnsToTheAboutPage)
{
    auto host = make_host();
    host->show_about = true;
    host->about_page = QStringLiteral("reset");
    host->_refresh();
    button(*host, QStringLiteral("Отмена"))->click();
    end_of_frame();
    // Cancelling goes back one step: the about screen stays open and just its page is cleared,
    // where a reset would close it as well.
    EXPECT_TRUE(host->show_about);
    EXPECT_EQ(host->about_page, QString());
    EXPECT_TRUE(has_text(*host, QStringLiteral("О приложении")));
}

} // namespace
