#include "FaultVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace ruvaro::testing {

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
std::mutex g_mutex;
std::string g_folder;
DiskFault g_fault = DiskFault::None;

// A file of the wrapped VFS, followed in memory by the real file's object.
struct FaultFile {
    sqlite3_file base;
    bool watched;  // under the fault folder
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

DiskFault FaultFor(const FaultFile* f) {
    if (!f->watched) return DiskFault::None;
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_fault;
}

int WriteFault(DiskFault fault) {
    switch (fault) {
        case DiskFault::Full:
            return SQLITE_FULL;
        case DiskFault::IoError:
            return SQLITE_IOERR_WRITE;
        case DiskFault::ReadOnly:
            return SQLITE_READONLY;
        case DiskFault::None:
            break;
    }
    return SQLITE_OK;
}

FaultFile* Of(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f);
}

int Close(sqlite3_file* f) {
    const int rc =
        Of(f)->real()->pMethods ? Of(f)->real()->pMethods->xClose(Of(f)->real()) : SQLITE_OK;
    return rc;
}
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    if (FaultFor(Of(f)) == DiskFault::IoError) return SQLITE_IOERR_READ;
    return Of(f)->real()->pMethods->xRead(Of(f)->real(), buf, n, at);
}
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    if (const int rc = WriteFault(FaultFor(Of(f)))) return rc;
    return Of(f)->real()->pMethods->xWrite(Of(f)->real(), buf, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = WriteFault(FaultFor(Of(f))))
        return rc == SQLITE_FULL ? SQLITE_IOERR_TRUNCATE : rc;
    return Of(f)->real()->pMethods->xTruncate(Of(f)->real(), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (FaultFor(Of(f)) == DiskFault::IoError) return SQLITE_IOERR_FSYNC;
    return Of(f)->real()->pMethods->xSync(Of(f)->real(), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), size);
}
int Lock(sqlite3_file* f, int level) {
    return Of(f)->real()->pMethods->xLock(Of(f)->real(), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Of(f)->real()->pMethods->xFileControl(Of(f)->real(), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Of(f)->real()->pMethods->xSectorSize(Of(f)->real());
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real());
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Of(f)->real()->pMethods->xShmMap(Of(f)->real(), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Of(f)->real()->pMethods->xShmLock(Of(f)->real(), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Of(f)->real()->pMethods->xShmBarrier(Of(f)->real());
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Of(f)->real()->pMethods->xShmUnmap(Of(f)->real(), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    *out = nullptr;  // no memory map: every read goes through Read
    (void)f;
    (void)at;
    (void)n;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    (void)f;
    (void)at;
    (void)p;
    return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

bool Watched(const char* name) {
    if (name == nullptr) return false;
    const std::lock_guard<std::mutex> lock(g_mutex);
    return !g_folder.empty() && std::strncmp(name, g_folder.c_str(), g_folder.size()) == 0;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = Of(file);
    f->base.pMethods = nullptr;
    f->watched = Watched(name);
    std::memset(f->real(), 0, static_cast<std::size_t>(g_real->szOsFile));
    // A read-only disk: a file asked for reading and writing is opened for
    // reading, as the default VFS does when the system refuses to write.
    if (FaultFor(f) == DiskFault::ReadOnly && (flags & SQLITE_OPEN_READWRITE) != 0)
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    const int rc = g_real->xOpen(g_real, name, f->real(), flags, outFlags);
    if (f->real()->pMethods != nullptr) f->base.pMethods = &kMethods;
    return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_real->xDelete(g_real, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_real->xAccess(g_real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_real->xFullPathname(g_real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}
void DlError(sqlite3_vfs*, int n, char* out) {
    g_real->xDlError(g_real, n, out);
}
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_real->xDlSym(g_real, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) {
    g_real->xDlClose(g_real, handle);
}
int Randomness(sqlite3_vfs*, int n, char* out) {
    return g_real->xRandomness(g_real, n, out);
}
// The waits for a lock come back at once: a lock held by another connection
// fails after the busy handler's tries, without their sleeps.
int Sleep(sqlite3_vfs*, int microseconds) {
    return microseconds;
}
int CurrentTime(sqlite3_vfs*, double* out) {
    return g_real->xCurrentTime(g_real, out);
}
int GetLastError(sqlite3_vfs*, int n, char* out) {
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_real->xCurrentTimeInt64(g_real, out);
}

}  // namespace

void InstallFaultVfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof g_vfs);
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
        g_vfs.mxPathname = g_real->mxPathname;
        g_vfs.zName = "ruvaro-fault";
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPathname;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = GetLastError;
        g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

void SetFaultFolder(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = folder;
}

void SetDiskFault(DiskFault fault) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_fault = fault;
}

DiskFault CurrentDiskFault() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_fault;
}

}  // namespace ruvaro::testing
