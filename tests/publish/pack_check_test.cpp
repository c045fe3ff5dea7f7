// The structural pack check on packs that rcc really writes, damaged in
// the ways that crash a reader, and zelmora-publish refusing each damaged
// pack in `pack`, `release` and `verify`.
#include "common/rcc_check.h"
#include "common/rcc_file_check.h"
#include "publish_support.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace {

using rcc_check::Fault;

// Compresses well (rcc picks zstd or zlib for it) and is large enough to.
QByteArray compressible()
{
    // 200 entries that differ in their number alone. Each ends in a comma, so the "end" entry is
    // needed to close the object as valid JSON.
    QByteArray text = "{";
    for (int i = 0; i < 200; ++i)
        text += "\"key" + QByteArray::number(i) + "\": \"a translated text that repeats\",";
    return text + "\"end\": \"\"}";
}

// Noise rcc stores as it is.
QByteArray incompressible()
{
    QByteArray bytes;
    // A fixed start gives the same bytes in every run. It must not be 0, as shifts and xor would
    // then give 0 for ever.
    quint32 x = 2463534242u;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += static_cast<char>(x & 0xff);
    }
    return bytes;
}

// Writes `files` under `dir` and packs them with rcc --binary and `options`;
// empty on failure (the test then fails on its own assertion).
QByteArray rcc_pack(const QString &dir, const QStringList &options, const QList<QPair<QString, QByteArray>> &files)
{
    // The alias is the path inside the pack; the text between the tags is the file on disk,
    // relative to the .qrc.
    QString qrc = "<RCC><qresource prefix=\"/\">";
    for (const auto &[path, content] : files) {
        write_file(dir + "/src/" + path, content);
        // Paths go into XML, so the "&" in one of the test names has to be escaped here, while the
        // file on disk keeps the plain name.
        qrc += "<file alias=\"" + path.toHtmlEscaped() + "\">src/" + path.toHtmlEscaped() + "</file>";
    }
    write_file(dir + "/pack.qrc", (qrc + "</qresource></RCC>").toUtf8());
    QProcess rcc;
    // pack.qrc and out.pck are relative names, so rcc has to run in `dir`.
    rcc.setWorkingDirectory(dir);
    rcc.start(QStringLiteral(ZELMORA_TEST_RCC), QStringList{"--binary"} + options + QStringList{"pack.qrc", "-o", "out.pck"});
    if (!rcc.waitForFinished(120000) || rcc.exitCode() != 0) {
        ADD_FAILURE() << "rcc failed: " << rcc.readAllStandardError().toStdString();
        return {};
    }
    return read_file(dir + "/out.pck");
}

// The common content of the packs here: text that compresses, noise that does not, tiny files and
// a name outside ASCII. RccCheckAccepts counts on five files in four folders, and the damages look
// for entries of certain kinds, so a change here has to fit both.
const QList<QPair<QString, QByteArray>> &pack_files()
{
    static const QList<QPair<QString, QByteArray>> files{
        {"locales/en.json", compressible()},
        {"locales/de.json", "{}"},
        {"scenes/app.json", R"({"root":"app"})"},
        {"assets/ünïcode & co.png", incompressible()},
        {"boot/changelog.json", "{}"},
    };
    return files;
}

// Checks bytes in memory with the default limits unless told otherwise; check_file is the
// counterpart for a path.
rcc_check::Report check(const QByteArray &bytes, const rcc_check::Limits &limits = {})
{
    return rcc_check::check(reinterpret_cast<const unsigned char *>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()), limits);
}

// One set of rcc options that must give a pack the check accepts.
struct Variant {
    const char *name;
    QStringList options;
};

class RccCheckAccepts : public ::testing::TestWithParam<Variant> {};

