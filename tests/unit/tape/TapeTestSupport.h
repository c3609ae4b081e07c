// Small helpers shared by the tape tests: a temporary folder per test and a
// second, plain SQLite connection to look at what the tape wrote.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruvaro::tape::testing {

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp replaces the trailing XXXXXX
        // in place, which is why the pattern is passed through the writable data() buffer and only
        // then copied into path_.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ruvaro-tape-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights on the folder itself before removal, so a top folder a test
        // made read-only can still be emptied; both calls report through ec, so the destructor
        // never throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // Not copyable, so exactly one object removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using Rows = std::vector<std::vector<std::string>>;

// Runs sql on its own connection; NULL cells read as "<null>". Throws on failure.
inline Rows Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Opens without SQLITE_OPEN_CREATE, so a path the tape never wrote fails here instead of
    // yielding a fresh empty database; the handle is closed even on failure.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("open: " + message);
    }
    sqlite3_stmt* st = nullptr;
    Rows rows;
    // A failed prepare skips the loop and leaves rc as the error; each row sets rc back to
    // SQLITE_OK so the next step runs, and the loop ends on SQLITE_DONE or an error code.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // sqlite3_column_text renders numbers as text and returns null only for NULL cells,
            // which become "<null>".
            const unsigned char* text = sqlite3_column_text(st, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        rows.push_back(std::move(row));
        rc = SQLITE_OK;
    }
    // The message is copied before finalize and close release the handle.
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + message);
    return rows;
}

inline void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Unlike Query, this open may create the file; sqlite3_exec runs every statement in sql in
    // turn.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The error text is copied before sqlite3_free releases it.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

// True when the file holds nothing but zero bytes.
inline bool AllZero(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads in 1 MiB chunks and compares only the gcount bytes actually read against a zero
    // buffer, so a short last chunk is handled; an empty or missing file gives true.
    std::vector<char> chunk(1 << 20);
    const std::vector<char> zeros(chunk.size(), '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (!std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n),
                        zeros.begin()))
            return false;
    }
    return true;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream creates or truncates the file and closes it at the end of the
    // statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a dangling link reads as absent.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace ruvaro::tape::testing
