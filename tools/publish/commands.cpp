/*
 * Implements the subcommands of a publishing tool, which make signing keys, build packs, and
 * write, check and serve a tree of signed manifests. A command declares its options in an Options
 * parser, checks them, opens the host tree where it needs one, and passes the work to a class such
 * as Publisher or PackBuilder. Results go to stdout, errors and warnings to stderr. The returned
 * int is the status: 0 for success, 1 for failed work, 2 for wrong usage. Commands meet only in
 * the files they leave, so keygen's output feeds the signing commands and verify.
 */
#include "commands.h"

#include "host_check.h"
#include "host_tree.h"
#include "key_lists.h"
#include "pack_builder.h"
#include "release.h"
#include "signing_key.h"
#include "static_server.h"
#include "updates/update_rules.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace commands {
namespace {

// USAGE stays apart from FAILED so that a caller can tell a mistyped command line from work that
// went wrong.
constexpr int OK = 0;
constexpr int FAILED = 1;
constexpr int USAGE = 2;

void out(const QString &line)
{
    // The line is passed as an argument and not as the format, because texts such as "rollout 25%"
    // hold a percent sign. The flush lets a script reading through a pipe see the line at once,
    // even while the process keeps running.
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Hands back the code it was given, so a command can print its message and leave in one statement.
int fail(const QString &line, int code = FAILED)
{
    std::fprintf(stderr, "zelmora-publish: %s\n", qPrintable(line));
    return code;
}

// An error whose code is "usage" ends with 2, like a bad option caught in this namespace; other
// codes end with 1. Checks made deeper down can thus still count as wrong usage.
int fail(const zelmora::Error &e)
{
    return fail(e.detail, e.code == QLatin1String("usage") ? USAGE : FAILED);
}

// The lines scripts read after a manifest was signed and written.
void out_published(const ReleaseReport &report)
{
    // Only %3 is replaced and the percent sign after it stays, so a rollout of 25 prints as
    // "rollout 25%".
    out(QStringLiteral("published %1 revision %2 rollout %3%").arg(report.manifest_path).arg(report.revision).arg(report.rollout));
    out(QStringLiteral("expires %1 (re-sign before then: zelmora-publish rollout)").arg(report.expires_at));
}

// A parser for one subcommand; the program name slot is filled in so that
// QCommandLineParser sees an ordinary argument list.
struct Options {
    QCommandLineParser parser;

    explicit Options(const QString &description)
    {
        parser.setApplicationDescription(description);
        // Without this mode "-out" would be split into the short options o, u and t; with it,
        // "-out" means the same as "--out".
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }
    // Naming a placeholder is what makes the parser expect a value; flag leaves it out, so its
    // option stands alone.
    void value(const char *name, const char *help, const char *placeholder = "VALUE")
    {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help), QString::fromLatin1(placeholder)));
    }
    void flag(const char *name, const char *help)
    {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help)));
    }
    bool parse(const QStringList &args)
    {
        // Unlike process, parse returns on an error instead of ending the program, so the message
        // can go through fail and the caller returns USAGE. The args must begin after the
        // subcommand, since the parser skips the first entry as the program name.
        if (parser.parse(QStringList{QStringLiteral("zelmora-publish")} + args))
            return true;
        fail(parser.errorText(), USAGE);
        return false;
    }
    // Gives an empty string for an absent option and the last value for a repeated one; options
    // that may be repeated are read with all.
    QString get(const char *name) const { return parser.value(QString::fromLatin1(name)); }
    QStringList all(const char *name) const { return parser.values(QString::fromLatin1(name)); }
    bool has(const char *name) const { return parser.isSet(QString::fromLatin1(name)); }

    // Required options, named in one message when missing.
    bool require(std::initializer_list<const char *> names) const
    {
        QStringList missing;
        for (const char *n : names) {
            // Testing the text and not has means that an option given with an empty value, such as
            // --key "", also counts as missing.
            if (get(n).isEmpty())
                missing << QStringLiteral("--") + QString::fromLatin1(n);
        }
        if (missing.isEmpty())
            return true;
        fail(QStringLiteral("missing %1").arg(missing.join(QStringLiteral(", "))), USAGE);
        return false;
    }
    // A whole number option; `fallback` when absent.
    bool integer(const char *name, qint64 fallback, qint64 *value) const
    {
        // Asks has and not for the text, so an option given with an empty value is an error and
        // does not quietly become the fallback.
        if (!has(name)) {
            *value = fallback;
            return true;
        }
        // The whole text must be a base 10 number: "30" gives 30, while "30d" fails and leaves 0
        // in *value, so callers must stop on false. The range is not looked at here.
        bool ok = false;
        *value = get(name).toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("--%1 must be a whole number").arg(QString::fromLatin1(name)), USAGE);
        return ok;
    }
};

