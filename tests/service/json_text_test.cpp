// The dashboards' JSON writer: the same bytes QJsonDocument writes for the
// same object, for every kind of text a name or title may hold.
#include "service/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The reference for both tests. QJsonObject keeps its keys sorted, so a writer that emits them in
// call order can match it only if the test writes them in ascending order.
std::string qt_compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

TEST(JsonWriterTest, TextIsWrittenAsQtWritesIt)
{
    // The expected text is never spelled out; Qt supplies it. That matters for the lone
    // surrogates, which have no valid UTF-8 form: the writer must treat them exactly as Qt does.
    // They are the two halves (d83c, df1f) of the star used in the pair case.
    const struct {
        const char *tag;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"plain", QStringLiteral("Награда 1")},
        {"quote-and-backslash", QStringLiteral("say \"hi\" \\ bye")},
        {"short-escapes", QStringLiteral("a\nb\tc\rd\be\ff")},
        {"other-controls", QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f)},
        {"solidus", QStringLiteral("a/b</script>")},
        {"beyond-the-basic-plane", QString::fromUtf8("звезда \xF0\x9F\x8C\x9F")},
        {"two-and-three-bytes", QStringLiteral("é ß € \u07ff \u0800 \uffff")},
        {"lone-high-surrogate", QStringLiteral("a") + QChar(0xd83c) + QStringLiteral("b")},
        {"lone-low-surrogate", QString(QChar(0xdf1f)) + QStringLiteral("c")},
        {"high-surrogate-at-the-end", QStringLiteral("d") + QChar(0xd83c)},
        {"swapped-pair", QString(QChar(0xdf1f)) + QChar(0xd83c)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        service::JsonWriter out;
        out.begin_object().field("title", c.text).end_object();
        EXPECT_EQ(out.take().text, qt_compact(QJsonObject{{QStringLiteral("title"), c.text}}));
    }
}

TEST(JsonWriterTest, NestingNumbersAndSeparatorsMatch)
{
    service::JsonWriter out;
    out.begin_object().field("balance", -42);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through double would
    // print a number ending in 992.
    out.key("child").begin_object().field("id", 9007199254740993LL).field("name", QStringLiteral("Оля")).end_object();
    out.key("empty").begin_array().end_array();
    out.key("goal").null();
    out.key("rewards").begin_array();
    // Two elements are the least that show a comma between objects, and that the first field of
    // the second object gets none before it.
    for (int i = 0; i < 2; ++i)
        out.begin_object().field("cost", i).field("status", QString()).end_object();
    out.end_array();
    out.field("zero", 0).end_object();

    QJsonArray rewards;
    for (int i = 0; i < 2; ++i)
        rewards.append(QJsonObject{{QStringLiteral("cost"), i}, {QStringLiteral("status"), QString()}});
    // The order of this list does not matter, since the object sorts it, but the calls on `out`
    // above must stay alphabetical at every level.
    const QJsonObject expected{
        {QStringLiteral("balance"), -42},
        {QStringLiteral("child"),
         QJsonObject{{QStringLiteral("id"), 9007199254740993LL}, {QStringLiteral("name"), QStringLiteral("Оля")}}},
        {QStringLiteral("empty"), QJsonArray()},
        {QStringLiteral("goal"), QJsonValue()},
        {QStringLiteral("rewards"), rewards},
        {QStringLiteral("zero"), 0},
    };
    EXPECT_EQ(out.take().text, qt_compact(expected));
}

} // namespace
