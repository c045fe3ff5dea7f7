// The information screens' rules over plain data: version lines, the notes
// language fallback, the last-check line, licence text reflow, licence
// ordering and the components text.

#include "family/info_screens.h"
#include "kit/language_service.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that does not parse, or whose top level is no object, comes back as an empty object, so a
// slip in a table's JSON shows up as {} and not as a parse error.
QJsonObject object_of(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The language belongs to the process and outlives a test, and some tests here switch it to
// English, so it is set again before each test of this fixture.
class Russian : public ::testing::Test {
protected:
    void SetUp() override { AppI18n::set_language(QStringLiteral("ru")); }
};

TEST_F(Russian, VersionLineWithAndWithoutPack)
{
    // Qt treats a null and an empty string as equal, so this also accepts a line that is empty but
    // not null.
    EXPECT_EQ(info::version_line(std::nullopt), QString());
    EXPECT_EQ(info::version_line(info::VersionFacts{QStringLiteral("2.0.0"), 0}), QStringLiteral("Версия 2.0.0"));
    EXPECT_EQ(info::version_line(info::VersionFacts{QStringLiteral("2.0.0"), 7}),
              QStringLiteral("Версия 2.0.0 · пакет 7"));
}

// One row of the table below. With service false no facts are passed at all. Otherwise mounted is
// the pack revision in the facts, where 0 stands for running without a pack.
struct WhatsNewCase {
    const char *name;
    const char *entry;
    bool service;
    int mounted;
    const char *expected;
};

// Russian already brings the ::testing::Test base, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base and make the class ambiguous.
class WhatsNewLine : public Russian, public ::testing::WithParamInterface<WhatsNewCase> {};

TEST_P(WhatsNewLine, NamesTheEntrysRevision)
{
    const WhatsNewCase &c = GetParam();
    std::optional<info::VersionFacts> facts;
    if (c.service)
        facts = info::VersionFacts{QStringLiteral("2.0.0"), c.mounted};
    EXPECT_EQ(info::whats_new_version_line(facts, object_of(c.entry)), QString::fromUtf8(c.expected));
}

// For a "pack" entry the entry's own revision is named, not the mounted one: entry 8 over mounted
// 7 gives 8. A missing revision counts as 0 and is still printed, unlike in version_line(), which
// leaves out pack 0. For an "apk" entry a revision is ignored and the mounted pack is named: entry
// 9 over mounted 7 gives 7. Without facts the line is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, WhatsNewLine,
    ::testing::Values(
        WhatsNewCase{"pack_newer_than_mounted", R"({"kind":"pack","revision":8})", true, 7, "Версия 2.0.0 · пакет 8"},
        WhatsNewCase{"pack_is_mounted", R"({"kind":"pack","revision":7})", true, 7, "Версия 2.0.0 · пакет 7"},
        WhatsNewCase{"pack_without_revision", R"({"kind":"pack"})", true, 7, "Версия 2.0.0 · пакет 0"},
        WhatsNewCase{"pack_base_running", R"({"kind":"pack","revision":3})", true, 0, "Версия 2.0.0 · пакет 3"},
        WhatsNewCase{"apk_plain_line", R"({"kind":"apk","version_code":10})", true, 0, "Версия 2.0.0"},
        WhatsNewCase{"apk_with_pack", R"({"kind":"apk","version_code":10,"revision":9})", true, 7,
                     "Версия 2.0.0 · пакет 7"},
        WhatsNewCase{"no_service", R"({"kind":"pack","revision":8})", false, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VersionLineInEnglish, UsesTheTranslatedFormats)
{
    AppI18n::set_language(QStringLiteral("en"));
    // The expected text is put together from the same translated formats, so the English wording
    // can change without breaking the test.
    EXPECT_EQ(info::version_line(info::VersionFacts{QStringLiteral("2.0.0"), 7}),
              AppI18n::format(QStringLiteral("Версия %s"), {QStringLiteral("2.0.0")}) + QStringLiteral(" · ")
                  + AppI18n::format(QStringLiteral("пакет %d"), {7}));
    // Guards against a missing translation: if format() handed back the Russian source, both sides
    // above would still agree, but this would fail.
    EXPECT_NE(info::version_line(info::VersionFacts{QStringLiteral("2.0.0"), 0}), QStringLiteral("Версия 2.0.0"));
    // Reached even after a failure above, since EXPECT does not end the test, so later tests do
    // not inherit English.
    AppI18n::set_language(QStringLiteral("ru"));
}

struct NotesCase {
    const char *name;
    const char *notes;
    const char *language;
    const char *expected;
};

class NotesForLanguage : public ::testing::TestWithParam<NotesCase> {};

TEST_P(NotesForLanguage, FallsBackToRussianOnlyWhenTheKeyIsAbsent)
{
    const NotesCase &c = GetParam();
    // QJsonDocument takes an object or an array at the top level, so the value is wrapped in an
    // array and taken out again. That way null can be passed as notes as well.
    const QJsonValue notes = QJsonDocument::fromJson(QByteArray("[") + c.notes + "]").array().at(0);
    EXPECT_EQ(info::notes_for_language(notes, QString::fromLatin1(c.language)), object_of(c.expected));
}

// The Russian notes step in when the language's key is absent. A key that is present but null or
// text counts as present and gives an empty object, even with complete Russian notes beside it.
// The fallback must be an object too: "de" with a textual "ru" gives {}.
INSTANTIATE_TEST_SUITE_P(
    Table, NotesForLanguage,
    ::testing::Values(
        NotesCase{"own_language", R"({"en":{"kid":"hi"},"ru":{"kid":"привет"}})", "en", R"({"kid":"hi"})"},
        NotesCase{"only_russian", R"({"ru":{"kid":"привет"}})", "en", R"({"kid":"привет"})"},
        NotesCase{"own_is_null", R"({"en":null,"ru":{"kid":"привет"}})", "en", "{}"},
        NotesCase{"own_is_text", R"({"en":"hello","ru":{"kid":"привет"}})", "en", "{}"},
        NotesCase{"russian_is_text", R"({"ru":"привет"})", "de", "{}"},
        NotesCase{"neither", R"({"de":{"kid":"hallo"}})", "en", "{}"},
        NotesCase{"not_an_object", R"(["ru"])", "ru", "{}"},
        NotesCase{"null", "null", "ru", "{}"}),
    [](const auto &info) { return std::string(info.param.name); });

// check and now are Unix times in seconds. offset is what local time adds to UTC, also in seconds,
// and is negative to the west.
struct CheckCase {
    const char *name;
    qint64 check;
    qint64 now;
    int offset;
    const char *expected;
};

class AboutVersionLine : public Russian, public ::testing::WithParamInterface<CheckCase> {};

// 2026-03-03 00:00:00 UTC.
constexpr qint64 MARCH_3 = 1772496000;

TEST_P(AboutVersionLine, TodayOrAnotherDayInLocalTime)
{
    const CheckCase &c = GetParam();
    EXPECT_EQ(info::about_version_line(QStringLiteral("Версия 2.0.0"), c.check, c.now, c.offset),
              QString::fromUtf8(c.expected));
}

// Both times are moved by the offset before their days are compared. In midnight_by_offset 21:30
// and 22:30 UTC share a day, but two hours on they are 23:30 and 00:30 of the next, so the date is
// shown. In west_of_utc 02:00 and 03:00 become 21:00 and 22:00 of the day before, which is still
// today. a_year_ago_same_day needs the year compared as well as day and month. A check of 0 or
// less means none was made.
INSTANTIATE_TEST_SUITE_P(
    Table, AboutVersionLine,
    ::testing::Values(
        CheckCase{"no_check", 0, MARCH_3, 0, "Версия 2.0.0 · ещё не проверялось"},
        CheckCase{"negative_check", -5, MARCH_3, 0, "Версия 2.0.0 · ещё не проверялось"},
        CheckCase{"today_utc", MARCH_3 + 9 * 3600 + 5 * 60, MARCH_3 + 15 * 3600, 0,
                  "Версия 2.0.0 · проверено сегодня в 09:05"},
        CheckCase{"today_in_local_time", MARCH_3 + 6 * 3600 + 5 * 60, MARCH_3 + 12 * 3600, 3 * 3600,
                  "Версия 2.0.0 · проверено сегодня в 09:05"},
        CheckCase{"another_day", MARCH_3 + 18 * 3600 + 30 * 60, MARCH_3 + 3 * 86400, 0,
                  "Версия 2.0.0 · проверено 03.03 в 18:30"},
        CheckCase{"just_before_midnight", MARCH_3 + 23 * 3600 + 59 * 60, MARCH_3 + 86400 + 60, 0,
                  "Версия 2.0.0 · проверено 03.03 в 23:59"},
        CheckCase{"midnight_by_offset", MARCH_3 + 21 * 3600 + 30 * 60, MARCH_3 + 22 * 3600 + 30 * 60, 2 * 3600,
                  "Версия 2.0.0 · проверено 03.03 в 23:30"},
        CheckCase{"west_of_utc", MARCH_3 + 2 * 3600, MARCH_3 + 3 * 3600, -5 * 3600,
                  "Версия 2.0.0 · проверено сегодня в 21:00"},
        CheckCase{"a_year_ago_same_day", MARCH_3 - 365 * 86400 + 60, MARCH_3 + 60, 0,
                  "Версия 2.0.0 · проверено 03.03 в 00:01"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Russian, AboutLineTellsTheLastSuccessfulCheckOnceNoFreshManifestCameForTheExpiryPeriod)
{
    const QString version = QStringLiteral("Версия 2.0.0");
    const qint64 checked = MARCH_3 + 9 * 3600;
    const qint64 now = MARCH_3 + 10 * 3600;
    const QString today = QStringLiteral("Версия 2.0.0 · проверено сегодня в 09:00");
    // The last argument is the time of the last successful check. After 29 days of silence the
    // line is still the plain one; at exactly 30 days the extra part appears.
    EXPECT_EQ(info::about_version_line(version, checked, now, 0, now - 29 * 86400), today);
    EXPECT_EQ(info::about_version_line(version, checked, now, 0, now - 30 * 86400),
              today + QStringLiteral(" · последняя успешная проверка 01.02.2026"));
    // A last success of 0 means there never was one. As now has moved on by 30 days, the part
    // about the check changes too, so just the last part of the line is compared.
    EXPECT_EQ(info::about_version_line(version, checked, now + 30 * 86400, 0, 0).section(QStringLiteral(" · "), -1),
              QStringLiteral("обновления ещё не получены"));
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_TRUE(info::about_version_line(version, checked, now, 0, now - 31 * 86400).endsWith(u"last successful check 31.01.2026"));
}

struct ReflowCase {
    const char *name;
    const char *text;
    const char *expected;
};

class Reflow : public ::testing::TestWithParam<ReflowCase> {};

TEST_P(Reflow, JoinsHardWrappedLines)
{
    const ReflowCase &c = GetParam();
    EXPECT_EQ(info::reflow(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reflow,
    ::testing::Values(
        ReflowCase{"title_and_rule", "GNU LICENSE\n===========", "GNU LICENSE"},
        ReflowCase{"wrapped_sentence", "Permission is hereby\ngranted, free of charge", "Permission is hereby granted, free of charge"},
        ReflowCase{"dash_item_continued", "- first point\nand its tail", "- first point and its tail"},
        ReflowCase{"only_rules", "====\n----\n*-*=", ""},
        ReflowCase{"rules_between_paragraphs", "A\n\n====\n\nB", "A\n\nB"},
        ReflowCase{"rule_with_spaces_is_text", "Title\n= = =", "Title = = ="},
        ReflowCase{"lower_case_copyright_continues", "Intro\ncopyright 2020 someone", "Intro copyright 2020 someone"},
        ReflowCase{"copyright_starts_item", "Intro\nCopyright 2020 someone", "Intro\nCopyright 2020 someone"},
        ReflowCase{"paren_number_continues", "Terms\n2) second", "Terms 2) second"},
        ReflowCase{"bullet_without_space", "Terms\n•item", "Terms\n•item"},
        ReflowCase{"numbers", "Terms\n1. one\n2 two\n1.2 sub\n3.1. deep\n4.x no", "Terms\n1. one\n2 two\n1.2 sub\n3.1. deep 4.x no"},
        ReflowCase{"number_then_end_of_line", "Terms\n12", "Terms 12"},
        ReflowCase{"paren_and_star", "A\n(a) first\n* star", "A\n(a) first\n* star"},
        ReflowCase{"crlf", "a\r\nb\r\n\r\nc", "a b\n\nc"},
        ReflowCase{"three_line_feeds", "a\n\n\nb", "a\n\nb"},
        ReflowCase{"long_run_of_line_feeds", "a\n\n\n\n\n\nb", "a\n\nb"},
        ReflowCase{"strips_spaces_and_controls", "  \tword\x01  \n   more  ", "word more"},
        ReflowCase{"empty", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LicenseNames, AscendingByCodePointUpperCaseFirst)
{
    // The values stay empty because the order depends on the names alone. "MIT" comes before
    // "apache-2" since capitals have lower code points than small letters.
    const QMap<QString, QString> table{{QStringLiteral("zlib"), {}},     {QStringLiteral("MIT"), {}},
                                       {QStringLiteral("BSD-3-clause"), {}}, {QStringLiteral("LGPL-3"), {}},
                                       {QStringLiteral("apache-2"), {}}, {QStringLiteral("GPL-2+"), {}}};
    EXPECT_EQ(info::sorted_license_names(table),
              (QStringList{QStringLiteral("BSD-3-clause"), QStringLiteral("GPL-2+"), QStringLiteral("LGPL-3"),
                           QStringLiteral("MIT"), QStringLiteral("apache-2"), QStringLiteral("zlib")}));
}

TEST(ComponentsText, NamesPartsAndLicencesWithoutTrailingBlankLine)
{
    using Component = platform::EngineInfo::Component;
    using Part = platform::EngineInfo::Part;
    const QList<Component> components{
        {QStringLiteral("First"),
         {Part{{QStringLiteral("2020 A"), QStringLiteral("2021 B")}, QStringLiteral("MIT")},
          Part{{}, QStringLiteral("Zlib")}}},
        {QStringLiteral("Second"), {Part{{QStringLiteral("C")}, QStringLiteral("BSD-2-clause")}}}};
    EXPECT_EQ(info::components_text(components),
              QStringLiteral("First\n© 2020 A\n© 2021 B\nLicense: MIT\nLicense: Zlib\n\nSecond\n© C\n"
                             "License: BSD-2-clause"));
    EXPECT_EQ(info::components_text({}), QString());
}

} // namespace
