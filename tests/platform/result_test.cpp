// The shared result type: early return through ZELMORA_TRY keeps the error
// as it was and hands the value on otherwise.
#include "common/result.h"

#include <gtest/gtest.h>

namespace {

zelmora::Result<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return zelmora::fail(QStringLiteral("not-a-digit"), QString(QLatin1Char(c)));
    return c - '0';
}

zelmora::Result<int> sum_of_two(const char *text)
{
    ZELMORA_TRY(const int first, parse_digit(text[0]));
    ZELMORA_TRY(const int second, parse_digit(text[1]));
    return first + second;
}

} // namespace

TEST(Result, TryHandsOnTheValueOrReturnsTheFirstError)
{
    const auto sum = sum_of_two("34");
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(sum.value(), 7);

    const auto first_bad = sum_of_two("x4");
    ASSERT_FALSE(first_bad);
    EXPECT_EQ(first_bad.error().code, QStringLiteral("not-a-digit"));
    EXPECT_EQ(first_bad.error().detail, QStringLiteral("x"));

    const auto second_bad = sum_of_two("3y");
    ASSERT_FALSE(second_bad);
    EXPECT_EQ(second_bad.error().detail, QStringLiteral("y"));
}
