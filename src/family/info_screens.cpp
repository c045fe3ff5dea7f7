/*
 * Fills the client's card with the update notices and the about pages; the functions in `info`
 * prepare their texts from plain arguments. The client holds the name of the current about page:
 * buttons store a new name and call refresh, and _show_about_pages turns that name into a page.
 * Each page clears the top chips, adds its widgets from top to bottom and ends with fit_card. The
 * update guard may be null, so it is fetched through _guard and checked before use.
 */
#include "family/info_screens.h"

#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/clock.h"
#include "platform/json_util.h"
#include "platform/resource_tree.h"
#include "updates/update_guard.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QBoxLayout>
#include <QGridLayout>
#include <QJsonArray>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <algorithm>

namespace info {

QString version_line(const std::optional<VersionFacts> &facts)
{
    if (!facts)
        return {};
    QString line = AppI18n::format(QStringLiteral("Версия %s"), {facts->version_name});
    if (facts->pack_revision > 0)
        line += QStringLiteral(" · ") + AppI18n::format(QStringLiteral("пакет %d"), {facts->pack_revision});
    return line;
}

// Notes of a pack may belong to another revision than the running one, and the line must then name
// the revision the notes describe. With pack 5 running and notes for pack 6 it ends in "пакет 6",
// while the version name still comes from the running app. Other kinds, and a matching revision,
// use the ordinary version line.
QString whats_new_version_line(const std::optional<VersionFacts> &facts, const QJsonObject &entry)
{
    const qint64 revision = platform::json::integer(entry, QStringLiteral("revision"), 0);
    if (facts && entry.value(QStringLiteral("kind")).toString() == QLatin1String("pack")
        && revision != facts->pack_revision) {
        return AppI18n::format(QStringLiteral("Версия %s"), {facts->version_name}) + QStringLiteral(" · ")
            + AppI18n::format(QStringLiteral("пакет %d"), {revision});
    }
    return version_line(facts);
}

// Russian stands in only when the language has no key at all. A key that is present but holds
// something other than an object gives an empty object, and _show_whats_new then shows neither the
// kid line nor the sections.
QJsonObject notes_for_language(const QJsonValue &notes, const QString &language)
{
    if (!notes.isObject())
        return {};
    const QJsonObject by_language = notes.toObject();
    QJsonValue entry;
    if (by_language.contains(language))
        entry = by_language.value(language);
    else if (by_language.contains(QStringLiteral("ru")))
        entry = by_language.value(QStringLiteral("ru"));
    return entry.isObject() ? entry.toObject() : QJsonObject{};
}

// Joins the version, the time of the last check and, when the last successful one is too long ago,
// a remark about that. Both the current time and the offset are arguments, so the result depends
// on no clock or zone read here.
QString about_version_line(const QString &version_line, qint64 last_check, qint64 now, int utc_offset_seconds,
                           qint64 last_fresh)
{
    QStringList parts{version_line};
    // Without a check the line ends here, so last_fresh is not looked at.
    if (last_check <= 0) {
        parts << AppI18n::t(QStringLiteral("ещё не проверялось"));
        return parts.join(QStringLiteral(" · "));
    }
    // The same offset for both moments: a daylight-saving change since the
    // check is not taken into account.
    const QDateTime check = QDateTime::fromSecsSinceEpoch(last_check + utc_offset_seconds, QTimeZone::utc());
    // Adding the offset and then reading the result as UTC gives local wall time. With offset
    // 10800, a check at 80000 becomes 90800, which is 01:13 on 2 January 1970; a `now` of 90000
    // becomes 100800, 04:00 on the same day, so the check counts as today's. Unshifted, the two
    // would fall on different dates.
    const QDateTime today = QDateTime::fromSecsSinceEpoch(now + utc_offset_seconds, QTimeZone::utc());
    const QString clock = QString::asprintf("%02d:%02d", check.time().hour(), check.time().minute());
    // Calendar days are compared, not a span of 24 hours: a check at 23:50 viewed at 00:10 is
    // already shown with its date.
    if (check.date() == today.date()) {
        parts << AppI18n::format(QStringLiteral("проверено сегодня в %s"), {clock});
    } else {
        const QString day = QString::asprintf("%02d.%02d", check.date().day(), check.date().month());
        parts << AppI18n::format(QStringLiteral("проверено %s в %s"), {day, clock});
    }
    // A negative last_fresh switches this remark off. An age of exactly DEFAULT_EXPIRY_DAYS days
    // already counts as too old, and 0 means that no successful check is known, which gets its own
    // wording instead of a date in 1970.
    if (last_fresh >= 0 && now - last_fresh >= update_limits::DEFAULT_EXPIRY_DAYS * 86400) {
        if (last_fresh == 0) {
            parts << AppI18n::t(QStringLiteral("обновления ещё не получены"));
        } else {
            const QDateTime fresh = QDateTime::fromSecsSinceEpoch(last_fresh + utc_offset_seconds, QTimeZone::utc());
            parts << AppI18n::format(QStringLiteral("последняя успешная проверка %s"),
                                     {QString::asprintf("%02d.%02d.%04d", fresh.date().day(), fresh.date().month(),
                                                        fresh.date().year())});
        }
    }
    return parts.join(QStringLiteral(" · "));
}

namespace {

// Control characters count as blank too, so a line holding nothing else becomes empty in strip and
// is skipped by reflow.
bool is_blank(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// Trims the two ends only and leaves spacing inside the line as it is. On a wholly blank line
// `begin` reaches `end`, the second loop does not run, and the result is empty.
QString strip(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && is_blank(line.at(begin)))
        ++begin;
    while (end > begin && is_blank(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// A line made only of "=", "-" and "*" (no spaces between them).
bool is_rule(const QString &line)
{
    // This is also true for an empty line, which reflow has already skipped by then. A lone "-" or
    // "*" counts as a rule as well, so it is dropped before starts_item could take it for a
    // bullet.
    return std::all_of(line.cbegin(), line.cend(),
                       [](QChar c) { return c == u'=' || c == u'-' || c == u'*'; });
}

} // namespace

bool starts_item(const QString &line)
{
    static const QStringList prefixes{QStringLiteral("Copyright"), QStringLiteral("("), QStringLiteral("-"),
                                      QStringLiteral("*"), QStringLiteral("•")};
    for (const QString &prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    // Digits, then groups of "." and digits, an optional ".", then white
    // space: 1. / 2 / 1.2 / 3.1. start items, 2) does not.
    qsizetype i = 0;
    // Moves the shared index past a run of ASCII digits and tells whether there was one.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < line.size() && line.at(i) >= u'0' && line.at(i) <= u'9')
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    // A dot is consumed here only when a digit follows, which leaves a closing dot to the next
    // step. For "3.1. Grant" the index goes from 1 to 3 in this loop, to 4 past the last dot, and
    // the space there makes it an item. A line that is only "2.0" ends without white space and is
    // not one.
    while (i + 1 < line.size() && line.at(i) == u'.' && line.at(i + 1) >= u'0' && line.at(i + 1) <= u'9') {
        ++i;
        digits();
    }
    if (i < line.size() && line.at(i) == u'.')
        ++i;
    return i < line.size() && line.at(i).isSpace();
}

QString reflow(const QString &text)
{
    QString unified = text;
    // This has to come before the split, because "\r\n\r\n" contains no "\n\n" and the whole text
    // would become one block.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList paragraphs;
    for (const QString &block : unified.split(QStringLiteral("\n\n"))) {
        QStringList items;
        for (const QString &raw : block.split(u'\n')) {
            const QString line = strip(raw);
            if (line.isEmpty() || is_rule(line))
                continue;
            // The first line of a block opens an item whatever it looks like, so items.last()
            // below has something to extend.
            if (items.isEmpty() || starts_item(line))
                items << line;
            else
                items.last() += u' ' + line;
        }
        // A block of blank lines and rules alone leaves no items; skipping it keeps longer runs of
        // empty lines from adding empty paragraphs.
        if (!items.isEmpty())
            paragraphs << items.join(u'\n');
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QStringList sorted_license_names(const QMap<QString, QString> &licenses)
{
    // The order follows character codes and not the language of the app, so capitals come before
    // small letters: "Zlib" stands before "bzip2".
    QStringList names = licenses.keys();
    // Code points, not UTF-16 units: they differ only beyond the BMP.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return names;
}

QString components_text(const QList<platform::EngineInfo::Component> &components)
{
    QStringList lines;
    for (const auto &component : components) {
        lines << component.name;
        for (const auto &part : component.parts) {
            for (const QString &holder : part.copyright)
                lines << QStringLiteral("© ") + holder;
            lines << QStringLiteral("License: ") + part.license;
        }
        lines << QString();
    }
    return lines.join(u'\n').trimmed();
}

// Gives the guard's typed entry the JSON form that _show_whats_new reads, so notes reopened from
// the about page and waiting notes share one screen. The number goes in under the key of its kind,
// and whats_new_version_line later reads `kind` and `revision` back.
QJsonObject notes_entry_object(const NotesEntry &entry)
{
    QJsonObject object{{QStringLiteral("kind"), entry.kind_name()}, {QStringLiteral("notes"), entry.notes}};
    if (entry.kind == NotesEntry::Kind::apk)
        object.insert(QStringLiteral("version_code"), entry.version_code);
    else
        object.insert(QStringLiteral("revision"), entry.revision);
    return object;
}

} // namespace info

namespace {

// The developer's logo, scaled to fit a fixed-height area across the card
// and centred; the image's own size never sizes the area.
class LogoArea : public QWidget {
public:
    explicit LogoArea(const QString &file)
    {
        setObjectName(QStringLiteral("about_logo"));
        setFixedHeight(InfoScreens::LOGO_HEIGHT);
        // Presses pass through to the widget underneath, so the picture does not catch them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A file that is missing or cannot be decoded leaves the image null; paintEvent then draws
        // nothing, while the area keeps its fixed height.
        if (const auto bytes = platform::ResourceTree::read(QStringLiteral("assets/") + file))
            _image.loadFromData(*bytes);
    }
    const QImage &image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is scaled up as well as down until one side fits. A 400x200 image in a 300x80
        // area becomes 160x80 and is drawn from x = 70, y = 0.
        const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          _image);
    }

private:
    QImage _image;
};

// A wrapping label whose text is shown exactly as given (no lookup).
KitLabel *plain_label(const QString &text, FontRole role, const QColor &color)
{
    KitLabel *label = UIKit::label(QString(), role, color, false, true);
    label->setText(text);
    return label;
}

// A header of these pages: the kit's header (bold, INK), except that a
// title wider than the card wraps at word boundaries instead of being cut
// at the card's edge. Several titles ("Нужна новая версия приложения",
// "Вернуться к базовой версии", their translations, long licence names) do
// not fit one line of a phone-width card at their sizes.
KitLabel *heading(const QString &text, FontRole role)
{
    return UIKit::label(text, role, UIKit::INK, true, true);
}

// The same for a title shown exactly as given (no lookup).
KitLabel *plain_heading(const QString &text, FontRole role)
{
    KitLabel *label = heading(QString(), role);
    label->setText(text);
    return label;
}

// A licence button: the name, untranslated, as centred lines laid over a
// button without a caption of its own, so that a name wider than its
// half-width column ("GPL-2+ with AutoConf exception") wraps and the button
// grows taller instead of cutting the name at both ends.
// Smaller than the kit's captions: most names then fit one line of a column.
constexpr FontRole LICENSE_NAME_ROLE = FontRole::fine;

KitButton *license_button(const QString &name, std::function<void()> open)
{
    KitButton *button = UIKit::button(QString(), ButtonKind::neutral, std::move(open), 60);
    button->setObjectName(QStringLiteral("license_button"));
    // With the Ignored policy a long name cannot widen its grid column, so the equal column
    // stretches in _show_licenses alone set the button's width.
    button->setSizePolicy(QSizePolicy::Ignored, button->sizePolicy().verticalPolicy());
    KitLabel *caption = plain_label(name, LICENSE_NAME_ROLE, button->looks().ink);
    caption->setObjectName(QStringLiteral("license_name"));
    caption->setAlignment(Qt::AlignCenter);
    // The caption covers most of the button, so it has to let presses through or the button would
    // not react to them.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *box = new QVBoxLayout(button);
    // The caption is centred, so it may come closer to the rounded ends than
    // the kit's padding keeps a left-aligned text.
    const QMargins pad = button->looks().normal ? button->looks().normal->padding : QMargins();
    // The side padding is capped at 10 and smaller values stay: 24 becomes 10, 6 stays 6. Top and
    // bottom keep the kit's padding, and a button without a normal style gets no margins.
    box->setContentsMargins(std::min(pad.left(), 10), pad.top(), std::min(pad.right(), 10), pad.bottom());
    box->addWidget(caption);
    return button;
}

// Names of the about pages as the client stores them; the empty name stands for the about page
// itself. A single licence is the prefix plus its name, so "license:MIT" opens MIT. The colon
// keeps "licenses" from matching the prefix.
const QString NOTES = QStringLiteral("notes");
const QString LICENSES = QStringLiteral("licenses");
const QString COMPONENTS = QStringLiteral("components");
const QString RESET = QStringLiteral("reset");
const QString LICENSE_PREFIX = QStringLiteral("license:");

} // namespace

// The braces fill the members by position, so this order has to follow their declaration.
// QStringLiteral needs a literal, so the build must define each macro as a quoted string.
InfoScreens::Developer InfoScreens::Developer::from_build()
{
    return {QStringLiteral(ZELMORA_DEVELOPER_NAME),         QStringLiteral(ZELMORA_DEVELOPER_LEGAL_NAME),
            QStringLiteral(ZELMORA_DEVELOPER_CITY_COUNTRY), QStringLiteral(ZELMORA_DEVELOPER_REGISTRATION),
            QStringLiteral(ZELMORA_DEVELOPER_EMAIL),        QStringLiteral(ZELMORA_DEVELOPER_YEAR),
            QStringLiteral(ZELMORA_DEVELOPER_LOGO)};
}

// The browser, the clock and the zone are reached through replaceable callables. The offset is
// asked for on every call, so a change of zone while the app runs is picked up the next time the
// version line is built.
InfoScreens::InfoScreens(Client &client)
    : open_url([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      now_unix(&platform::Clock::unix_seconds),
      utc_offset_seconds([] { return QDateTime::currentDateTime().offsetFromUtc(); }),
      _client(client)
{
}

// Asked from the client at each use and not kept; button handlers call it again when pressed
// instead of capturing an earlier pointer. The result may be null.
UpdateGuard *InfoScreens::_guard() const
{
    return _client.update_guard();
}

// Without a guard there are no facts, which turns the version lines into empty strings.
std::optional<info::VersionFacts> InfoScreens::_facts() const
{
    UpdateGuard *guard = _guard();
    if (!guard)
        return std::nullopt;
    return info::VersionFacts{guard->version_name(), guard->pack_revision()};
}

void InfoScreens::_add(QWidget *widget) const
{
    _client.add_to_card(widget);
}

// --- update notices -----------------------------------------------------------

bool InfoScreens::_show_update_screens()
{
    // One notice is shown at a time and waiting notes go first, so an offer of a new app version
    // has its turn once the notes are dropped. True tells the caller that the card is already
    // filled.
    if (const auto notes = _client.waiting_notes()) {
        _client.layout_about();
        _show_whats_new(*notes, true);
        return true;
    }
    if (const auto apk = _client.waiting_apk_offer()) {
        _client.layout_about();
        _show_apk_required(*apk);
        return true;
    }
    return false;
}

QString InfoScreens::_version_line() const
{
    return info::version_line(_facts());
}

QJsonObject InfoScreens::_notes_for_language(const QJsonValue &notes) const
{
    return info::notes_for_language(notes, AppI18n::language());
}

// Serves both the waiting notes and the page reopened from the about screen. `first_time` selects
// the button's caption and whether pressing it marks the notes as seen.
void InfoScreens::_show_whats_new(const QJsonObject &entry, bool first_time)
{
    _client.clear_top_chips();
    _add(heading(QStringLiteral("Что нового"), FontRole::headline));
    _add(UIKit::label(info::whats_new_version_line(_facts(), entry), FontRole::small, UIKit::INK_MUTED));

    const QJsonObject language_entry = _notes_for_language(entry.value(QStringLiteral("notes")));
    const QJsonValue kid_value = language_entry.value(QStringLiteral("kid"));
    // A missing or null kid line has to become an empty string before the check below, so that no
    // empty green panel is added.
    const QString kid = kid_value.isUndefined() || kid_value.isNull() ? QString() : platform::json::text_of(kid_value);
    if (!kid.isEmpty()) {
        auto *panel = new RoundedPanel(UIKit::panel_style(UIKit::lightened(UIKit::GREEN, 0.28), 24, false, 26));
        panel->setObjectName(QStringLiteral("kid_line"));
        panel->content()->addWidget(UIKit::label(kid, FontRole::title, UIKit::INK_ON_GREEN, true, true));
        _add(panel);
    }
    const QList<QPair<QString, QString>> sections{{QStringLiteral("added"), QStringLiteral("Добавлено")},
                                                  {QStringLiteral("fixed"), QStringLiteral("Исправлено")}};
    for (const auto &[key, title] : sections) {
        const QJsonValue items = language_entry.value(key);
        // The check precedes the heading, so a section without items leaves no title standing
        // alone.
        if (!items.isArray() || items.toArray().isEmpty())
            continue;
        _add(heading(title, FontRole::item));
        for (const QJsonValue &item : items.toArray())
            _add(UIKit::label(QStringLiteral("• ") + platform::json::text_of(item), FontRole::compact, UIKit::INK_SOFT, false, true));
    }

    const QString caption = first_time ? QStringLiteral("Понятно") : QStringLiteral("Вернуться");
    _add(UIKit::button(caption, ButtonKind::primary,
                       [this, first_time] {
                           // The notes are marked as seen and dropped before _close_notes
                           // refreshes. Notes still waiting at that point would be picked first by
                           // _show_update_screens again. When the page was opened from the about
                           // screen, nothing is marked.
                           if (first_time) {
                               if (UpdateGuard *guard = _guard())
                                   guard->mark_notes_seen();
                           }
                           _client.drop_notes();
                           _close_notes();
                       },
                       76));
    _client.fit_card();
}

// The page name is cleared before the refresh; with "notes" still stored, _show_about_pages would
// build the same page again.
void InfoScreens::_close_notes()
{
    _client.set_about_page(QString());
    _client.refresh();
}

void InfoScreens::_show_apk_required(const QJsonObject &apk)
{
    _client.clear_top_chips();
    _add(heading(QStringLiteral("Нужна новая версия приложения"), FontRole::title));
    const QString version = apk.value(QStringLiteral("version_name")).isUndefined()
                                ? QString()
                                : platform::json::text_of(apk.value(QStringLiteral("version_name")));
    _add(UIKit::body(AppI18n::format(QStringLiteral("Вышла версия %s. Её нельзя получить автоматически — нужно "
                                                    "скачать и установить приложение."),
                                     {version}),
                     FontRole::body));
    _add(UIKit::body(QStringLiteral("Android может попросить разрешить установку из браузера — это нужно "
                                    "сделать один раз."),
                     FontRole::small));
    // The handler takes its own copy of the address, because it runs long after this call, when
    // the `apk` reference may no longer be valid.
    const QString url = platform::json::str(apk, QStringLiteral("url"));
    _add(UIKit::button(QStringLiteral("Скачать новую версию"), ButtonKind::primary,
                       [this, url] {
                           // The notice stays either way; a refusal shows on the
                           // next screen that carries the status line.
                           const bool opened = !url.isEmpty() && open_url && open_url(QUrl(url));
                           // An empty address and an unset open_url both end up here, the same as
                           // a browser that refused to open.
                           if (!opened)
                               _client.set_status_text(QStringLiteral("Не удалось открыть загрузку обновления."));
                       },
                       84));
    _add(UIKit::button(QStringLiteral("Позже"), ButtonKind::cool,
                       [this] {
                           // The offer is dropped before the refresh, otherwise
                           // _show_update_screens would find it and show the notice again.
                           _client.drop_apk_offer();
                           _client.refresh();
                       },
                       72));
    _client.fit_card();
}

// --- about pages ----------------------------------------------------------------

void InfoScreens::_open_about()
{
    _client.set_about_shown(true);
    _client.refresh();
}

// Picks the page by its stored name; each branch that builds one returns at once. The notes page
// also needs a guard that has notes, and if either is missing control falls through to the end, as
// it does for an empty or unknown name.
void InfoScreens::_show_about_pages()
{
    const QString page = _client.about_page();
    if (page == NOTES) {
        if (UpdateGuard *guard = _guard()) {
            if (const auto entry = guard->latest_notes()) {
                _show_whats_new(info::notes_entry_object(*entry), false);
                return;
            }
        }
    } else if (page == LICENSES) {
        _show_licenses();
        return;
    } else if (page == COMPONENTS) {
        _show_license_components();
        return;
    } else if (page == RESET) {
        _show_reset_confirm();
        return;
    } else if (page.startsWith(LICENSE_PREFIX)) {
        _show_license_text(page.mid(LICENSE_PREFIX.size()));
        return;
    }
    // Clearing the name keeps the stored state in step with what is shown. No refresh is needed,
    // since the about page is built right here.
    _client.set_about_page(QString());
    _show_about();
}

// The main about page, from which the others are opened. The buttons for the notes and for the
// return to the base version appear only when the guard has notes or a pack to act on; the
// licences are offered even without a guard.
void InfoScreens::_show_about()
{
    UpdateGuard *guard = _guard();
    _client.clear_top_chips();
    _add(heading(QStringLiteral("О приложении"), FontRole::title));
    _add(new LogoArea(developer.logo));
    _add(UIKit::body(AppI18n::format(QStringLiteral("Разработчик и правообладатель: %s"), {developer.name}), FontRole::lead));
    _add(UIKit::body(AppI18n::format(QStringLiteral("Официальное наименование: %s"), {developer.legal_name}), FontRole::compact));
    _add(UIKit::body(AppI18n::format(QStringLiteral("%s · Регистрационный номер: %s"),
                                     {developer.city_country, developer.registration}),
                     FontRole::compact));
    _add(UIKit::body(AppI18n::format(QStringLiteral("Контакт: %s"), {developer.email}), FontRole::compact));
    _add(UIKit::body(_about_version_line(), FontRole::body));
    if (guard && guard->latest_notes())
        _add(UIKit::button(QStringLiteral("Что нового"), ButtonKind::cool, [this] { _open_about_page(NOTES); }, 64));
    _add(UIKit::button(QStringLiteral("Лицензии"), ButtonKind::cool, [this] { _open_about_page(LICENSES); }, 64));
    if (guard && guard->has_pack()) {
        _add(UIKit::button(QStringLiteral("Вернуться к базовой версии"), ButtonKind::neutral,
                           [this] { _open_about_page(RESET); }, 64));
    }
    _add(UIKit::body(AppI18n::format(QStringLiteral("© %s %s. Права на собственные материалы приложения принадлежат "
                                                    "правообладателю; компоненты других сторон используются по их "
                                                    "собственным лицензиям."),
                                     {developer.year, developer.legal_name}),
                     FontRole::fine));
    _add(UIKit::button(QStringLiteral("Вернуться"), ButtonKind::cool,
                       [this] {
                           // This leaves the about pages altogether, unlike the back buttons of
                           // the inner pages, which only store another page name.
                           _client.set_about_shown(false);
                           _client.refresh();
                       },
                       64));
    _client.fit_card();
}

// Without a guard there are no check times to show, so the line stays empty and neither the clock
// nor the zone is asked.
QString InfoScreens::_about_version_line() const
{
    UpdateGuard *guard = _guard();
    if (!guard)
        return {};
    return info::about_version_line(_version_line(), guard->last_check_unix(), now_unix(), utc_offset_seconds(),
                                    guard->last_fresh_check_unix());
}

// The single way from one about page to another: store the name, rebuild, then scroll to the top.
// Without the last step a long page left halfway down could hand its scroll position to the next
// one.
void InfoScreens::_open_about_page(const QString &page)
{
    _client.set_about_page(page);
    _client.refresh();
    // At the end of the frame, once the new page stands in the card.
    QScrollArea *scroll = _client.card_scroll_area();
    if (!scroll)
        return;
    // The queued call runs only after control is back in the event loop. The scroll area is also
    // its context object, so Qt discards the call if the area is destroyed first.
    QMetaObject::invokeMethod(
        scroll, [area = QPointer<QScrollArea>(scroll)] {
            if (area)
                area->verticalScrollBar()->setValue(0);
        },
        Qt::QueuedConnection);
}

// Shows the engine's own licence in full, then a button to the component list and a grid with one
// button for each licence text. The engine name and the licence names are shown without
// translation.
void InfoScreens::_show_licenses()
{
    const QString engine = platform::EngineInfo::name();
    _client.clear_top_chips();
    _add(heading(QStringLiteral("Лицензии"), FontRole::title));
    _add(UIKit::body(AppI18n::format(QStringLiteral("Приложение создано на движке %s и использует компоненты с "
                                                    "открытым исходным кодом. Ниже — их лицензии."),
                                     {engine}),
                     FontRole::small));
    _add(plain_heading(engine, FontRole::item));
    _add(plain_label(info::reflow(platform::EngineInfo::license_text()), FontRole::small, UIKit::INK_SOFT));
    _add(UIKit::button(AppI18n::format(QStringLiteral("Компоненты движка (%d)"),
                                       {int(platform::EngineInfo::components().size())}),
                       ButtonKind::cool, [this] { _open_about_page(COMPONENTS); }, 64));
    _add(heading(QStringLiteral("Тексты лицензий"), FontRole::item));

    auto *grid_box = new QWidget;
    grid_box->setObjectName(QStringLiteral("license_grid"));
    auto *grid = new QGridLayout(grid_box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Equal stretches share the width evenly between the two columns, whatever the length of the
    // names in them.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QStringList names = info::sorted_license_names(platform::EngineInfo::licenses());
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names.at(i);
        // The sorted names run row by row: index 5 lands in row 2, column 1, counted from 0. The
        // name is captured by value, as the list is gone by the time a button is pressed.
        grid->addWidget(license_button(name, [this, name] { _open_about_page(LICENSE_PREFIX + name); }), i / 2,
                        i % 2);
    }
    _add(grid_box);
    _add(UIKit::button(QStringLiteral("Вернуться"), ButtonKind::cool, [this] { _open_about_page(QString()); }, 64));
    _client.fit_card();
}

// Builds a new button on each call, because one widget can stand in only one place. The component
// and licence pages add one above and one below their long text, so the way back is near at both
// ends.
QWidget *InfoScreens::_back_to_licenses()
{
    return UIKit::button(QStringLiteral("Назад к лицензиям"), ButtonKind::cool,
                         [this] { _open_about_page(LICENSES); }, 60);
}

void InfoScreens::_show_license_components()
{
    _client.clear_top_chips();
    _add(_back_to_licenses());
    _add(heading(QStringLiteral("Компоненты движка"), FontRole::subtitle));
    _add(plain_label(info::components_text(platform::EngineInfo::components()), FontRole::fine, UIKit::INK_SOFT));
    _add(_back_to_licenses());
    _client.fit_card();
}

// A name that is not in the map gives an empty text, so the page still opens with its heading and
// both back buttons.
void InfoScreens::_show_license_text(const QString &license_name)
{
    _client.clear_top_chips();
    _add(_back_to_licenses());
    _add(plain_heading(license_name, FontRole::subtitle));
    _add(plain_label(info::reflow(platform::EngineInfo::licenses().value(license_name)), FontRole::small, UIKit::INK_SOFT));
    _add(_back_to_licenses());
    _client.fit_card();
}

// Opening this page changes nothing; the updates are removed only by the amber button.
void InfoScreens::_show_reset_confirm()
{
    UpdateGuard *guard = _guard();
    _client.clear_top_chips();
    _add(heading(QStringLiteral("Вернуться к базовой версии"), FontRole::title));
    _add(UIKit::body(AppI18n::format(QStringLiteral("Загруженные обновления будут удалены, и приложение вернётся к "
                                                    "версии %s из установленного файла. Семья, вход и язык "
                                                    "сохранятся."),
                                     {guard ? guard->version_name() : QString()}),
                     FontRole::compact));
    _add(UIKit::body(QStringLiteral("Изменения вступят в силу, когда вы закроете и снова откроете приложение."), FontRole::small));
    _add(UIKit::button(QStringLiteral("Удалить обновления"), ButtonKind::amber,
                       [this] {
                           if (UpdateGuard *service = _guard())
                               service->reset_to_base();
                           // The status text and the page state are set before the refresh, so the
                           // rebuilt screen already reflects them. Clearing the page name as well
                           // means the next visit starts at the main about page and not at this
                           // question.
                           _client.set_status_text(
                               QStringLiteral("Обновления удалены. Закройте и снова откройте приложение."));
                           _client.set_about_page(QString());
                           _client.set_about_shown(false);
                           _client.refresh();
                       },
                       72));
    // Cancelling returns to the main about page and leaves the downloaded updates in place.
    _add(UIKit::button(QStringLiteral("Отмена"), ButtonKind::cool, [this] { _open_about_page(QString()); }, 64));
    _client.fit_card();
}
