/*
 * Copies a file chunk by chunk, so memory use stays bounded whatever the file's size.
 */
#include "file_copy.h"

#include "updates/update_rules.h"

#include <QFile>
#include <QSaveFile>

bool copy_whole(const QString &source, const QString &target)
{
    QFile in(source);
    QSaveFile out(target);
    bool copied = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (copied && !in.atEnd()) {
        const QByteArray chunk = in.read(UpdateRules::HASH_CHUNK);
        // An empty read before the end is an error; taking it as progress could loop forever.
        copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    if (!copied) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