QString rcc_path(const Options &o)
{
    // Precedence is --rcc, then the environment variable, then the path fixed at build time. An
    // empty variable counts as unset, but an empty --rcc is returned as it is, because has only
    // asks whether the option was given.
    if (o.has("rcc"))
        return o.get("rcc");
    const QString env = qEnvironmentVariable("ZELMORA_RCC");
    if (!env.isEmpty())
        return env;
    return QStringLiteral(ZELMORA_DEFAULT_RCC);
}

bool write_new(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms)
{
    QFile f(path);
    // NewOnly makes the open fail when the file exists, so a key file that appears after keygen's
    // own check is still not overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, perms))
        return false;
    // The write may only fill a buffer, so flush is part of the result: an error such as a full
    // disk can first show up there.
    return f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

// Returns USAGE so that the caller can use the result as its status. The text is kept by hand,
// apart from the Options declarations, so a changed option has to be changed in both places.
int usage()
{
    std::fprintf(stderr,
                 "usage: zelmora-publish <command> [options]\n"
                 "  keygen  --out DIR [--type p256|rsa3072] [--slot 1|2]\n"
                 "  pack    SRC_DIR --out FILE.pck [--rcc PATH]\n"
                 "  release --host-dir DIR --channel stable|pilot --revision N [--pack FILE.pck]\n"
                 "          --engine TAG --min-version V --max-version V [--rollout P] [--notes FILE]\n"
                 "          [--apk-version-code C --apk-version-name NAME --apk-file F]\n"
                 "          --key PRIVATE.pem [--base-url URL] [--pack-id ID] [--no-code] [--issued-at T]\n"
                 "          [--expires-in DAYS] [--force]\n"
                 "  rollout --host-dir DIR --channel C --percent P --key PRIVATE.pem [--base-url URL]\n"
                 "          [--expires-in DAYS]\n"
                 "  keylist --host-dir DIR --key COMPILED_IN_PRIVATE.pem [--allow PUBLIC.pem]...\n"
                 "          [--revoke PUBLIC.pem|SHA256]... [--sequence N] [--issued-at T]\n"
                 "  verify  --host-dir DIR --channel C --keys DIR [--base-url URL]\n"
                 "  serve   --host-dir DIR --listen 127.0.0.1:PORT\n"
                 "Run a command with --help for its options.\n");
    return USAGE;
}

// Checks the option values before touching the disk, so a wrong type or slot leaves no folder
// behind.
int keygen(const QStringList &args)
{
    Options o(QStringLiteral("Make a signing key pair for manifests."));
    o.value("out", "folder for the key files", "DIR");
    o.value("type", "p256 (default) or rsa3072", "TYPE");
    o.value("slot", "client key slot, 1 (default) or 2", "N");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    if (!o.require({"out"}))
        return USAGE;
    const QString type = o.has("type") ? o.get("type") : QStringLiteral("p256");
    if (type != QLatin1String("p256") && type != QLatin1String("rsa3072"))
        return fail(QStringLiteral("--type must be p256 or rsa3072"), USAGE);
    const QString slot = o.has("slot") ? o.get("slot") : QStringLiteral("1");
    if (slot != QLatin1String("1") && slot != QLatin1String("2"))
        return fail(QStringLiteral("--slot must be 1 or 2"), USAGE);

    const QString dir = QDir(o.get("out")).absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    // Slot 1 in /keys gives /keys/pack-k1.key.pem and /keys/pack-k1.pub.pem. The help of verify's
    // --keys names the same public files, so the naming has to stay in step.
    const QString stem = dir + QStringLiteral("/pack-k") + slot;
    const QString priv = stem + QStringLiteral(".key.pem");
    const QString pub = stem + QStringLiteral(".pub.pem");
    // Either file alone is enough to stop, as writing the other would put halves of two different
    // keys side by side.
    if (QFileInfo::exists(priv) || QFileInfo::exists(pub))
        return fail(QStringLiteral("%1 already holds a key for slot %2; refusing to overwrite it").arg(dir, slot));

    // The key is generated before a file is opened, so a failure here leaves no key file.
    auto key = SigningKey::generate(type == QLatin1String("p256") ? SigningKey::Type::P256 : SigningKey::Type::Rsa3072);
    if (!key)
        return fail(key.error());
    // Owner-only from the first byte: the file is created with these rights.
    if (!write_new(priv, key->private_pem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("cannot write %1").arg(priv));
    // Others may read this half, as it is meant to be handed out. It is written second, so this
    // run creates a public file only after its private half was written.
    if (!write_new(pub, key->public_pem(),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("cannot write %1").arg(pub));
    out(QStringLiteral("private key %1 (keep it secret, off the host)").arg(priv));
    out(QStringLiteral("public key  %1 (goes into the client's key folder)").arg(pub));
    return OK;
}

int pack(const QStringList &args)
{
    Options o(QStringLiteral("Build a resource pack from a folder laid out like the client's resource tree."));
    o.parser.addPositionalArgument(QStringLiteral("SRC_DIR"), QStringLiteral("folder to pack"));
    o.value("out", "the pack file to write (.pck)", "FILE");
    o.value("rcc", "path of Qt's rcc", "PATH");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    // The parser accepts any number of positional arguments, so the count is checked here. An
    // unquoted path with a space arrives as two and is refused.
    if (o.parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("pack takes exactly one SRC_DIR"), USAGE);
    if (!o.require({"out"}))
        return USAGE;

    const auto report = PackBuilder(rcc_path(o)).build(o.parser.positionalArguments().first(), o.get("out"));
    if (!report)
        return fail(report.error());
    // Warnings leave the status at 0 and go to stderr, which keeps stdout to the one summary line.
    for (const QString &w : report->warnings)
        std::fprintf(stderr, "warning: %s\n", qPrintable(w));
    out(QStringLiteral("%1: %2 files, %3 bytes, sha256 %4")
            .arg(o.get("out"))
            .arg(report->files.size())
            .arg(report->size)
            .arg(report->sha256));
    return OK;
}

int release(const QStringList &args)
{
    Options o(QStringLiteral("Publish a signed channel manifest (with or without a pack) into a host tree."));
    // These options take a value and share the default placeholder; the two switches after the
    // loop are declared with flag instead.
    for (const auto &[name, help] : std::initializer_list<std::pair<const char *, const char *>>{
             {"host-dir", "the host tree"}, {"channel", "stable or pilot"}, {"revision", "publication number"},
             {"pack", "the pack file (omit to send clients back to their installed version)"},
             {"pack-id", "publisher's pack identifier (default r<revision>)"},
             {"engine", "engine tag the pack is built for"}, {"min-version", "lowest version code"},
             {"max-version", "highest version code"}, {"rollout", "share of devices, 0 to 100 (default 100)"},
             {"notes", "release notes JSON file"}, {"apk-version-code", "newer installer's version code"},
             {"apk-version-name", "newer installer's version name"}, {"apk-file", "the newer installer"},
             {"key", "private key PEM"}, {"base-url", "URL the host tree is served under"},
             {"issued-at", "publication time YYYY-MM-DDTHH:MM:SSZ (default now)"},
             {"expires-in", "days until clients refuse the manifest as stale (default 30)"}})
        o.value(name, help);
    o.flag("no-code", "the pack carries no program logic");
    o.flag("force", "allow a revision more than 1000000 above the current one");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    if (!o.require({"host-dir", "channel", "revision", "min-version", "max-version", "key"}))
        return USAGE;
    // Kept out of the list above so that the message can show this build's engine tag as a hint.
    // The tag is not filled in by itself; the user has to state it.
    if (o.get("engine").isEmpty())
        return fail(QStringLiteral("missing --engine (the runtime of this build is %1)").arg(UpdateRules::engine_tag()), USAGE);

    ReleaseRequest r;
    // The chain stops at the first bad number, so one message is printed. The 0 for revision,
    // min-version and max-version is never used, as require has already refused their absence. A
    // missing --rollout does become 100 and a missing --apk-version-code 0.
    if (!o.integer("revision", 0, &r.revision) || !o.integer("min-version", 0, &r.min_version)
        || !o.integer("max-version", 0, &r.max_version) || !o.integer("rollout", 100, &r.rollout)
        || !o.integer("apk-version-code", 0, &r.apk_version_code)
        || !o.integer("expires-in", update_limits::DEFAULT_EXPIRY_DAYS, &r.expires_in_days))
        return USAGE;
    r.force = o.has("force");
    r.channel = o.get("channel");
    // Text options left out arrive as empty strings; for the pack, that asks for a manifest
    // without one.
    r.pack_file = o.get("pack");
    r.pack_id = o.get("pack-id");
    // The switch is negative: a release is marked as containing code unless --no-code is given.
    r.contains_code = !o.has("no-code");
    r.engine = o.get("engine");
    r.notes_file = o.get("notes");
    r.apk_version_name = o.get("apk-version-name");
    r.apk_file = o.get("apk-file");
    r.key_file = o.get("key");
    r.issued_at = o.get("issued-at");

    // Opened after the options are read, so a wrong number is reported before the tree is touched.
    auto tree = HostTree::open(o.get("host-dir"), o.get("base-url"));
    if (!tree)
        return fail(tree.error());
    const auto report = Publisher(tree.value()).release(r);
    if (!report)
        return fail(report.error());
    out_published(report.value());
    // The pack URL in the report, not the --pack option, decides which line is printed, so the
    // output tells what was published.
    out(report->pack_url.isEmpty() ? QStringLiteral("no pack: clients return to their installed version")
                                   : QStringLiteral("pack %1 sha256 %2").arg(report->pack_url, report->pack_sha256));
    if (tree->is_development())
        out(QStringLiteral("development clients: ZELMORA_UPDATES_TEST_BASE=%1").arg(tree->test_prefix()));
    return OK;
}

int rollout(const QStringList &args)
{
    Options o(QStringLiteral("Re-sign the current manifest of a channel with another rollout share."));
    o.value("host-dir", "the host tree", "DIR");
    o.value("channel", "stable or pilot", "C");
    o.value("percent", "share of devices, 0 to 100", "P");
    o.value("key", "private key PEM", "FILE");
    o.value("base-url", "URL the host tree is served under", "URL");
    o.value("issued-at", "publication time (default now)", "T");
    o.value("expires-in", "days until clients refuse the manifest as stale (default 30)", "DAYS");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    if (!o.require({"host-dir", "channel", "percent", "key"}))
        return USAGE;
    qint64 percent = 0, days = 0;
    // The 0 for percent cannot take effect, as require has refused its absence; a forgotten option
    // never sets the share to 0. The lifetime is not carried over: without --expires-in the
    // default is passed, even if release was run with another number of days.
    if (!o.integer("percent", 0, &percent) || !o.integer("expires-in", update_limits::DEFAULT_EXPIRY_DAYS, &days))
        return USAGE;
    auto tree = HostTree::open(o.get("host-dir"), o.get("base-url"));
    if (!tree)
        return fail(tree.error());
    // Only the share, the key and the times are handed over. A different pack or version range
    // needs release.
    const auto report = Publisher(tree.value()).set_rollout(o.get("channel"), percent, o.get("key"), o.get("issued-at"), days);
    if (!report)
        return fail(report.error());
    out_published(report.value());
    return OK;
}

int verify(const QStringList &args)
{
    Options o(QStringLiteral("Check a channel of a host tree as a client would."));
    o.value("host-dir", "the host tree", "DIR");
    o.value("channel", "stable or pilot", "C");
    o.value("keys", "folder with pack-k1.pub.pem / pack-k2.pub.pem", "DIR");
    o.value("base-url", "URL the host tree is served under", "URL");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    // No private key is asked for, so the check can run on a machine that holds only the public
    // files.
    if (!o.require({"host-dir", "channel", "keys"}))
        return USAGE;
    auto tree = HostTree::open(o.get("host-dir"), o.get("base-url"));
    if (!tree)
        return fail(tree.error());
    const auto report = check_host(tree.value(), o.get("channel"), o.get("keys"));
    if (!report)
        return fail(report.error());
    out(QStringLiteral("ok: %1 revision %2 rollout %3% %4")
            .arg(o.get("channel"))
            .arg(report->revision)
            .arg(report->rollout)
            .arg(report->has_pack ? QStringLiteral("pack verified") : QStringLiteral("no pack")));
    // The expiry and key list lines appear only when the report has something to show, so a script
    // must not count on a fixed number of lines.
    if (!report->expires_at.isEmpty())
        out(QStringLiteral("expires %1").arg(report->expires_at));
    if (report->key_list_sequence > 0)
        out(QStringLiteral("key list sequence %1 verified").arg(report->key_list_sequence));
    // Notes do not change the status, which is still 0, so a script has to read the output to
    // notice them.
    for (const QString &n : report->notes)
        out(QStringLiteral("note: ") + n);
    return OK;
}

int keylist(const QStringList &args)
{
    Options o(QStringLiteral("Write and sign the host's key list: the keys that may sign manifests besides the "
                             "compiled-in ones, and the revoked keys."));
    o.value("host-dir", "the host tree", "DIR");
    o.value("key", "private half of a compiled-in key (pack-k1 or pack-k2), which signs the list", "FILE");
    o.value("allow", "a public key PEM that may sign manifests (repeatable)", "FILE");
    o.value("revoke", "a public key PEM file or its SHA-256 fingerprint to revoke (repeatable)", "KEY");
    o.value("sequence", "the list's sequence number (default: one above the current)", "N");
    o.value("issued-at", "time of the list (default now)", "T");
    o.value("base-url", "URL the host tree is served under", "URL");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    if (!o.require({"host-dir", "key"}))
        return USAGE;
    KeyListRequest r;
    // Here 0 stands for no number given, so an explicit --sequence 0 means the same as leaving the
    // option out.
    if (!o.integer("sequence", 0, &r.sequence))
        return USAGE;
    r.key_file = o.get("key");
    // Reading with all keeps each repeated value, where get would return only the last. The revoke
    // entries may mix file names and fingerprints and are not told apart here.
    r.allow = o.all("allow");
    r.revoke = o.all("revoke");
    r.issued_at = o.get("issued-at");
    auto tree = HostTree::open(o.get("host-dir"), o.get("base-url"));
    if (!tree)
        return fail(tree.error());
    const auto report = KeyListPublisher(tree.value()).publish(r);
    if (!report)
        return fail(report.error());
    out(QStringLiteral("published %1 sequence %2").arg(report->path).arg(report->sequence));
    // The word "none" makes an empty list visible, where the line would otherwise end after the
    // colon.
    out(QStringLiteral("listed: %1").arg(report->listed.isEmpty() ? QStringLiteral("none") : report->listed.join(u' ')));
    out(QStringLiteral("revoked: %1").arg(report->revoked.isEmpty() ? QStringLiteral("none") : report->revoked.join(u' ')));
    return OK;
}

int serve(const QStringList &args)
{
    Options o(QStringLiteral("Serve a host tree over plain HTTP for development runs."));
    o.value("host-dir", "the host tree", "DIR");
    o.value("listen", "HOST:PORT (PORT 0 picks a free one)", "ADDR");
    o.parser.addHelpOption();
    if (!o.parse(args))
        return USAGE;
    if (!o.require({"host-dir", "listen"}))
        return USAGE;
    const QString listen = o.get("listen");
    // The last colon splits host from port, so a host with colons of its own stays whole:
    // "[::1]:8080" gives "[::1]" and 8080.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool ok = false;
    // Requiring colon > 0 turns away both a missing colon (-1) and an empty host (0); ok then
    // stays false and the test below reports it. "localhost:" fails too, since an empty port is
    // not a number. Port 0 is within the range and asks for a free port.
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("--listen must be HOST:PORT"), USAGE);
    const QString root = QDir(o.get("host-dir")).absolutePath();
    // Unlike keygen, this command does not create the folder, so a mistyped path is reported
    // before a server is started.
    if (!QFileInfo(root).isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(root));
    // What run returns becomes the status of the command.
    return StaticServer(root).run(listen.left(colon), port);
}

} // namespace commands
