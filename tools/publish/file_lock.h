#pragma once

#include <QString>

// An exclusive advisory lock (flock) on a file, held until destruction, so
// two publications on one channel cannot interleave their read-check-write.
class FileLock {
public:
    explicit FileLock(QString path) : _path(std::move(path)) {}
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits for the lock; false when the lock file cannot be opened.
    bool acquire();

private:
    QString _path;
    int _fd = -1;
};
