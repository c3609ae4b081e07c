// The desktop's helpers: a file opened with its handler, the calculator.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace ruvaro::platform {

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

}  // namespace ruvaro::platform
