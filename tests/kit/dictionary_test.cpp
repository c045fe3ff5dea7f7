// Checks over the shipped dictionaries: both hold the same texts, each value
// keeps its key's placeholders in order, no value is left in Russian, and
// every refusal text of the family service is there.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

#include "platform/json_util.h"
#include "platform/resource_tree.h"

namespace {

QJsonObject dictionary(const char *code)
{
    const auto bytes = platform::ResourceTree::read(QStringLiteral("locales/%1.json").arg(QLatin1String(code)));
    if (!bytes)
        return {};
    return platform::json::parse_object(*bytes).value_or(QJsonObject());
}

QStringList placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("%(%|0?[0-9]*[sd])"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

bool has_cyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

} // namespace

TEST(Dictionaries, BothHoldTheSameTexts)
{
    const QJsonObject en = dictionary("en");
    const QJsonObject de = dictionary("de");
    ASSERT_FALSE(en.isEmpty());
    EXPECT_EQ(en.keys(), de.keys());
    for (const char *key : {"Ключ на 10 минут: %s", "Ключ для родителя на 10 минут: %s"}) {
        EXPECT_TRUE(en.contains(QString::fromUtf8(key))) << key;
        EXPECT_TRUE(de.contains(QString::fromUtf8(key))) << key;
    }
}

TEST(Dictionaries, ValuesKeepPlaceholdersAndAreTranslated)
{
    for (const char *code : {"en", "de"}) {
        const QJsonObject dict = dictionary(code);
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            ASSERT_TRUE(it->isString()) << code << ": " << it.key().toStdString();
            const QString value = it->toString();
            EXPECT_FALSE(value.trimmed().isEmpty()) << code << ": " << it.key().toStdString();
            EXPECT_EQ(placeholders(it.key()), placeholders(value)) << code << ": " << it.key().toStdString();
            EXPECT_FALSE(has_cyrillic(value)) << code << ": " << it.key().toStdString();
            EXPECT_EQ(it.key().count(QLatin1Char('\n')), value.count(QLatin1Char('\n')))
                << code << ": " << it.key().toStdString();
        }
    }
}

namespace {

// The string literals of a C++ source that hold Cyrillic, each run of
// adjacent literals joined as the compiler joins them. Comments are skipped,
// so a quoted example in one is not taken for a shown text.
QStringList cyrillic_literals(const QString &source)
{
    static const QRegularExpression tokens(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)"|//[^\n]*|/\*.*?\*/)re"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QStringList found;
    QString text;
    qsizetype joined_end = -1; // where the literal run being joined ends, or -1
    const auto close_run = [&] {
        if (joined_end >= 0 && has_cyrillic(text))
            found << text;
        text.clear();
        joined_end = -1;
    };
    for (auto it = tokens.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch token = it.next();
        const bool literal = token.captured(0).startsWith(QLatin1Char('"'));
        const bool adjacent = joined_end >= 0
            && source.mid(joined_end, token.capturedStart() - joined_end).trimmed().isEmpty();
        if (!literal || !adjacent)
            close_run();
        if (!literal)
            continue;
        QString part = token.captured(1);
        part.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
            .replace(QStringLiteral("\\\""), QStringLiteral("\""))
            .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        text += part;
        joined_end = token.capturedEnd();
    }
    close_run();
    return found;
}

QString read_text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The Russian texts of the service's refusals, read from service/texts.h as
// the service is built from it.
QStringList service_texts()
{
    return cyrillic_literals(read_text(QStringLiteral(ZELMORA_SERVICE_TEXTS)));
}

} // namespace

// The client shows a refusal's "detail" through the dictionaries, so every
// text the service can send needs an entry in both.
TEST(Dictionaries, HoldEveryServiceText)
{
    const QStringList texts = service_texts();
    ASSERT_GE(texts.size(), 20) << "service/texts.h was not read or holds no texts: " << ZELMORA_SERVICE_TEXTS;
    for (const char *code : {"en", "de"}) {
        const QJsonObject dict = dictionary(code);
        ASSERT_FALSE(dict.isEmpty()) << code;
        for (const QString &text : texts)
            EXPECT_TRUE(dict.contains(text)) << code << " lacks the service text \"" << text.toStdString() << '"';
    }
}

namespace {

// Every Russian text written in the client's screens: the family client,
// the screen host, the start-up screens and the update screens.
std::map<QString, QStringList> client_texts()
{
    std::map<QString, QStringList> by_file;
    for (const char *folder : {"family", "host", "startup", "updates"}) {
        QDirIterator files(QStringLiteral(ZELMORA_CLIENT_SOURCES "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            by_file[path] = cyrillic_literals(read_text(path));
        }
    }
    return by_file;
}

} // namespace

// A text the client shows is looked up as it is written, so every one needs
// an entry in both; a fixed prefix before a value the service issues (a
// pairing key) is looked up with the value's place as "%s".
TEST(Dictionaries, HoldEveryTextOfTheClientScreens)
{
    const std::map<QString, QStringList> by_file = client_texts();
    qsizetype count = 0;
    for (const auto &[path, texts] : by_file)
        count += texts.size();
    ASSERT_GE(count, 200) << "the client's sources were not read: " << ZELMORA_CLIENT_SOURCES;
    for (const char *code : {"en", "de"}) {
        const QJsonObject dict = dictionary(code);
        ASSERT_FALSE(dict.isEmpty()) << code;
        for (const auto &[path, texts] : by_file) {
            for (const QString &text : texts) {
                EXPECT_TRUE(dict.contains(text) || dict.contains(text + QStringLiteral("%s")))
                    << code << " lacks \"" << text.toStdString() << "\" of " << path.toStdString();
            }
        }
    }
}
