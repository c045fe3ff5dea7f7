/*
 * Checks how the interface language is chosen, stored, restored and used to look up texts, and
 * which flag image is drawn for it. The state under test is static and outlives a case, so the
 * fixture puts the language back to Russian and deletes the settings file before and after each of
 * its cases. Test dictionaries arrive in packs mounted into ResourceTree; mounting alone changes
 * nothing in the loaded texts, so cases mount first and call set_language afterwards. One case
 * starts this same program again as a child process, to see what a real fresh start makes of the
 * file on disk.
 */
#include "kit/language_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

#include "platform/data_dir.h"
#include "platform/resource_tree.h"
#include "rcc_pack.h"

using platform::ResourceTree;

namespace {

// Asked of DataDir on each call. The restart case relies on the child process resolving the same
// path as its parent.
QString settings_path()
{
    return platform::DataDir::path(QStringLiteral("language.json"));
}

// Replaces the whole file, so a shorter content leaves no tail of the old one. A failed ASSERT
// here returns from this helper only; the calling case is marked failed but runs on.
void write_settings(const QByteArray &content)
{
    QFile f(settings_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A file that cannot be opened reads as an empty array, the same as an empty file. A case that
// must tell the two apart asks QFile::exists instead.
QByteArray read_settings()
{
    QFile f(settings_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A test dictionary for "en" brought by a mounted pack, so the cases do not
// depend on the shipped dictionaries' wording.
const QByteArray TEST_EN = R"({
  "Дети": "Kids",
  "не хватает %d": "%d short",
  "Ключ на 10 минут: %s": "Key for 10 minutes: %s",
  "Ключ на 10 минут: ABC-123": "exact entry",
  "Неверный пароль": "Wrong password",
  "Очки": 5
})";

// Starts each case in Russian with no settings file and no pack of an earlier case mounted. Packs
// made through it live in its temporary folder and are numbered within the case.
class AppI18nTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(settings_path());
        AppI18n::set_language(QStringLiteral("ru"));
        // set_language writes the file even when the language does not change, so the file has to
        // be removed once more after it.
        QFile::remove(settings_path());
    }
    // Runs before the members are destroyed, so the packs are unmounted while their files still
    // exist in `dir`. The file is removed last because set_language writes it.
    void TearDown() override
    {
        ResourceTree::unmount_all();
        AppI18n::set_language(QStringLiteral("ru"));
        QFile::remove(settings_path());
    }
    // Packs the dictionary as locales/en.json and mounts it. The caller must still set the
    // language afterwards for the new texts to be read.
    void mount_en(const QByteArray &dictionary, const QByteArray &ru_dictionary = {})
    {
        test_support::PackFiles files{{QStringLiteral("locales/en.json"), dictionary}};
        // An empty Russian dictionary is left out of the pack altogether rather than packed as an
        // empty file.
        if (!ru_dictionary.isEmpty())
            files.append({QStringLiteral("locales/ru.json"), ru_dictionary});
        const QString pack = test_support::make_pack(dir, QStringLiteral("p%1").arg(++packs), files);
        ASSERT_FALSE(pack.isEmpty());
        ASSERT_TRUE(ResourceTree::mount(pack));
    }
    QTemporaryDir dir;
    // Raised before use, so the packs of a case are named p1, p2 and so on and a second one does
    // not overwrite a mounted first.
    int packs = 0;
};

} // namespace

TEST_F(AppI18nTest, ChoiceSurvivesThroughTheSettingsFile)
{
    AppI18n::set_language(QStringLiteral("de"));
    EXPECT_EQ(AppI18n::language(), "de");
    EXPECT_EQ(read_settings(), R"({"language":"de"})");

    // What a fresh process sees: the in-memory language differs, the file
    // holds the choice.
    AppI18n::set_language(QStringLiteral("en"));
    // Must come after set_language("en"), which writes the file itself. The additional member is
    // there to be lost if initialize ever wrote the file back in its own form.
    write_settings(R"({"language":"de","other":1})");
    AppI18n::initialize();
    EXPECT_EQ(AppI18n::language(), "de");
    EXPECT_FALSE(AppI18n::translations().isEmpty());
    EXPECT_EQ(read_settings(), R"({"language":"de","other":1})") << "initialize writes nothing";
}

