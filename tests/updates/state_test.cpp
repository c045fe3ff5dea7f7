// The update state file: defaults, normalisation on load, the saved form,
// and the crash-safe writes underneath.
#include "updates/update_records.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Passed as the running build's version code. It ends up in base_version_code of a fresh state,
// while a loaded state keeps the number it was stored with.
constexpr int VC = 10;

// A file that is missing and one that is empty both give an empty array, so tests that care about
// the difference ask QFile::exists as well.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plain write straight to the target, used to set up files without going through the code under
// test. ASSERT_TRUE needs a void function and leaves just this one, so the calling test goes on
// after a failure.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Adds the version unless the test gave one, since a state without state_version is thrown away on
// load and the fields under test would go with it.
QJsonObject stored(QJsonObject fields)
{
    if (!fields.contains("state_version"))
        fields.insert("state_version", 1);
    return fields;
}

// Kept in alphabetical order, because QJsonObject::keys() returns its keys sorted and the save
// test walks this list to check the order in the file. A new key has to go in at its sorted place.
const QStringList STATE_KEYS = {
    "active", "apk", "attempts", "base_version_code", "bucket", "channel", "channels", "current_notes",
    "failed_hashes", "failed_revisions", "healthy_revision", "last_check", "last_fresh_check", "manifest_issued", "manifest_revision",
    "previous", "seen_notes_revision", "seen_notes_version_code", "staged", "state_version",
};

TEST(DefaultState, HasEveryKeyAndARandomBucket)
{
    const QJsonObject s = UpdateRules::default_state(VC).to_json();
    EXPECT_EQ(s.keys(), STATE_KEYS);
    EXPECT_EQ(s.value("state_version").toInt(), 1);
    EXPECT_EQ(s.value("base_version_code").toInt(), VC);
    EXPECT_EQ(s.value("channel").toString(), "stable");
    EXPECT_TRUE(s.value("active").isNull());
    EXPECT_TRUE(s.value("failed_revisions").toArray().isEmpty());

    // Even draws from 100 values would give about 95 different ones in 300 tries, so asking for
    // more than 20 leaves wide room for chance while a constant bucket still fails.
    QSet<int> buckets;
    for (int i = 0; i < 300; ++i) {
        const int b = UpdateRules::default_state(VC).bucket;
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 99);
        buckets.insert(b);
    }
    EXPECT_GT(buckets.size(), 20);
}

struct LoadCase {
    const char *name;
    QByteArray file; // empty: no file at all
    bool defaults;   // expect a fresh state
};

class LoadFallsBack : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFallsBack, ToDefaultsOnlyWhenTheFileIsUnusable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    // An empty array in the case stands for no file, so load_state meets a path that does not
    // exist.
    if (!GetParam().file.isEmpty())
        write(path, GetParam().file);
    const QJsonObject s = UpdateRules::load_state(path, VC).to_json();
    EXPECT_EQ(s.keys(), STATE_KEYS);
    // The files that carry a revision carry 9 and a fresh state has 0, so this one number tells
    // whether the file was used or dropped.
    EXPECT_EQ(s.value("manifest_revision").toInt(), GetParam().defaults ? 0 : 9);
}

