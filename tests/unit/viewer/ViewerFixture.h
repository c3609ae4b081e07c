// Shared pieces of the viewer text tests: a temporary folder, a real tape
// file with a few steps in it, golden files and a raw SQLite reader.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tape/Tape.h"
#include "viewer/text/ExportText.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer::testing {

// The whole page of a query on the tape's own connection, as the viewer
// builds it when it cannot read beside that connection.
inline PageResult PageOf(tape::Tape& tape, const Query& query) {
    std::string text;
    PageResult page =
        StreamPage([&](const tape::RowFn& onRow) { return RunQuery(tape, query.statement, onRow); },
                   [&](std::string&& piece) { text += piece; });
    page.text = std::move(text);
    return page;
}

// The export file's bytes for a query, in the format fileName selects.
inline std::string ExportBytes(tape::Tape& tape, const Query& query, const std::string& fileName,
                               const std::string& finalText) {
    std::string bytes;
    const ExportOutcome outcome = StreamExport(
        [&](const tape::RowFn& onRow) { return RunQuery(tape, query.statement, onRow); },
        ExportFormatForPath(fileName), finalText,
        [&](const std::string& block) {
            bytes += block;
            return true;
        });
    EXPECT_TRUE(outcome.rowsRead && outcome.written);
    return bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string Golden(const std::string& name) {
    const std::string path = std::string(RUVARO_VIEWER_GOLDEN_DIR) + "/" + name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return ReadFile(path);
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ruvaro-vt-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Step {
    char op;
    const char* fdata;
    const char* mdata;
    const char* re;
    int scale;
};

// Steps from a zero result in normal mode, as the calculator stores them.
// fdata: 12.5, 0.50, 2, 100, 1234567.891 (IDs 1 to 5).
inline const std::vector<Step>& ScenarioSteps() {
    static const std::vector<Step> steps = {
        {'+', "12.5", "12.5", "12.5", 1},
        {'+', "0.50", "0.50", "13", 0},
        {'*', "2", "2", "26", 0},
        {'-', "100", "100", "-74", 0},
        {'+', "1234567.891", "1,234,567.891", "1,234,493.891", 3},
    };
    return steps;
}

// A real tape file in a temporary folder.
class TapeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tape_ = std::make_unique<tape::Tape>(dir_.File("MyPelmDb.db"));
        ASSERT_TRUE(tape_->Open()) << tape_->LastError();
    }
    void AddSteps(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            ASSERT_TRUE(tape_->InsertStep(s.op, s.fdata, s.mdata, s.re, s.scale))
                << tape_->LastError();
        }
    }
    void AddScenario() { AddSteps(ScenarioSteps()); }

    // Runs sql as written, the way the tape has always been read: on an
    // in-memory copy of the file, so that the order of rows SQLite gives for
    // the written-out text is the reference. The first column of every row;
    // a statement SQLite rejects gives no rows.
    std::vector<std::string> RawIds(const std::string& sql) {
        std::vector<std::string> ids;
        sqlite3* file = nullptr;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(tape_->Path().c_str(), &file, SQLITE_OPEN_READONLY, nullptr) !=
                SQLITE_OK ||
            sqlite3_open(":memory:", &db) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open the tape file";
            sqlite3_close(file);
            sqlite3_close(db);
            return ids;
        }
        sqlite3_backup* copy = sqlite3_backup_init(db, "main", file, "main");
        if (copy != nullptr) {
            sqlite3_backup_step(copy, -1);
            sqlite3_backup_finish(copy);
        }
        sqlite3_close(file);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st != nullptr) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return ids;
    }

    TempDir dir_;
    std::unique_ptr<tape::Tape> tape_;
};

}  // namespace ruvaro::viewer::testing
