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

// A folder that belongs to this user alone, created (mode 0700) when missing.
bool PrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        if (!QDir().mkpath(path)) return false;
        chmod(p.constData(), 0700);
    }
    struct stat st {};
    if (lstat(p.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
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
    if (access(QFile::encodeName(exeDir).constData(), W_OK) == 0) return exeDir;
    QString base = EnvPath("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = base + QStringLiteral("/ruvaro");
    QDir().mkpath(dir);
    return dir;
}

QString HelpFilePath() {
    const QString exeDir = ExecutableDir();
    const QString beside = exeDir + QStringLiteral("/help.html");
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/ruvaro/help.html"));
    if (QFileInfo::exists(installed)) return installed;
    return beside;
}

SingleInstance::SingleInstance(const QString& name) {
    QString dir = EnvPath("XDG_RUNTIME_DIR");
    struct stat st {};
    if (dir.isEmpty() || lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid()) {
        QString cache = EnvPath("XDG_CACHE_HOME");
        if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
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
    const int fd = open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return State::Unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? State::AlreadyRunning : State::Unavailable;
    }
    fd_ = fd;
    return State::Acquired;
}

bool OpenWithDesktop(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QStringList DesktopCalculators() {
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("galculator"),
            QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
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