// The version is compared by value: 1, 1.0 and the text "1" all let the file through, while 2,
// null and a missing version lead to defaults even though the rest of the file is readable.
INSTANTIATE_TEST_SUITE_P(
    State, LoadFallsBack,
    ::testing::Values(LoadCase{"missing", {}, true},
                      LoadCase{"garbage", "{not json", true},
                      LoadCase{"array", "[1]", true},
                      LoadCase{"no_version", R"({"manifest_revision":9})", true},
                      LoadCase{"version_2", R"({"state_version":2,"manifest_revision":9})", true},
                      LoadCase{"version_null", R"({"state_version":null,"manifest_revision":9})", true},
                      LoadCase{"version_1", R"({"state_version":1,"manifest_revision":9})", false},
                      LoadCase{"version_1_0", R"({"state_version":1.0,"manifest_revision":9})", false},
                      LoadCase{"version_text", R"({"state_version":"1","manifest_revision":9})", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoadState, NormalisesWhatItKeeps)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    // A partial record with two of the usual fields, enough to see that it comes back as it was
    // stored.
    const QJsonObject record{{"revision", 4}, {"file", "packs/4-aaaaaaaa.pck"}};
    // Loose values are brought to whole numbers: 1.0 becomes 1, the text "42" becomes 42, and
    // "junk" becomes 0. In the list of failed revisions "3" is converted, 4.7 is cut to 4, and the
    // null and "x" are left out, which gives 1, 2, 3, 4.
    write(path, QJsonDocument(stored({
                                  {"attempts", 1.0},
                                  {"bucket", "42"},
                                  {"last_check", 1700000000.0},
                                  {"healthy_revision", "junk"},
                                  {"base_version_code", 9},
                                  {"channel", "pilot"},
                                  {"failed_revisions", QJsonArray{1, 2.0, "3", QJsonValue::Null, "x", 4.7}},
                                  {"active", record},
                                  {"staged", 17},
                                  {"current_notes", "kept?"},
                                  {"extra", true},
                              }))
                    .toJson());
    const QJsonObject s = UpdateRules::load_state(path, VC).to_json();
    EXPECT_EQ(s.keys(), STATE_KEYS);
    // Qt reports any JSON number as a double, so this shows that attempts is still a number and
    // says nothing about a fraction.
    EXPECT_TRUE(s.value("attempts").isDouble());
    EXPECT_EQ(s.value("attempts").toInteger(), 1);
    EXPECT_EQ(s.value("bucket").toInteger(), 42);
    EXPECT_EQ(s.value("last_check").toInteger(), 1700000000);
    EXPECT_EQ(s.value("healthy_revision").toInteger(), 0);
    EXPECT_EQ(s.value("base_version_code").toInteger(), 9); // kept: start-up resets on it
    EXPECT_EQ(s.value("channel").toString(), "pilot");
    // A file from before per-channel progress holds the stable channel's;
    // the device on pilot starts pilot's afresh.
    EXPECT_EQ(s.value("channels").toObject().value("stable").toObject().value("failed_revisions").toArray(),
              (QJsonArray{1, 2, 3, 4}));
    EXPECT_TRUE(s.value("failed_revisions").toArray().isEmpty());
    EXPECT_EQ(s.value("active").toObject(), record);
    EXPECT_EQ(s.value("staged").toInt(), 17); // records are taken as stored
    // Unlike the staged record just above, notes that are no object are not taken as stored but
    // become null.
    EXPECT_TRUE(s.value("current_notes").isNull());
    // A key the state does not know is not carried along, whereas a pack record does keep its
    // unknown keys.
    EXPECT_FALSE(s.contains("extra"));
}

// The raw JSON value found under "channel" and the name that must come out of it.
struct ChannelCase {
    const char *name;
    QJsonValue stored;
    const char *loaded;
};

class LoadChannel : public ::testing::TestWithParam<ChannelCase> {};

// The match is exact, so "Pilot" with a capital falls back to stable just like a number, a null or
// an unknown name. The rest of the file is not rejected for it.
TEST_P(LoadChannel, AnythingButStableOrPilotIsStable)
{
    const QJsonObject s =
        UpdateRules::state_from_bytes(QJsonDocument(stored({{"channel", GetParam().stored}})).toJson(), VC).to_json();
    EXPECT_EQ(s.value("channel").toString().toStdString(), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(State, LoadChannel,
                         ::testing::Values(ChannelCase{"pilot", "pilot", "pilot"},
                                           ChannelCase{"stable", "stable", "stable"},
                                           ChannelCase{"beta", "beta", "stable"},
                                           ChannelCase{"capitals", "Pilot", "stable"},
                                           ChannelCase{"number", 5, "stable"},
                                           ChannelCase{"null", QJsonValue::Null, "stable"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LoadState, FailedRevisionsThatAreNoListBecomeEmpty)
{
    // The last value is a default QJsonValue, which is null. The text "1,2" is not split into
    // numbers, and no kind of wrong value makes the field disappear or change its type.
    for (const QJsonValue &v : {QJsonValue(5), QJsonValue("1,2"), QJsonValue(QJsonObject{{"a", 1}}), QJsonValue()}) {
        const QJsonObject s =
            UpdateRules::state_from_bytes(QJsonDocument(stored({{"failed_revisions", v}})).toJson(), VC).to_json();
        EXPECT_TRUE(s.value("failed_revisions").isArray());
        EXPECT_TRUE(s.value("failed_revisions").toArray().isEmpty());
    }
}

TEST(SaveState, TabIndentedSortedAndExtraKeysGone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    // Starts from a file that needs tidying: a fraction in attempts, an unknown key, and apk
    // members that are not in sorted order.
    write(path, R"({"state_version":1,"attempts":1.0,"failed_revisions":[3],"zzz":1,"apk":{"version_code":11,"url":"u"}})");
    UpdateState s = UpdateRules::load_state(path, VC);
    // A changed field, so the comparison at the end shows that the new value was written and not
    // just the old file kept.
    s.bucket = 7;
    ASSERT_TRUE(UpdateRules::save_state(path, s));

    const QByteArray text = read(path);
    // Tabs are part of the saved form. QJsonDocument indents with four blanks, so its own output
    // would not match this text.
    EXPECT_TRUE(text.startsWith("{\n\t\"active\": null,\n\t\"apk\": {\n\t\t\"url\": \"u\",\n\t\t\"version_code\": 11\n\t},\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\n\t\"attempts\": 1,\n"));
    EXPECT_TRUE(text.contains("\n\t\"failed_revisions\": [\n\t\t3\n\t],\n"));
    EXPECT_TRUE(text.contains("\n\t\"current_notes\": null,\n"));
    // The file ends with a line break after the closing brace; the byte comparison with
    // CURRENT_STATE further down depends on it too.
    EXPECT_TRUE(text.endsWith("\t\"state_version\": 1\n}\n"));
    EXPECT_FALSE(text.contains("zzz"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    // Keys appear in sorted order.
    qsizetype last = -1;
    for (const QString &key : STATE_KEYS) {
        // The single tab keeps the search to top-level keys, since nested ones have two, and the
        // closing quote keeps "channel" from matching "channels". A key that is absent gives -1,
        // which is not greater than last, so the next line catches both a missing key and a wrong
        // order.
        const qsizetype at = text.indexOf("\n\t\"" + key.toUtf8() + "\":");
        ASSERT_GT(at, last) << key.toStdString();
        last = at;
    }
    EXPECT_EQ(UpdateRules::load_state(path, VC).to_json(), s.to_json());
}

TEST(SaveState, TextsSurviveEscapingRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    UpdateState s = UpdateRules::default_state(VC);
    // Holds what a JSON writer has to escape or may get wrong: quotes, a line break, a tab, a
    // backslash, letters outside ASCII, and an empty object and list. It is no complete pack
    // record, which is fine because the state takes records as stored.
    s.active = QJsonObject{{"revision", 2},
                                   {"notes", QJsonObject{{"ru", QJsonObject{{"kid", "Привет \"мир\"\n\t\\ ✓"}}},
                                                         {"en", QJsonObject{{"added", QJsonArray{"a", "b"}}}}}},
                                   {"empty", QJsonObject()},
                                   {"list", QJsonArray()}};
    ASSERT_TRUE(UpdateRules::save_state(path, s));
    EXPECT_EQ(UpdateRules::load_state(path, VC).to_json(), s.to_json());
}

TEST(AtomicWrite, ACrashBeforeTheMoveLeavesTheOldFileAndTheNextWriteWins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    UpdateState s = UpdateRules::default_state(VC);
    s.progress.manifest_revision = 3;
    ASSERT_TRUE(UpdateRules::save_state(path, s));

    // What a crash after writing the temporary file leaves behind (a
    // temporary name as QSaveFile makes them).
    const QString leftover = path + ".a1B2c3";
    // The text breaks off in the middle of a key, so reading it in place of the real file would
    // give defaults and revision 0.
    write(leftover, "{\"state_version\":1,\"manifest_rev");
    // Only the file at the exact path counts; the leftover beside it is neither read nor joined
    // in.
    EXPECT_EQ(UpdateRules::load_state(path, VC).progress.manifest_revision, 3);

    s.progress.manifest_revision = 4;
    // The new write must not stumble over the leftover, and the listing below shows that it does
    // not clean it up either.
    ASSERT_TRUE(UpdateRules::save_state(path, s));
    EXPECT_EQ(UpdateRules::load_state(path, VC).progress.manifest_revision, 4);
    // Hidden files are listed as well, so a temporary file whose name starts with a dot would show
    // up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"state.json", "state.json.a1B2c3"}))
        << "the write leaves no temporary file of its own";
}

TEST(AtomicWrite, CannotOpenTheTemporaryFileChangesNothing)
{
    QTemporaryDir dir;
    // A name at the file system's limit (255 bytes) leaves no room for the
    // temporary name the write needs beside it.
    const QString name(250, u'n');
    // A temporary name of the form seen above adds a dot and six characters: 250 + 7 = 257 bytes,
    // over the limit of 255, while the file itself can still be created.
    const QString path = dir.filePath(name);
    write(path, QString("старый").toUtf8());
    EXPECT_FALSE(UpdateRules::write_atomic(path, "новый"));
    // The old text has to be intact, which rules out falling back to writing straight into the
    // target.
    EXPECT_EQ(QString::fromUtf8(read(path)), "старый");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name}));

    // Missing parent folders are not created: the write fails, and the check below shows that not
    // even the first of them was made.
    EXPECT_FALSE(UpdateRules::write_atomic_bytes(dir.filePath("no/such/dir/file"), "x"));
    EXPECT_FALSE(QFile::exists(dir.filePath("no")));
}

TEST(AtomicWrite, AFileKeepsItsPermissionsWhenRewritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    ASSERT_TRUE(UpdateRules::write_atomic(path, "первый"));
    const QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner;
    // The rights of owner, group and others (not of the user running this).
    const auto rights = [&] {
        // Qt fills in the User flags according to who runs the process, so they are masked out to
        // leave values that can be compared with owner_only.
        return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    ASSERT_TRUE(QFile::setPermissions(path, owner_only));
    // When a new file takes the place of the old one it has rights of its own, so the old rights
    // must be carried over or the state would become readable by others.
    ASSERT_TRUE(UpdateRules::write_atomic(path, "второй"));
    EXPECT_EQ(QString::fromUtf8(read(path)), "второй");
    EXPECT_EQ(rights(), owner_only);
    // The pair write has to keep the rights as well. Here the first file exists and is replaced,
    // while the signature file is new.
    ASSERT_TRUE(UpdateRules::write_atomic_pair(path, "третий", dir.filePath("state.json.sig"), "sig"));
    EXPECT_EQ(QString::fromUtf8(read(path)), "третий");
    EXPECT_EQ(rights(), owner_only);
}

TEST(AtomicWrite, BytesAndTextLandWhole)
{
    QTemporaryDir dir;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The seven bytes are 00, 01, FF, a blank and "sig".
    const QByteArray bytes("\x00\x01\xff sig", 7);
    ASSERT_TRUE(UpdateRules::write_atomic_bytes(dir.filePath("m.json.sig"), bytes));
    EXPECT_EQ(read(dir.filePath("m.json.sig")), bytes);
    ASSERT_TRUE(UpdateRules::write_atomic(dir.filePath("t.txt"), "ёжик"));
    EXPECT_EQ(read(dir.filePath("t.txt")), QString("ёжик").toUtf8());
}

TEST(MoveReplace, RenamesOverFilesAndRemovesWhatBlocksTheRename)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    const QString dst = dir.filePath("dst");

    write(src, "new");
    write(dst, "old");
    // The source name must be gone afterwards: this is a move and not a copy.
    ASSERT_TRUE(UpdateRules::move_replace(src, dst));
    EXPECT_EQ(read(dst), "new");
    EXPECT_FALSE(QFile::exists(src));

    // A rename cannot replace an (empty) folder: it is removed, then renamed.
    write(src, "newer");
    // The folder stands where the file should go, and being empty it can be removed.
    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder")));
    ASSERT_TRUE(UpdateRules::move_replace(src, dir.filePath("folder")));
    EXPECT_EQ(read(dir.filePath("folder")), "newer");

    // A folder that cannot be removed stays, and so does the source.
    write(src, "kept");
    // The inner folder makes "full" non-empty. The move has to give up there without deleting what
    // is inside, and the source has to remain so that the caller can try again.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("full/inner")));
    EXPECT_FALSE(UpdateRules::move_replace(src, dir.filePath("full")));
    EXPECT_EQ(read(src), "kept");

    // No source: the target must survive.
    EXPECT_FALSE(UpdateRules::move_replace(dir.filePath("missing"), dst));
    EXPECT_EQ(read(dst), "new");
}

} // namespace

namespace {

// A state file's pack record as today's clients write it (tab-indented,
// sorted keys), with a key a later version might add.
const char *const STORED_RECORD = R"({
	"channel": "pilot",
	"contains_code": false,
	"file": "packs/7-0123abcd.pck",
	"future_key": [1, "x"],
	"manifest_file": "manifests/7-0123abcd.json",
	"notes": {
		"ru": {
			"kid": "Новое"
		}
	},
	"revision": 7,
	"sha256": "0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd",
	"sig_file": "manifests/7-0123abcd.json.sig",
	"size": 31457280
})";

TEST(PackRecordJson, ReadsAndWritesTodaysRecordsUnchanged)
{
    // Parsed and checked for being non-empty first, so a typing error in the literal above fails
    // here and not as a puzzling mismatch later.
    const QJsonObject stored = QJsonDocument::fromJson(STORED_RECORD).object();
    ASSERT_FALSE(stored.isEmpty());
    // from_json returns an optional: a record for an object like this one, and nothing for a null
    // or a plain number, as the last two checks show.
    const auto record = PackRecord::from_json(stored);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->revision, 7);
    EXPECT_EQ(record->channel, "pilot");
    EXPECT_EQ(record->size, 31457280);
    EXPECT_FALSE(record->contains_code);
    EXPECT_EQ(record->notes.value("ru").toObject().value("kid").toString(), "Новое");
    // The whole object is compared, "future_key" included, so a client that does not know a key
    // still writes it back when it saves the record.
    EXPECT_EQ(record->to_json(), stored);
    const QJsonObject state{{"active", stored}};
    // Compares the saved text as well as the values, which also covers how the numbers are
    // written: 31457280 must not turn into another notation.
    EXPECT_EQ(UpdateRules::state_json(QJsonObject{{"active", record->to_json()}}), UpdateRules::state_json(state));

    EXPECT_FALSE(PackRecord::from_json(QJsonValue()).has_value()) << "an empty slot";
    EXPECT_FALSE(PackRecord::from_json(17).has_value());
}

TEST(PackRecordJson, ARecordForADownloadNamesItsFilesByRevisionAndHash)
{
    const QJsonObject manifest{
        {"revision", 12},
        {"_issued_unix", 1700000000},
        {"pack", QJsonObject{{"id", "p"}, {"size", 4000}, {"sha256", QString(64, u'f')}, {"url", "u"}}},
        {"notes", QJsonObject{{"en", QJsonObject{}}}},
    };
    // The file names come from the revision and the first eight characters of the hash: revision
    // 12 and a hash of 64 times "f" give 12-ffffffff. The pack and its manifest share that stem,
    // and the signature adds ".sig" to the manifest's name.
    const PackRecord r = PackRecord::for_download(manifest, "stable");
    EXPECT_EQ(r.file, "packs/12-ffffffff.pck");
    EXPECT_EQ(r.manifest_file, "manifests/12-ffffffff.json");
    EXPECT_EQ(r.sig_file, "manifests/12-ffffffff.json.sig");
    EXPECT_EQ(r.size, 4000);
    // The manifest says nothing about code, and the record for a new download starts out as true;
    // the stored record above shows that a false is kept once written.
    EXPECT_TRUE(r.contains_code);
    // The nine keys a new record writes. The manifest's "id", "url" and "_issued_unix" are not
    // among them.
    EXPECT_EQ(r.to_json().keys(), (QStringList{"channel", "contains_code", "file", "manifest_file", "notes", "revision",
                                               "sha256", "sig_file", "size"}));
}

// A state file in the current form as today's clients save it: per-channel
// progress, failed hashes, the last fresh check, a stored installer offer.
const char *const CURRENT_STATE = R"({
	"active": {
		"channel": "pilot",
		"contains_code": false,
		"file": "packs/7-0123abcd.pck",
		"manifest_file": "manifests/7-0123abcd.json",
		"notes": {},
		"revision": 7,
		"sha256": "0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd",
		"sig_file": "manifests/7-0123abcd.json.sig",
		"size": 4096
	},
	"apk": {
		"url": "https://updates.example/apk/zelmora-12.apk",
		"version_code": 12
	},
	"attempts": 1,
	"base_version_code": 10,
	"bucket": 42,
	"channel": "pilot",
	"channels": {
		"stable": {
			"failed_revisions": [
				3
			],
			"manifest_issued": 1700000000,
			"manifest_revision": 5
		}
	},
	"current_notes": null,
	"failed_hashes": [
		"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
	],
	"failed_revisions": [
		6
	],
	"healthy_revision": 6,
	"last_check": 1700003600,
	"last_fresh_check": 1700003000,
	"manifest_issued": 1700002000,
	"manifest_revision": 7,
	"previous": null,
	"seen_notes_revision": 6,
	"seen_notes_version_code": 10,
	"staged": null,
	"state_version": 1
}
)";

