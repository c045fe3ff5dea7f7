#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The client's one language: the current language code of the process, its
// persistence in "language.json" of the per-user data directory, and the
// translation of the fixed Russian source texts through the dictionaries
// "locales/<code>.json" of the resource tree (a mounted pack may bring its
// own). Russian is shown as written; no dictionary is read for it.
//
// Static members only, main thread only. Nothing here reports failures: a
// missing or bad file simply leaves the current state in place.
class AppI18n {
public:
    AppI18n() = delete;

    // The cycling order of the language button.
    static const QStringList LANGUAGES;
    static constexpr const char *SETTINGS_PATH = "language.json";

    // Applies the saved choice when the settings file holds one of
    // LANGUAGES, then loads the dictionary. Writes nothing.
    static void initialize();
    // Ignores codes outside LANGUAGES. Otherwise switches, reloads the
    // dictionary and rewrites the settings file (also when unchanged).
    static void set_language(const QString &next_language);
    // "ru" -> "en" -> "de" -> "ru".
    static void cycle();

    // The current code, "ru" until something changes it.
    static QString language();
    // The dictionary of the current language; empty for "ru" and when no
    // usable dictionary was found.
    static const QJsonObject &translations();

    // The display text of a Russian source text: the exact dictionary
    // entry, else the two ten-minute key messages with their key kept, else
    // the source itself.
    static QString t(const QString &source);
    // t(source), then its placeholders filled in order from `values`:
    // "%s" the value's text form, "%d" a whole number ("%02d" pads), "%%" a
    // percent sign. The values themselves are never translated. A
    // placeholder without a value stays as it is.
    static QString format(const QString &source, const QVariantList &values);

    // A new 48 x 32 opaque ARGB32 flag image of the current language. A
    // QImage rather than a QIcon, so callers and tests can read pixels;
    // QIcon(QPixmap::fromImage(img)) makes the button icon.
    static QImage flag_icon();

    // Fills printf-style placeholders without any lookup (shared with the
    // boot splash, which carries its own texts).
    static QString fill(const QString &templ, const QVariantList &values);

private:
    static void _load_dictionary();

    static QString _language;
    static QJsonObject _translations;
};
