// The program's place in the system: folders, single instance, desktop helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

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

// What the menu says when the desktop has no calculator.
inline constexpr const char* kNoDesktopCalculator = "没有找到系统计算器。";

// A calculator the desktop offers, from its desktop entry.
struct DesktopCalculator {
    QString id;       // desktop file id, e.g. "org.gnome.Calculator.desktop"
    QString file;     // the desktop file
    QString program;  // the program of its Exec line, found
    QStringList arguments;
    QString workingDir;  // its Path, if any
};
// The calculators installed: the desktop files of category Calculator in the
// XDG application folders (the user's first; a user's file hides a system
// file of the same id). Best first: the desktop's own (deepin-calculator on
// deepin and UOS, gnome-calculator on GNOME, kcalc on KDE, mate-calc on MATE,
// from XDG_CURRENT_DESKTOP), then those four, then galculator, qalculate,
// speedcrunch, xcalc, then any other; the user's before the system's.
std::vector<DesktopCalculator> DesktopCalculators();
// Starts the best calculator that starts, detached, from its desktop entry
// and never through a shell. Returns its desktop file id, or an empty string.
QString StartDesktopCalculator();

// The arguments of a desktop entry's Exec value (after the value's own
// escapes): quoting undone, field codes expanded for no file (%f %F %u %U
// dropped, %i the icon, %c the name, %k the file). Empty when malformed.
QStringList ExecArguments(const QString& exec, const QString& name, const QString& icon,
                          const QString& file);

// Before QApplication: in a Wayland session with XWayland present, prefer the
// X11 backend (placement, opacity and Num Lock need it), unless the user chose.
void PreferX11Backend();

// First thing in main: at most two heaps for malloc. glibc gives each thread
// that finds the heap busy one of its own, up to eight per core, and keeps
// what each has held; the web view runs dozens of threads, and this takes
// some 20 to 35 MB off the program.
void KeepHeapsFew();

// Before QApplication: no OpenGL driver in this process (the viewer's web view
// draws in software), unless the user named a Qt Quick backend or an X11
// OpenGL integration. Qt's X11 backend takes its OpenGL integration from the
// environment, and Qt WebEngine asks for it even when it draws without one.
void PreferSoftwareDrawing();
// Once the QApplication exists: settles that choice, and takes the setting
// back out of the environment, so that programs started from this one (a
// desktop calculator, a file's viewer) draw as they would have. It also sets
// the shared OpenGL context Qt WebEngine looks for when it is loaded, one that
// is never created.
void SettleSoftwareDrawing();

}  // namespace ruvaro::platform