TEST(UpdateStateJson, TheCurrentFormReadsAndSavesBackByteForByte)
{
    const auto file = QJsonDocument::fromJson(CURRENT_STATE).object();
    ASSERT_FALSE(file.isEmpty());
    const UpdateState state = UpdateState::from_json(file, VC);
    EXPECT_EQ(state.channel, "pilot");
    // The top-level revision, issue time and failed list belong to the channel in use, here pilot.
    // What was reached on stable waits under "channels" with its own revision, 5.
    EXPECT_EQ(state.progress.manifest_revision, 7);
    EXPECT_EQ(state.progress.failed_revisions, (QList<qint64>{6}));
    ASSERT_TRUE(state.channels.contains("stable"));
    EXPECT_EQ(state.channels.value("stable").manifest_revision, 5);
    EXPECT_EQ(state.failed_hashes, QStringList{QString(64, u'f')});
    EXPECT_EQ(state.last_fresh_check, 1700003000);
    EXPECT_EQ(PackRecord::from_json(state.active)->revision, 7);
    // Byte equality covers key order, tabs, number form and the final line break in one check, so
    // a change to any of them shows up here.
    EXPECT_EQ(UpdateRules::state_json(state.to_json()), QByteArray(CURRENT_STATE));

    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    write(path, CURRENT_STATE);
    // The inner load finishes before save_state starts writing, so reading and writing the same
    // path in one line is no conflict.
    ASSERT_TRUE(UpdateRules::save_state(path, UpdateRules::load_state(path, VC)));
    EXPECT_EQ(read(path), QByteArray(CURRENT_STATE));
}