TEST_P(RccCheckAccepts, EveryPackRccWritesAndQtReadsItAlike)
{
    QTemporaryDir dir;
    const QByteArray pack = rcc_pack(dir.path(), GetParam().options, pack_files());
    ASSERT_FALSE(pack.isEmpty());
    const rcc_check::Report report = check(pack);
    ASSERT_TRUE(report.ok()) << report.reason;
    // root, four folders, five files
    EXPECT_EQ(report.entries, 10u);
    EXPECT_EQ(report.files, 5u);
    // The root is at depth 0, a folder at 1 and a file in it at 2.
    EXPECT_EQ(report.depth, 2u);
    // The sum of the sizes before packing. It has to come out the same for every variant,
    // compressed or not, because the report counts what the files expand to.
    qint64 expanded = 0;
    for (const auto &file : pack_files())
        expanded += file.second.size();
    EXPECT_EQ(report.expanded_bytes, static_cast<std::uint64_t>(expanded));

    // Qt's own reader serves as a second opinion: a pack that the check accepts must also give
    // back the same contents. The separate root keeps these files apart from resources built into
    // the test.
    ASSERT_TRUE(QResource::registerResource(dir.filePath("out.pck"), "/rcc-check"));
    for (const auto &[path, content] : pack_files()) {
        QFile f(":/rcc-check/" + path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == content) << path.toStdString();
    }
    // Takes the same path and root as the registration, and comes before the folder is removed.
    QResource::unregisterResource(dir.filePath("out.pck"), "/rcc-check");
    EXPECT_TRUE(rcc_check::check_file(dir.filePath("out.pck")).ok());
}

