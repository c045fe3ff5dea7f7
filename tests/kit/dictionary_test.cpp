// Checks over the shipped dictionaries: both hold the same texts, each value
// keeps its key's placeholders in order, and no value is left in Russian.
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