// Run only inside the child process started below.
TEST(AppI18nChild, DISABLED_ReportsTheLanguageAtStart)
{
    // A plain TEST on purpose of the setup: the fixture's SetUp would delete the settings file the
    // parent has just written.
    AppI18n::initialize();
    // The parent searches the child's output for this text, so both places have to change
    // together.
    std::printf("language=%s\n", qPrintable(AppI18n::language()));
}

// The DISABLED_ prefix keeps the reporting case out of ordinary runs, so the child needs both the
// filter and the flag that runs disabled cases. The output, not the exit code, is what shows that
// "de" was restored.
TEST_F(AppI18nTest, AFreshProcessRestoresTheChoice)
{
    AppI18n::set_language(QStringLiteral("de"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppI18nChild.DISABLED_ReportsTheLanguageAtStart"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(child.readAllStandardOutput().contains("language=de"));
}

// Starts from the fixture's Russian, so three steps give en, de and ru again. The file is compared
// after every step, and the closing Russian has no dictionary loaded.
TEST_F(AppI18nTest, CycleRunsThroughAllThreeAndWritesEachStep)
{
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        AppI18n::cycle();
        seen << AppI18n::language();
        EXPECT_EQ(QJsonDocument::fromJson(read_settings()).object().value("language").toString(), seen.last());
    }
    EXPECT_EQ(seen, (QStringList{"en", "de", "ru"}));
    EXPECT_TRUE(AppI18n::translations().isEmpty());
}

// Codes must match exactly: "EN" shows that case counts and "ru " that blanks are not trimmed. The
// file is deleted beforehand so that any write would bring it back and be noticed.
TEST_F(AppI18nTest, UnknownCodeIsIgnored)
{
    AppI18n::set_language(QStringLiteral("en"));
    const QJsonObject before = AppI18n::translations();
    QFile::remove(settings_path());
    for (const char *code : {"fr", "EN", "", "ru "}) {
        AppI18n::set_language(QString::fromLatin1(code));
        EXPECT_EQ(AppI18n::language(), "en") << code;
    }
    EXPECT_EQ(AppI18n::translations(), before);
    EXPECT_FALSE(QFile::exists(settings_path())) << "an ignored code writes nothing";
}

// Deleting the file between two equal calls shows that the second one writes again instead of
// returning early.
TEST_F(AppI18nTest, SameLanguageIsWrittenAgain)
{
    AppI18n::set_language(QStringLiteral("en"));
    QFile::remove(settings_path());
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(read_settings(), R"({"language":"en"})");
}

TEST_F(AppI18nTest, UnwritableSettingsKeepTheChoiceForThisRun)
{
    // A folder in the file's place cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(settings_path()));
    AppI18n::set_language(QStringLiteral("de"));
    EXPECT_EQ(AppI18n::language(), "de");
    // QFile::remove in the fixture does not delete a folder, which would then block the settings
    // file of later cases.
    QDir(settings_path()).removeRecursively();
}

// One settings file and the language expected after reading it. The tag becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct SettingsCase {
    const char *tag;
    const char *content; // nullptr: no file
    const char *expected;
};

// Takes the parameter through WithParamInterface because AppI18nTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class SettingsFileTest : public AppI18nTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFileTest, InitializeAppliesOnlyAValidCode)
{
    // English is neither the fixture's language nor the outcome of a missing member, so an "en"
    // afterwards means the file was ignored and a "ru" means it was acted on.
    AppI18n::set_language(QStringLiteral("en"));
    QFile::remove(settings_path());
    if (GetParam().content)
        write_settings(GetParam().content);
    AppI18n::initialize();
    EXPECT_EQ(AppI18n::language(), GetParam().expected);
}

// A member with an unusable value (null, 5, "fr") keeps the current language, while an object
// without the member at all gives Russian. A null content means no file, an empty string an empty
// file.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileTest,
                         ::testing::Values(SettingsCase{"no_file", nullptr, "en"},
                                           SettingsCase{"not_json", "{language: de", "en"},
                                           SettingsCase{"empty_file", "", "en"},
                                           SettingsCase{"array", R"(["de"])", "en"},
                                           SettingsCase{"string", R"("de")", "en"},
                                           SettingsCase{"upper_case", R"({"language":"EN"})", "en"},
                                           SettingsCase{"number", R"({"language":5})", "en"},
                                           SettingsCase{"other_code", R"({"language":"fr"})", "en"},
                                           SettingsCase{"null", R"({"language":null})", "en"},
                                           SettingsCase{"member_missing", R"({"lang":"de"})", "ru"},
                                           SettingsCase{"german", R"({"language":"de"})", "de"},
                                           SettingsCase{"russian", R"({"language":"ru"})", "ru"}),
                         [](const auto &info) { return std::string(info.param.tag); });