// Format version 1 has entries of 14 bytes instead of 22, so it takes another path through the
// check. A threshold of 0 lets rcc keep a compressed copy even when it saves little.
INSTANTIATE_TEST_SUITE_P(
    Publish, RccCheckAccepts,
    ::testing::Values(Variant{"default", {}}, Variant{"zstd", {"--compress-algo", "zstd", "--threshold", "0"}},
                      Variant{"zlib", {"--compress-algo", "zlib", "--threshold", "0"}},
                      Variant{"uncompressed", {"--no-compress"}}, Variant{"version_1", {"--format-version", "1"}},
                      Variant{"version_2_zlib", {"--format-version", "2", "--compress-algo", "zlib"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RccCheck, TheInstalledResourceTreeAsAPackPasses)
{
    QTemporaryDir dir;
    QList<QPair<QString, QByteArray>> files;
    const QString root = qEnvironmentVariable("ZELMORA_SOURCE_DIR") + "/resources";
    for (const char *folder : {"locales", "assets", "scenes", "boot"}) {
        // Takes the files directly in the folder; subfolders are not followed.
        for (const QString &name : QDir(root + "/" + folder).entryList(QDir::Files))
            files.append({QString(folder) + "/" + name, read_file(root + "/" + folder + "/" + name)});
    }
    // A wrong or unset source folder would give no files, and a nearly empty pack would pass
    // without proving anything.
    ASSERT_GT(files.size(), 5);
    const rcc_check::Report report = check(rcc_pack(dir.path(), {}, files));
    EXPECT_TRUE(report.ok()) << report.reason;
    EXPECT_EQ(report.files, static_cast<std::uint32_t>(files.size()));
}

TEST(RccCheck, LimitsBoundDepthAndCount)
{
    QTemporaryDir dir;
    // "scenes" is at depth 1, the 34 folders "d" reach 35 and x.json is at 36. With the root that
    // makes 37 entries.
    QString deep = "scenes";
    for (int i = 0; i < 34; ++i)
        deep += "/d";
    const QByteArray pack = rcc_pack(dir.path(), {}, {{deep + "/x.json", "{}"}});
    EXPECT_EQ(check(pack).fault, Fault::TooDeep);
    rcc_check::Limits roomy;
    // 40 is above the 36 levels, so the same pack passes; depth was its one fault.
    roomy.max_depth = 40;
    EXPECT_TRUE(check(pack, roomy).ok());
    rcc_check::Limits few;
    // 37 entries against 20. The default depth limit is too small for this pack as well, but the
    // walk runs out of entries first.
    few.max_entries = 20;
    EXPECT_EQ(check(pack, few).fault, Fault::TooManyEntries);
}

// A pack's bytes with the offsets of its parts, for damaging them.
class PackBytes {
public:
    // The section offsets are read once, from the sound pack. They stay as they are when a damage
    // later overwrites the header, so the other helpers still find their places.
    explicit PackBytes(QByteArray bytes) : bytes(std::move(bytes))
    {
        version = get32(4);
        tree = get32(8);
        data = get32(12);
        names = get32(16);
        // Entries grew from 14 to 22 bytes with version 2; the fields used here lie in the first
        // 14 in both.
        entry_size = version >= 2 ? 22 : 14;
    }

    // Numbers in a pack are big-endian. These helpers check no bounds, so `at` has to leave room
    // for the whole number.
    quint32 get32(qsizetype at) const { return qFromBigEndian<quint32>(bytes.constData() + at); }
    quint16 get16(qsizetype at) const { return qFromBigEndian<quint16>(bytes.constData() + at); }
    void set32(qsizetype at, quint32 v) { qToBigEndian(v, bytes.data() + at); }
    void set16(qsizetype at, quint16 v) { qToBigEndian(v, bytes.data() + at); }

    // An entry holds its name's offset at 0 and its flags at 4. A folder has its child count at 6
    // and the index of its first child at 10; a file has its data offset at 10.
    qsizetype entry(int i) const { return tree + qsizetype(i) * entry_size; }
    quint16 flags(int i) const { return get16(entry(i) + 4); }
    // rcc writes the tree last, so every entry up to the end is one.
    int entries() const { return int((bytes.size() - tree) / entry_size); }
    // The n-th entry (after the root) whose flags are `wanted`.
    int find(quint16 wanted, int n = 0) const
    {
        // Starts at 1 to pass over the root. n counts down on matching entries alone, as && stops
        // before it otherwise: with n = 1 the first match lowers it to 0 and the second is
        // returned.
        for (int i = 1; i < entries(); ++i) {
            if (flags(i) == wanted && n-- == 0)
                return i;
        }
        // The failure is recorded and a usable index handed back, so the calling damage still runs
        // to its end.
        ADD_FAILURE() << "no entry with flags " << wanted;
        return 1;
    }
    int dir(int n = 0) const { return find(rcc_check::FLAG_DIRECTORY, n); }
    // A name is its length in 2 bytes, its hash in 4 and then its text in 2-byte units, so the
    // text starts at +6.
    qsizetype name_at(int i) const { return names + get32(entry(i)); }
    // For files alone; a folder keeps its first child's index in that field. The data starts with
    // its length in 4 bytes. For zlib the expanded size follows in 4 more, so the stream itself
    // starts at +8.
    qsizetype data_at(int i) const { return data + get32(entry(i) + 10); }

    QByteArray bytes;
    quint32 version = 0, tree = 0, data = 0, names = 0;
    int entry_size = 22;
};

// One way to damage a sound pack, and the fault that the check must report for it.
struct Damage {
    const char *name;
    // Changes the bytes in place, using offsets of the pack as rcc wrote it.
    std::function<void(PackBytes &)> apply;
    Fault fault;
    QStringList options = {}; // rcc options of the pack that is damaged
};

// For the rows that look for a zlib entry. The zstd rows use rcc's defaults and so need an rcc
// that picks zstd by itself. It stands before damages(), which copies it into its rows.
const QStringList ZLIB{"--compress-algo", "zlib", "--threshold", "0"};

// Each row damages a pack that rcc wrote and names the fault it must be
// refused with.
const std::vector<Damage> &damages()
{
    static const std::vector<Damage> rows{
        {"truncated_header", [](PackBytes &p) { p.bytes.truncate(12); }, Fault::TooSmall},
        {"truncated_version_3_header", [](PackBytes &p) { p.bytes.truncate(22); }, Fault::TooSmall},
        {"truncated_tree", [](PackBytes &p) { p.bytes.chop(5); }, Fault::ChildRange},
        {"truncated_at_half", [](PackBytes &p) { p.bytes.truncate(p.bytes.size() / 2); }, Fault::SectionOffset},
        {"bad_magic", [](PackBytes &p) { p.bytes[0] = 'x'; }, Fault::Magic},
        {"version_4", [](PackBytes &p) { p.set32(4, 4); }, Fault::Version},
        {"unknown_file_flags", [](PackBytes &p) { p.set32(20, 0x14); }, Fault::FileFlags},
        {"tree_offset_past_end", [](PackBytes &p) { p.set32(8, quint32(p.bytes.size() + 100)); }, Fault::SectionOffset},
        {"negative_data_offset", [](PackBytes &p) { p.set32(12, 0xfffffff0u); }, Fault::SectionOffset},
        {"names_offset_in_header", [](PackBytes &p) { p.set32(16, 4); }, Fault::SectionOffset},
        {"root_is_a_file", [](PackBytes &p) { p.set16(p.entry(0) + 4, 0); }, Fault::RootNotDirectory},
        {"loop_to_itself", [](PackBytes &p) { p.set32(p.entry(p.dir()) + 10, quint32(p.dir())); }, Fault::Loop},
        {"loop_to_root", [](PackBytes &p) { p.set32(p.entry(p.dir()) + 10, 0); }, Fault::Loop},
        {"shared_child",
         [](PackBytes &p) {
             // The second folder now claims one child, the first child of the first folder. An
             // entry reached by two paths is refused like a loop.
             p.set32(p.entry(p.dir(1)) + 6, 1);
             p.set32(p.entry(p.dir(1)) + 10, p.get32(p.entry(p.dir(0)) + 10));
         },
         Fault::Loop},
        {"huge_child_count", [](PackBytes &p) { p.set32(p.entry(0) + 6, 0x7fffffffu); }, Fault::TooManyEntries},
        {"child_offset_past_tree", [](PackBytes &p) { p.set32(p.entry(p.dir()) + 10, 100000); }, Fault::ChildRange},
        {"children_run_past_tree", [](PackBytes &p) { p.set32(p.entry(p.dir()) + 6, 40); }, Fault::ChildRange},
        {"name_offset_past_end",
         [](PackBytes &p) { p.set32(p.entry(p.find(0)), quint32(p.bytes.size() - p.names + 2)); }, Fault::NameOutside},
        {"name_text_past_end",
         [](PackBytes &p) {
             // The name's length and hash still inside, its text not.
             const qsizetype at = p.bytes.size() - 8;
             // Eight bytes before the end there is room for the length and hash (6 bytes) and one
             // character. The length of 100 then asks for 200 bytes of text. The write lands in
             // the last entry, past the 14 bytes used here.
             p.set32(p.entry(p.find(0)), quint32(at - p.names));
             p.set16(at, 100);
         },
         Fault::NameOutside},
        {"name_with_slash", [](PackBytes &p) { p.set16(p.name_at(p.find(0)) + 6, '/'); }, Fault::BadName},
        {"empty_name", [](PackBytes &p) { p.set16(p.name_at(p.find(0)), 0); }, Fault::BadName},
        {"name_hash_wrong", [](PackBytes &p) { p.bytes[p.name_at(p.find(0)) + 5] ^= 0x01; }, Fault::NameHash},
        {"children_out_of_order",
         [](PackBytes &p) {
             // Two of the root's folders change places, children and all.
             const qsizetype a = p.entry(1), b = p.entry(2);
             // Whole entries are swapped, so names and children still fit together and the order
             // is the one thing wrong. Qt searches siblings by name hash in halves, which fails on
             // an unsorted folder.
             const QByteArray first = p.bytes.mid(a, p.entry_size);
             p.bytes.replace(a, p.entry_size, p.bytes.mid(b, p.entry_size));
             p.bytes.replace(b, p.entry_size, first);
         },
         Fault::ChildOrder},
        {"unknown_entry_flags", [](PackBytes &p) { p.set16(p.entry(p.find(0)) + 4, 0x08); }, Fault::EntryFlags},
        {"directory_flagged_compressed", [](PackBytes &p) { p.set16(p.entry(p.dir()) + 4, 0x03); }, Fault::EntryFlags},
        {"data_offset_past_end", [](PackBytes &p) { p.set32(p.entry(p.find(0)) + 10, quint32(p.bytes.size())); },
         Fault::DataOutside},
        {"data_length_past_end", [](PackBytes &p) { p.set32(p.data_at(p.find(0)), 0x7fffffffu); }, Fault::DataOutside},
        {"zstd_frame_without_size", [](PackBytes &p) { p.bytes[p.data_at(p.find(rcc_check::FLAG_ZSTD)) + 8] = 0x00; },
         Fault::Compression},
        {"zstd_claims_four_gib",
         [](PackBytes &p) {
             // The 4 bytes skipped are the data length. The frame starts with 4 magic bytes, so
             // its descriptor is at +4.
             const qsizetype frame = p.data_at(p.find(rcc_check::FLAG_ZSTD)) + 4;
             p.bytes[frame + 4] = char(0xa0); // single segment, 4-byte content size
             // A single-segment frame has no window byte, so the content size follows the
             // descriptor directly. Four bytes of 0xff claim 4294967295 bytes.
             p.bytes.replace(frame + 5, 4, QByteArray(4, char(0xff)));
         },
         Fault::Compression},
        {"zstd_not_declared", [](PackBytes &p) { p.set32(20, 0); }, Fault::Compression},
        {"not_a_zstd_frame", [](PackBytes &p) { p.bytes[p.data_at(p.find(rcc_check::FLAG_ZSTD)) + 4] = 0; },
         Fault::Compression},
        {"zlib_claims_four_gib", [](PackBytes &p) { p.set32(p.data_at(p.find(rcc_check::FLAG_ZLIB)) + 4, 0xfffffff0u); },
         Fault::Compression, ZLIB},
        {"zlib_stream_header_broken", [](PackBytes &p) { p.bytes[p.data_at(p.find(rcc_check::FLAG_ZLIB)) + 8] = 0x11; },
         Fault::Compression, ZLIB},
    };
    return rows;
}

// Checks the pack before damaging it, so that the fault found afterwards is the work of `apply`.
QByteArray damaged(const QString &dir, const Damage &d)
{
    PackBytes pack(rcc_pack(dir, d.options, pack_files()));
    EXPECT_TRUE(check(pack.bytes).ok());
    d.apply(pack);
    return pack.bytes;
}

class RccCheckRefuses : public ::testing::TestWithParam<Damage> {};

TEST_P(RccCheckRefuses, ADamagedPackWithItsReason)
{
    QTemporaryDir dir;
    const QByteArray bytes = damaged(dir.path(), GetParam());
    const rcc_check::Report report = check(bytes);
    EXPECT_EQ(report.fault, GetParam().fault) << report.reason;
    EXPECT_FALSE(report.reason.empty());
    write_file(dir.filePath("bad.pck"), bytes);
    // The same damage read from disk must give the same fault as in memory.
    EXPECT_EQ(rcc_check::check_file(dir.filePath("bad.pck")).fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Publish, RccCheckRefuses, ::testing::ValuesIn(damages()),
                         [](const auto &info) { return std::string(info.param.name); });

// A missing file and an empty one are told apart: the first cannot be read, the second is read and
// too short for a header.
TEST(RccCheck, UnreadableAndEmptyFilesAreRefused)
{
    QTemporaryDir dir;
    EXPECT_EQ(rcc_check::check_file(dir.filePath("none.pck")).fault, Fault::Unreadable);
    write_file(dir.filePath("empty.pck"), {});
    EXPECT_EQ(rcc_check::check_file(dir.filePath("empty.pck")).fault, Fault::TooSmall);
}

// The publisher, handed each damaged pack: by its rcc, to release, and
// found in a host tree under a correctly signed manifest.
class PublisherRefuses : public ::testing::TestWithParam<Damage> {
protected:
    // Each test gets its own keys and its own damaged pack. rcc works in a subfolder, away from
    // the files that the test itself makes.
    void SetUp() override
    {
        ASSERT_EQ(run_tool({"keygen", "--out", dir.filePath("keys")}).exit_code, 0);
        bad = dir.filePath("bad.pck");
        write_file(bad, damaged(dir.filePath("rcc"), GetParam()));
    }
    QStringList release_args(const QString &pack, int revision) const
    {
        return {"release", "--host-dir", dir.filePath("host"), "--channel", "stable", "--revision",
                QString::number(revision), "--pack", pack, "--engine", UpdateRules::engine_tag(), "--min-version", "1",
                "--max-version", "100", "--key", dir.filePath("keys/pack-k1.key.pem")};
    }

    QTemporaryDir dir;
    QString bad;
};

TEST_P(PublisherRefuses, InPackReleaseAndVerify)
{
    // An rcc that writes the damaged pack.
    const QString fake_rcc = dir.filePath("fake-rcc");
    // The script looks for "-o", copies the damaged pack to the path after it and reports success;
    // without "-o" it exits with 1. The pack command thus sees an rcc that did its work, and its
    // own check has to catch the result.
    write_file(fake_rcc, QByteArray("#!/bin/sh\nwhile [ $# -gt 0 ]; do\n  if [ \"$1\" = -o ]; then cp '") + bad.toUtf8()
                             + "' \"$2\"; exit 0; fi\n  shift\ndone\nexit 1\n");
    // Without the execute permission the tool could not start the script, and the test would fail
    // for the wrong reason.
    QFile::setPermissions(fake_rcc, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    make_pack_source(dir.filePath("src"), "{}");
    const ToolRun packed = run_tool({"pack", dir.filePath("src"), "--out", dir.filePath("out.pck"), "--rcc", fake_rcc});
    EXPECT_EQ(packed.exit_code, 1) << packed.out.toStdString();
    EXPECT_TRUE(packed.err.contains("structural check")) << packed.err.toStdString();
    // A refused pack must not be left at the output path, where it could be taken for a finished
    // one.
    EXPECT_FALSE(QFile::exists(dir.filePath("out.pck")));

    const ToolRun released = run_tool(release_args(bad, 1));
    EXPECT_EQ(released.exit_code, 1);
    EXPECT_TRUE(released.err.contains("not a sound resource pack")) << released.err.toStdString();
    // With no manifest written, revision 1 is still free for the sound release below.
    EXPECT_FALSE(QFile::exists(dir.filePath("host/v2/stable/manifest.json")));

    // A sound release, whose stored pack is then swapped for the damaged
    // one under a manifest that announces it correctly.
    ASSERT_EQ(run_tool({"pack", dir.filePath("src"), "--out", dir.filePath("good.pck")}).exit_code, 0);
    ASSERT_EQ(run_tool(release_args(dir.filePath("good.pck"), 1)).exit_code, 0);
    // The tree holds one release, so the first file in the folder is its pack.
    const QString stored = dir.filePath("host/v2/packs/") + QDir(dir.filePath("host/v2/packs")).entryList(QDir::Files).value(0);
    write_file(stored, read_file(bad));
    // Size and digest are brought in line with the swapped file. Otherwise verify could refuse the
    // mismatch, and the structural check would not be what is tested.
    resign_manifest(dir.filePath("host"), "stable", dir.filePath("keys/pack-k1.key.pem"), [&](QJsonObject &m) {
        QJsonObject pack = m.value("pack").toObject();
        pack.insert("size", UpdateRules::file_size(stored));
        pack.insert("sha256", UpdateRules::sha256_file(stored));
        m.insert("pack", pack);
    });
    // Shows that the manifest is accepted as it stands, so the refusal below is about the pack.
    ASSERT_TRUE(client_parse(dir.filePath("host"), "stable", dir.filePath("keys")).ok());
    const ToolRun verified = run_tool({"verify", "--host-dir", dir.filePath("host"), "--channel", "stable", "--keys",
                                       dir.filePath("keys")});
    EXPECT_EQ(verified.exit_code, 1);
    EXPECT_TRUE(verified.err.contains("not a sound resource pack")) << verified.err.toStdString();
}

// Uses the same rows as RccCheckRefuses, so a new damage is tried on the check and on the
// publisher alike.
INSTANTIATE_TEST_SUITE_P(Publish, PublisherRefuses, ::testing::ValuesIn(damages()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
