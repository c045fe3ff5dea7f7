#pragma once

#include "test_files.h"
#include "updates/update_rules.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

// Runs the real zelmora-publish and reads the host trees it writes.
struct ToolRun {
    int exit_code = -1;
    QString out;
    QString err;
};

ToolRun run_tool(const QStringList &args);

QByteArray read_file(const QString &path);
using test_support::write_file;

// A source folder laid out like the client's resource tree.
void make_pack_source(const QString &dir, const QByteArray &locale_text);

// The manifest context a client of this build uses for `channel`, with the
// keys of a key folder.
ManifestContext client_context(const QString &channel, const QString &keys_dir, const QString &test_prefix = {});

// A SHA-256 signature of `data` made by the openssl command line tool with
// a PEM private key (the format manifests and key lists are signed in).
QByteArray openssl_sign(const QString &private_key, const QByteArray &data);

// Rewrites a channel's manifest through `edit` and signs it again with
// openssl, bypassing every check of the publisher.
void resign_manifest(const QString &host_dir, const QString &channel, const QString &private_key,
                     const std::function<void(QJsonObject &)> &edit);

// Unix seconds as the manifests write them.
QString iso_time(qint64 unix_seconds);

// The host tree's manifest as a client of this build parses it.
ParseResult client_parse(const QString &host_dir, const QString &channel, const QString &keys_dir,
                         const QString &test_prefix = {});
// The code a manifest was refused with; empty when it was taken.
QString refusal_of(const ParseResult &parsed);
