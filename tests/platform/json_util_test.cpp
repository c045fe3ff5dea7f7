/*
 * Checks the JSON helpers: which values count as integers, how reads fall back to a default, and
 * how values turn into text.
 */
#include "platform/json_util.h"

#include <gtest/gtest.h>

namespace json = platform::json;

TEST(JsonUtil, IntegerMeansNumberWithWholeValue)
{
    EXPECT_TRUE(json::is_integer(QJsonValue(5)));
    // JSON has one number type, so 5.0 and 5 are the same integer; a numeric string is not
    // converted.
    EXPECT_TRUE(json::is_integer(QJsonValue(5.0)));
    EXPECT_TRUE(json::is_integer(QJsonValue(-3.0)));
    EXPECT_FALSE(json::is_integer(QJsonValue(5.5)));
    EXPECT_FALSE(json::is_integer(QJsonValue(QStringLiteral("5"))));
    EXPECT_FALSE(json::is_integer(QJsonValue(true)));
}

TEST(JsonUtil, ReadsWithDefaultsOnMissingOrWrongType)
{
    const auto obj = json::parse_object(R"({"s":"x","n":7,"f":7.5,"b":true})");
    ASSERT_TRUE(obj);
    EXPECT_EQ(json::str(*obj, "s"), "x");
    EXPECT_EQ(json::str(*obj, "n", "d"), "d");
    EXPECT_EQ(json::integer(*obj, "n"), 7);
    // 7.5 is not rounded or cut to 7; the default is returned as if the key were missing.
    EXPECT_EQ(json::integer(*obj, "f", -1), -1);
    EXPECT_EQ(json::integer(*obj, "missing", 3), 3);
    EXPECT_TRUE(json::boolean(*obj, "b"));
    // Valid JSON whose top level is an array is refused just like broken text.
    EXPECT_FALSE(json::parse_object("[1,2]"));
    EXPECT_FALSE(json::parse_object("{broken"));
}

TEST(JsonUtil, TextFormOfValues)
{
    EXPECT_EQ(json::text_of(QJsonValue(12.0)), "12");
    EXPECT_EQ(json::text_of(QJsonValue(1.5)), "1.5");
    EXPECT_EQ(json::text_of(QJsonValue(false)), "false");
    EXPECT_EQ(json::text_of(QJsonValue(QStringLiteral("ok"))), "ok");
}
