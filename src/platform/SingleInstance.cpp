// The single-instance lock.
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/Folders.h"

namespace ruvaro::platform {

SingleInstance::SingleInstance(const QString& name) {
    // The runtime folder serves only when it is the user's own and nobody else
    // may write to it: otherwise another user could plant or remove the lock.
    QString dir = EnvPath("XDG_RUNTIME_DIR");
    struct stat st {};
    if (dir.isEmpty() || lstat(QFile::encodeName(dir).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0022) != 0) {
        QString cache = EnvPath("XDG_CACHE_HOME");
        if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
            cache = QDir::homePath() + QStringLiteral("/.cache");
        QDir().mkpath(cache);
        dir = cache + QStringLiteral("/ruvaro");
        if (!PrivateFolder(dir)) dir.clear();
    }
    if (!dir.isEmpty()) path_ = dir + QLatin1Char('/') + name;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

SingleInstance::State SingleInstance::Acquire() {
    if (fd_ >= 0) return State::Acquired;
    if (path_.isEmpty()) return State::Unavailable;
    const int fd = open(QFile::encodeName(path_).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return State::Unavailable;
    // Only a regular file of the user's own is a lock.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return State::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? State::AlreadyRunning : State::Unavailable;
    }
    fd_ = fd;
    return State::Acquired;
}

}  // namespace ruvaro::platform
