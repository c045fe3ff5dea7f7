#pragma once

// The information screens of the family clients: the what's-new and
// new-installer notices that stand in front of every other screen, and the
// about, licences, components, licence-text and reset pages of the full
// client. The clients own the state these screens read and change (the
// waiting notices, the status line, the about page on show) and their card;
// the screens reach both only through InfoScreens::Client.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/engine_info.h"

class QScrollArea;
class QWidget;
class UpdateGuard;
struct NotesEntry;

namespace info {

// What the version lines need of the update service.
struct VersionFacts {
    QString version_name;
    int pack_revision = 0;
};

// "Версия %s" with " · пакет %d" when a pack is mounted; empty without the
// update service.
QString version_line(const std::optional<VersionFacts> &facts);
// The what's-new screen's line: a "pack" entry whose revision differs from
// the mounted one names the entry's revision instead.
QString whats_new_version_line(const std::optional<VersionFacts> &facts, const QJsonObject &entry);
// The entry of `language`, else of "ru" when `language` is absent, else
// nothing; a value that is not an object gives the empty object.
QJsonObject notes_for_language(const QJsonValue &notes, const QString &language);
// The version line, then the time of the last check in local time:
// "проверено сегодня в HH:MM" on the same calendar day as `now`, else
// "проверено DD.MM в HH:MM"; "ещё не проверялось" when `last_check` <= 0.
// Both moments are shifted by the same `utc_offset_seconds`.
// With `last_fresh` (the last check that brought a fresh manifest; -1 not
// known) a device that has seen none for the manifest expiry period says
// when it last succeeded.
QString about_version_line(const QString &version_line, qint64 last_check, qint64 now, int utc_offset_seconds,
                           qint64 last_fresh = -1);
// Joins the hard-wrapped lines of a licence text into paragraphs and list
// items, dropping rule lines, so a label can wrap them to its width.
QString reflow(const QString &text);
// True when `line` begins a new item in reflow ("Copyright", "(", "-", "*",
// "•", or a number such as 1. 2 1.2 3.1. followed by white space).
bool starts_item(const QString &line);
// Licence names in ascending order of their code points.
QStringList sorted_license_names(const QMap<QString, QString> &licenses);
// The components page's text: per component its name, per part "© holder"
// lines and a "License: " line, an empty line after each component; trimmed.
QString components_text(const QList<platform::EngineInfo::Component> &components);
// A notes entry of the update service as the dictionary the client holds.
QJsonObject notes_entry_object(const NotesEntry &entry);

} // namespace info

class InfoScreens {
public:
    // What the information screens need of the client that shows them.
    // The client keeps the state; the screens read it here and ask for
    // each change by name. Only refresh() rebuilds.
    class Client {
    public:
        virtual ~Client() = default;

        // The update service, or null when the run has none.
        virtual UpdateGuard *update_guard() const = 0;
        virtual std::optional<QJsonObject> waiting_notes() const = 0;
        virtual std::optional<QJsonObject> waiting_apk_offer() const = 0;
        virtual void drop_notes() = 0;
        virtual void drop_apk_offer() = 0;
        // Sets the client's status line (a Russian source text).
        virtual void set_status_text(const QString &text) = 0;

        // The about pages: whether they are on show, and which page ("" the
        // about page itself). The child-only client has none: it answers ""
        // and ignores the changes.
        virtual QString about_page() const { return {}; }
        virtual void set_about_page(const QString &) {}
        virtual void set_about_shown(bool) {}

        // The card: a widget appended to its content, the "about" layout,
        // the top bar emptied, the card fitted once a screen is complete,
        // the rebuild, and the card's scroll area (may be null).
        virtual void add_to_card(QWidget *widget) = 0;
        virtual void layout_about() = 0;
        virtual void clear_top_chips() = 0;
        virtual void fit_card() = 0;
        virtual void refresh() = 0;
        virtual QScrollArea *card_scroll_area() const = 0;
    };

    // The about page's developer details (build configuration).
    struct Developer {
        QString name;
        QString legal_name;
        QString city_country;
        QString registration;
        QString email;
        QString year;
        QString logo; // file name under "assets/"
        static Developer from_build();
    };

    // `client` outlives the screens.
    explicit InfoScreens(Client &client);

    // Opens a URL outside the app (QDesktopServices by default).
    std::function<bool(const QUrl &)> open_url;
    // Unix seconds now and the current offset from UTC in seconds.
    std::function<qint64()> now_unix;
    std::function<int()> utc_offset_seconds;
    Developer developer = Developer::from_build();

    // --- update notices (both clients) ---------------------------------
    // Shows the pending notes, else the pending installer offer; answers
    // whether a notice was shown.
    bool _show_update_screens();
    QString _version_line() const;
    QJsonObject _notes_for_language(const QJsonValue &notes) const;
    void _show_whats_new(const QJsonObject &entry, bool first_time);
    // Rebuilds; the full client first returns to the about page.
    void _close_notes();
    void _show_apk_required(const QJsonObject &apk);

    // --- about pages (full client) --------------------------------------
    void _open_about();
    // The page that about_page names (unknown names: the about page).
    void _show_about_pages();
    void _show_about();
    QString _about_version_line() const;
    // Sets the page, rebuilds, and scrolls the card to its top at the end
    // of the frame.
    void _open_about_page(const QString &page);
    void _show_licenses();
    void _show_license_components();
    void _show_license_text(const QString &license_name);
    void _show_reset_confirm();

    static constexpr int LOGO_HEIGHT = 190;

private:
    UpdateGuard *_guard() const;
    std::optional<info::VersionFacts> _facts() const;
    void _add(QWidget *widget) const;
    QWidget *_back_to_licenses();

    Client &_client;
};
