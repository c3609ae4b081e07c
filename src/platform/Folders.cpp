// Folders: the executable's, the tape's and the help page's.
#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>

namespace ruvaro::platform {
namespace {

// Reads the /proc/self/exe link. readlink writes no terminating NUL, so only its n bytes are
// turned into the string; at most PATH_MAX bytes are read into a buffer one larger. Any failure (n
// <= 0) gives an empty string, and the callers below fall back from it.
QString ExecutablePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return {};
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

// The executable's folder holds the tape only when it is a folder of the
// user's own that the user may write to, and not a system folder where
// programs are installed (root owns and may write /usr/bin).
bool PortableFolder(const QString& dir) {
    const QByteArray p = QFile::encodeName(dir);
    struct stat st {};
    // stat follows links, so the folder a link points to is what is checked; it must be a folder
    // owned by the effective user.
    if (stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (access(p.constData(), W_OK) != 0) return false;
    // Both sides are compared in canonical form, so a link to /usr/bin still counts as a system
    // folder. A listed folder that does not exist canonicalizes to empty, and dir itself exists
    // here, so the two never match by being empty.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    for (const char* system :
         {RUVARO_INSTALL_FULL_BINDIR, "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/games",
          "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"}) {
        if (canonical == QFileInfo(QString::fromUtf8(system)).canonicalFilePath()) return false;
    }
    return true;
}

}  // namespace

QString EnvPath(const char* name) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QString::fromLocal8Bit(v);
}

bool PrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // The mode is still narrowed by the umask. EEXIST is accepted for now and checked below. On
    // any other error the parents are made and the mkdir is tried once more.
    if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent) || (mkdir(p.constData(), 0700) != 0 && errno != EEXIST))
            return false;
    }
    struct stat st {};
    // lstat, not stat, so a link named path is refused even when it leads to a folder of the
    // user's.
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Any group or other bit closes the folder: 0755 & 0077 = 0055, which is nonzero, so it is set
    // to 0700.
    if ((st.st_mode & 0077) != 0 && chmod(p.constData(), 0700) != 0) return false;
    return true;
}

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
        // The result of mkpath is not checked. A relative value is made absolute against the
        // current folder.
        QDir().mkpath(forced);
        return QDir(forced).absolutePath();
    }
    const QString exeDir = ExecutableDir();
    if (PortableFolder(exeDir)) return exeDir;
    QString base = EnvPath("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = base + QStringLiteral("/ruvaro");
    // The folder is returned even when PrivateFolder fails.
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
    // When neither file exists, the path beside the executable is still returned.
    return beside;
}

}  // namespace ruvaro::platform
