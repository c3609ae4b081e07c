// The program's place in the system: folders, single instance, desktop helpers.
#pragma once

#include <QString>
#include <QStringList>

namespace ruvaro::platform {

// The folder of the running executable, without a trailing '/'.
QString ExecutableDir();
// The executable's base name ("MyPelmV1").
QString ExecutableBaseName();

// Where the tape lies: the executable's folder when it is the user's own and
// writable and not a system folder of programs (a build tree, a portable
// copy), otherwise $XDG_DATA_HOME/ruvaro (default ~/.local/share/ruvaro),
// created as a private folder (0700). The environment variable
// RUVARO_DATA_DIR, when set, names the folder instead (tests use it).
QString DataDir();
// Where help.html is looked for: beside the executable, else the installed
// data folder (<prefix>/share/ruvaro).
QString HelpFilePath();

// One running copy per user: an flock on a lock file in $XDG_RUNTIME_DIR when
// that is the user's own folder and nobody else may write to it, otherwise in
// a private folder of the user's own (~/.cache/ruvaro). Only a regular file of
// the user's is taken as the lock. Held for the life of the object.
class SingleInstance {
public:
    // name: the lock file's base name.
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class State { Acquired, AlreadyRunning, Unavailable };
    // Tries to take the lock. Unavailable: no lock could be made; start anyway.
    State Acquire();
    const QString& LockPath() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

// Opens a file with the desktop's handler (no shell). False when nothing took it.
bool OpenWithDesktop(const QString& path);
// The desktop calculators tried in order.
QStringList DesktopCalculators();
// Starts the first desktop calculator found on PATH, detached, without a shell.
// Returns the program started, or an empty string.
QString StartDesktopCalculator();

// Before QApplication: in a Wayland session with XWayland present, prefer the
// X11 backend (placement, opacity and Num Lock need it), unless the user chose.
void PreferX11Backend();

}  // namespace ruvaro::platform
