// Checks over the shipped dictionaries: both hold the same texts, each value
// keeps its key's placeholders in order, no value is left in Russian, and
// every refusal text of the family service is there.
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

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

// The Russian texts of the service's refusals, read from service/texts.h as
// the service is built from it: every string literal (adjacent literals
// joined) that holds Cyrillic.
QStringList service_texts()
{
    QFile file(QStringLiteral(ZELMORA_SERVICE_TEXTS));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString source = QString::fromUtf8(file.readAll());
    static const QRegularExpression literals(QStringLiteral(R"re(("(?:[^"\\\n]|\\.)*"\s*)+)re"));
    static const QRegularExpression one(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    QStringList found;
    for (auto it = literals.globalMatch(source); it.hasNext();) {
        QString text;
        for (auto part = one.globalMatch(it.next().captured(0)); part.hasNext();)
            text += part.next().captured(1);
        text.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (has_cyrillic(text))
            found << text;
    }
    return found;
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