// The pack does hold a Russian dictionary; any "WRONG" in the results would show that it had been
// consulted.
TEST_F(AppI18nTest, RussianIsShownAsWrittenEvenWithARussianDictionary)
{
    mount_en(TEST_EN, R"({"Дети": "WRONG", "Ключ на 10 минут: %s": "WRONG %s"})");
    AppI18n::set_language(QStringLiteral("ru"));
    EXPECT_TRUE(AppI18n::translations().isEmpty());
    EXPECT_EQ(AppI18n::t(QStringLiteral("Дети")), "Дети");
    EXPECT_EQ(AppI18n::t(QStringLiteral("Ключ на 10 минут: XYZ")), "Ключ на 10 минут: XYZ");
}

// Shows the order of lookup: an exact entry, then the key-message prefix, then the text itself.
// "Ключ на 10 минут: 9F-77" has no entry of its own, so the template "Key for 10 minutes: %s" is
// filled with "9F-77".
TEST_F(AppI18nTest, LookupRules)
{
    mount_en(TEST_EN);
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(AppI18n::t(QStringLiteral("Дети")), "Kids");
    EXPECT_EQ(AppI18n::t(QStringLiteral("Неизвестный текст")), "Неизвестный текст");
    // A text from the service or a user is translated when it matches.
    EXPECT_EQ(AppI18n::t(QStringLiteral("Неверный пароль")), "Wrong password");
    // Non-text values are shown as their text form.
    EXPECT_EQ(AppI18n::t(QStringLiteral("Очки")), "5");
    // Key messages: the prefix is translated, the key passes through.
    EXPECT_EQ(AppI18n::t(QStringLiteral("Ключ на 10 минут: 9F-77")), "Key for 10 minutes: 9F-77");
    // An exact entry wins over the prefix rule.
    EXPECT_EQ(AppI18n::t(QStringLiteral("Ключ на 10 минут: ABC-123")), "exact entry");
    // Without a member for the parent prefix the template is the prefix itself.
    EXPECT_EQ(AppI18n::t(QStringLiteral("Ключ для родителя на 10 минут: K-1 %d")),
              "Ключ для родителя на 10 минут: K-1 %d");
}

// The dictionary is loaded but has no entry for the template, so the Russian template is filled
// and the message comes out unchanged.
TEST_F(AppI18nTest, KeyMessageWithoutEntryStaysRussian)
{
    mount_en(R"({"Дети": "Kids"})");
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(AppI18n::t(QStringLiteral("Ключ на 10 минут: 123")), "Ключ на 10 минут: 123");
}

TEST_F(AppI18nTest, FormatFillsTheTranslatedTemplate)
{
    mount_en(TEST_EN);
    // The pack is mounted but the language is still Russian here, so the template is filled as
    // written.
    EXPECT_EQ(AppI18n::format(QStringLiteral("не хватает %d"), {5}), "не хватает 5");
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(AppI18n::format(QStringLiteral("не хватает %d"), {5}), "5 short");
    // Values are never looked up.
    EXPECT_EQ(AppI18n::format(QStringLiteral("%s!"), {QStringLiteral("Дети")}), "Дети!");
}

// fill needs neither language nor dictionary, hence no fixture. Whole numbers print without
// decimals (3.0 gives "3"), %02d pads 9 to "09", %% gives one percent sign, and a lone % at the
// end stays.
TEST(AppI18nFill, Placeholders)
{
    EXPECT_EQ(AppI18n::fill("%s и %s", {"а", "б"}), "а и б");
    EXPECT_EQ(AppI18n::fill("%d звёзд", {3.0}), "3 звёзд");
    EXPECT_EQ(AppI18n::fill("%d из %d", {7}), "7 из %d") << "a missing value leaves the placeholder";
    EXPECT_EQ(AppI18n::fill("%02d:%02d", {9, 5}), "09:05");
    EXPECT_EQ(AppI18n::fill("%d%%", {40}), "40%");
    EXPECT_EQ(AppI18n::fill("100%", {}), "100%");
    EXPECT_EQ(AppI18n::fill("%s", {QJsonValue(2.5)}), "2.5");
    EXPECT_EQ(AppI18n::fill("%s", {QJsonValue(4.0)}), "4");
    EXPECT_EQ(AppI18n::fill("%d", {QJsonValue(12)}), "12");
}

