// Folders, the single-instance lock and the desktop helpers.
#include "platform/System.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <climits>

namespace ruvaro::platform {
namespace {

QString ExecutablePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return {};
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

QString EnvPath(const char* name) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QString::fromLocal8Bit(v);
}

// A folder that belongs to this user alone, created (mode 0700) when missing;
// a folder of the user's own that others could read is closed to them.
bool PrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent) || (mkdir(p.constData(), 0700) != 0 && errno != EEXIST))
            return false;
    }
    struct stat st {};
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 0077) != 0 && chmod(p.constData(), 0700) != 0) return false;
    return true;
}

// The executable's folder holds the tape only when it is a folder of the
// user's own that the user may write to, and not a system folder where
// programs are installed (root owns and may write /usr/bin).
bool PortableFolder(const QString& dir) {
    const QByteArray p = QFile::encodeName(dir);
    struct stat st {};
    if (stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (access(p.constData(), W_OK) != 0) return false;
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    for (const char* system :
         {RUVARO_INSTALL_FULL_BINDIR, "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/games",
          "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"}) {
        if (canonical == QFileInfo(QString::fromUtf8(system)).canonicalFilePath()) return false;
    }
    return true;
}

}  // namespace

QString ExecutableDir() {
    const QString exe = ExecutablePath();
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString ExecutableBaseName() {
    const QString exe = ExecutablePath();
    return exe.isEmpty() ? QStringLiteral("MyPelmV1") : QFileInfo(exe).completeBaseName();
}

QString DataDir() {
    const QString forced = EnvPath("RUVARO_DATA_DIR");
    if (!forced.isEmpty()) {
        QDir().mkpath(forced);
        return QDir(forced).absolutePath();
    }
    const QString exeDir = ExecutableDir();
    if (PortableFolder(exeDir)) return exeDir;
    QString base = EnvPath("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = base + QStringLiteral("/ruvaro");
    PrivateFolder(dir);
    return dir;
}

QString HelpFilePath() {
    const QString exeDir = ExecutableDir();
    const QString beside = exeDir + QStringLiteral("/help.html");
    if (QFileInfo::exists(beside)) return beside;
    const QString installed =
        QDir::cleanPath(exeDir + QStringLiteral("/" RUVARO_DATA_DIR_FROM_BIN "/help.html"));
    if (QFileInfo::exists(installed)) return installed;
    return beside;
}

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

bool OpenWithDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QStringList DesktopCalculators() {
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
            QStringLiteral("galculator"), QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
}

QString StartDesktopCalculator() {
    for (const QString& name : DesktopCalculators()) {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty()) continue;
        if (QProcess::startDetached(program, {})) return name;
    }
    return {};
}

void PreferX11Backend() {
    if (!qgetenv("QT_QPA_PLATFORM").isEmpty()) return;
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && !qgetenv("DISPLAY").isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

}  // namespace ruvaro::platform
