// A SQLite VFS for tests that wraps the default one and, while a fault is
// switched on, makes the files under one folder fail as a disk would: full,
// an I/O error, or read only. It also makes SQLite's waits for a lock
// instant, so that a lock held by another connection fails at once instead
// of after the busy timeout. Registered as the default VFS: every
// connection of the process goes through it.
#pragma once

#include <string>

namespace ruvaro::testing {

enum class DiskFault { None, Full, IoError, ReadOnly };

// Registers the VFS once (idempotent).
void InstallFaultVfs();
// The folder whose files fail; "" for none.
void SetFaultFolder(const std::string& folder);
void SetDiskFault(DiskFault fault);
DiskFault CurrentDiskFault();

}  // namespace ruvaro::testing