TEST_F(AppI18nTest, MountedPackReplacesTheDictionaryAndUnmountFallsBack)
{
    AppI18n::set_language(QStringLiteral("en"));
    const QJsonObject installed = AppI18n::translations();
    ASSERT_FALSE(installed.isEmpty()) << "the shipped dictionary is found";

    mount_en(TEST_EN);
    EXPECT_EQ(AppI18n::translations(), installed) << "read again only on a change of language";
    // Setting the language already in use is enough to have the dictionary read again.
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(AppI18n::t(QStringLiteral("Дети")), "Kids");

    ResourceTree::unmount_all();
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(AppI18n::translations(), installed);
}

// The pack's file is valid JSON but an array, not an object, so no entries are taken and texts
// show as written.
TEST_F(AppI18nTest, BadDictionaryLeavesItEmptyButKeepsTheLanguage)
{
    mount_en(R"(["not", "an", "object"])");
    AppI18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(AppI18n::language(), "en");
    EXPECT_TRUE(AppI18n::translations().isEmpty());
    EXPECT_EQ(AppI18n::t(QStringLiteral("Дети")), "Дети");
}

namespace {

// Counts pixels by their full ARGB value. The number of keys is the number of distinct colours, so
// a count of 3 also rules out blended edge pixels.
QMap<QRgb, int> histogram(const QImage &img)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y)];
    return counts;
}

// Compares alpha too, so `rgb` needs its leading ff for an opaque colour.
bool row_is(const QImage &img, int y, QRgb rgb)
{
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != rgb)
            return false;
    return true;
}

} // namespace

// 32 rows do not divide by three, so the bands are 11, 11 and 10 rows high: 0-10, 11-21 and 22-31.
// The row checks look at both sides of each boundary.
TEST_F(AppI18nTest, FlagsArePixelExact)
{
    struct Bands {
        const char *code;
        QRgb top, middle, bottom;
    };
    for (const Bands &b : {Bands{"ru", 0xffffffff, 0xff244a9b, 0xffd52b32}, Bands{"de", 0xff000000, 0xffdd202c, 0xffffce00}}) {
        AppI18n::set_language(QString::fromLatin1(b.code));
        const QImage img = AppI18n::flag_icon();
        ASSERT_EQ(img.size(), QSize(48, 32));
        EXPECT_TRUE(img.hasAlphaChannel());
        const auto counts = histogram(img);
        EXPECT_EQ(counts.size(), 3) << b.code;
        EXPECT_EQ(counts.value(b.top), 11 * 48) << b.code;
        EXPECT_EQ(counts.value(b.middle), 11 * 48) << b.code;
        EXPECT_EQ(counts.value(b.bottom), 10 * 48) << b.code;
        EXPECT_TRUE(row_is(img, 10, b.top) && row_is(img, 11, b.middle) && row_is(img, 21, b.middle) && row_is(img, 22, b.bottom))
            << b.code;
    }

    AppI18n::set_language(QStringLiteral("en"));
    const QImage en = AppI18n::flag_icon();
    const QRgb blue = 0xff1d3c81, white = 0xffffffff, red = 0xffc8102e;
    const auto counts = histogram(en);
    EXPECT_EQ(counts.size(), 3);
    // The three counts add up to 416 + 584 + 536 = 1536, which is the whole 48 x 32 image.
    EXPECT_EQ(counts.value(blue), 416);
    EXPECT_EQ(counts.value(white), 584);
    EXPECT_EQ(counts.value(red), 536);
    // Points mirrored left to right and top to bottom, so a flag drawn off centre fails.
    for (const QPoint p : {QPoint(0, 4), QPoint(0, 27), QPoint(47, 4), QPoint(47, 27)})
        EXPECT_EQ(en.pixel(p), blue) << p.x() << "," << p.y();
    EXPECT_EQ(en.pixel(0, 0), red);
    // The four middle rows of 32, two on each side of the centre line, are red across the full
    // width.
    for (int y = 14; y <= 17; ++y)
        EXPECT_TRUE(row_is(en, y, red)) << y;

    // Each call draws a new image.
    QImage again = AppI18n::flag_icon();
    again.setPixel(0, 0, 0xff000000);
    EXPECT_EQ(AppI18n::flag_icon().pixel(0, 0), red);
}
