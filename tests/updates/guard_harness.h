#pragma once

// A real updates host for the update service: a loopback HTTP server that
// serves manifests signed at test time with a fresh P-256 key, their
// signatures and packs (real rcc resource files or plain bytes). Each
// simulated start of the app is a fresh UpdateGuard on the same data
// directory, with the mounted packs of the previous "process" dropped.
#include "http_fixture.h"
#include "test_keys.h"
#include "updates/update_guard.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class GuardTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // A new start of the app: the previous service is gone, packs unmounted.
    UpdateGuard &boot();
    // The same start as the splash makes it: check in boot mode, then mount.
    MountResult boot_and_mount();

    CheckResult check(CheckMode mode = CheckMode::background);

    // A manifest for the test host's "stable" channel, compatible with this
    // build; `pack` absent for one that calls for the base version.
    QJsonObject manifest(int revision, const std::optional<QJsonObject> &pack = std::nullopt) const;
    // Serves bytes at the top of the host and describes them as a pack.
    QJsonObject pack_object(const QString &name, const QByteArray &bytes, qint64 declared_size = -1);
    // Publishes a manifest (and its signature) for a channel.
    void publish(const QJsonObject &manifest, const QString &channel = QStringLiteral("stable"));
    // Publishes a manifest announcing a real pack built with rcc from the files.
    QJsonObject publish_pack(int revision, const QList<QPair<QString, QByteArray>> &files,
                             const QJsonObject &notes = {});

    // Publishes revision 2 with a 4000-byte pack at "/slow.pck" whose
    // transfer stops after its first 1000 bytes until the test releases it.
    void publish_stalled_pack();

    QByteArray make_pack(const QList<QPair<QString, QByteArray>> &files);
    // A real pack of exactly `size` bytes (one incompressible file), for
    // the cases where only the size of a pack matters: packs that are no
    // resource file fail the structural check before they are staged.
    QByteArray pack_of_size(qint64 size);
    static QByteArray bytes_of_size(qint64 size, char seed = 'a');

    QString updates(const QString &relative = {}) const;
    QJsonObject state_file() const;
    static QStringList files_in(const QString &folder);
    QString marker() const; // "marker.txt" as the resource tree answers it now

    HttpFixture host;
    QTemporaryDir scratch;
    std::unique_ptr<UpdateGuard> guard;

private:
    int _packs_made = 0;
};