TEST(UpdateStateJson, TheFlatFormMigratesToTheStableChannel)
{
    // Before per-channel progress: no "channels", one shared set.
    const char *const flat = R"({"state_version": 1, "channel": "%1", "manifest_revision": 9,
                                 "manifest_issued": 1700000000, "failed_revisions": [8], "bucket": 3})";
    // arg() puts the channel name in place of %1, so the two states below differ in nothing but
    // their channel.
    const UpdateState stable =
        UpdateState::from_json(QJsonDocument::fromJson(QString(flat).arg("stable").toUtf8()).object(), VC);
    // A flat file's progress is stable's. For a device on stable it stays at the top as 9,
    // 1700000000 and the failed revision 8, and no entry is needed under "channels".
    EXPECT_EQ(stable.progress, (UpdateState::Progress{9, 1700000000, {8}}));
    EXPECT_TRUE(stable.channels.isEmpty());

    // For a device on pilot the same numbers move under "channels" as stable's, and pilot begins
    // with empty progress.
    const UpdateState pilot = UpdateState::from_json(QJsonDocument::fromJson(QString(flat).arg("pilot").toUtf8()).object(), VC);
    EXPECT_EQ(pilot.progress, UpdateState::Progress());
    EXPECT_EQ(pilot.channels.value("stable"), (UpdateState::Progress{9, 1700000000, {8}}));

    // Once saved, the migrated state is in the current form and stays put.
    const QByteArray saved = UpdateRules::state_json(pilot.to_json());
    // Reading the saved text must not migrate it again. If it were taken for the flat form a
    // second time, pilot's empty progress would be moved over the numbers kept for stable.
    EXPECT_EQ(UpdateRules::state_json(UpdateState::from_json(QJsonDocument::fromJson(saved).object(), VC).to_json()), saved);
}

} // namespace
