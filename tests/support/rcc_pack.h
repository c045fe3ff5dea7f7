#pragma once

// Real resource packs for tests, built with rcc --binary as the publisher
// builds them: the given files sit at the pack's root under their paths.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QTemporaryDir;

namespace test_support {

// Resource-tree path -> content.
using PackFiles = QList<QPair<QString, QByteArray>>;

// Writes the files below src_dir and compiles them into the pack out.
// Returns an empty string on success, otherwise what went wrong (rcc's
// complaint included), for the test's failure message.
QString build_pack(const QString &src_dir, const PackFiles &files, const QString &out);

// The pack <name>.pck in dir, its sources in <name>-src beside it. Returns
// the pack's path, or an empty string when it could not be built.
QString make_pack(const QTemporaryDir &dir, const QString &name, const PackFiles &files);

} // namespace test_support
