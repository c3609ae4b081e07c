// Folders: the executable's, the tape's and the help page's.
#pragma once

#include <QString>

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

// An environment variable that holds a path, decoded; empty when unset.
QString EnvPath(const char* name);
// A folder that belongs to this user alone, created (mode 0700) when missing;
// a folder of the user's own that others could read is closed to them. False
// when it cannot be had.
bool PrivateFolder(const QString& path);

}  // namespace ruvaro::platform
