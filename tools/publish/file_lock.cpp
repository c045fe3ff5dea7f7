/*
 * Holds an flock on an open descriptor from acquire() until the destructor unlocks and closes it.
 */
#include "file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::~FileLock()
{
    if (_fd >= 0) {
        ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}

bool FileLock::acquire()
{
    QDir().mkpath(QFileInfo(_path).absolutePath());
    // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor, and with it the
    // lock.
    _fd = ::open(QFile::encodeName(_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_fd < 0)
        return false;
    return ::flock(_fd, LOCK_EX) == 0;
}
