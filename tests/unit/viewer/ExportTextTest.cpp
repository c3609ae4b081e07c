#include "viewer/text/ExportText.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ViewerFixture.h"
#include "codec/Gbk.h"
#include "viewer/text/ReportPage.h"

extern char** environ;

namespace ruvaro::viewer {
namespace {

using testing::Golden;
using testing::ReadFile;
using testing::TapeFixture;

struct PathCase {
    std::string path;
    ExportFormat format;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << "[" << c.path << "]"; }

class ExportPathRule : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExportPathRule, LastCharacterChoosesTheWriter) {
    EXPECT_EQ(ExportFormatForPath(GetParam().path), GetParam().format) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExportPathRule,
    ::testing::Values(PathCase{"/home/u/tape.csv", ExportFormat::Csv},
                      PathCase{"/home/u/tape.txt", ExportFormat::Csv},
                      PathCase{"/home/u/tape.dat", ExportFormat::Csv},
                      PathCase{"/home/u/rev", ExportFormat::Csv},
                      PathCase{"/home/u/tape.html", ExportFormat::Html},
                      PathCase{"/home/u/tape.CSV", ExportFormat::Html},
                      PathCase{"/home/u/tape.TXT", ExportFormat::Html},
                      PathCase{"/home/u/tape.csv ", ExportFormat::Html},
                      PathCase{"/home/u/tape", ExportFormat::Html},
                      PathCase{"", ExportFormat::Html}));

// Export files of a real tape, compared byte for byte (GBK, CRLF) with goldens.
struct FileCase {
    std::string name;
    std::string fileName;
    bool withSteps;
    std::optional<std::string> kind;
    std::string filter;
    std::string finalText;
    std::string golden;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ExportGolden : public TapeFixture, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ExportGolden, FileBytesMatch) {
    const FileCase& c = GetParam();
    if (c.withSteps) AddScenario();
    const std::string path = dir_.File(c.fileName);
    std::string error;
    ASSERT_TRUE(WriteExport(*tape_, BuildQuery(c.kind, c.filter, Order::None), path, c.finalText,
                            &error))
        << error;
    EXPECT_EQ(ReadFile(path), Golden(c.golden));
}

INSTANTIATE_TEST_SUITE_P(
    Tape, ExportGolden,
    ::testing::Values(
        FileCase{"Csv", "tape.csv", true, "全", "", "13", "export_rows.csv"},
        FileCase{"Txt", "tape.txt", true, "全", "", "13", "export_rows.csv"},
        FileCase{"Dat", "tape.dat", true, "全", "", "13", "export_rows.csv"},
        FileCase{"Html", "tape.html", true, "全", "", "13", "export_rows.html"},
        FileCase{"UpperCsv", "tape.CSV", true, "全", "", "13", "export_rows.html"},
        FileCase{"UpperTxt", "tape.TXT", true, "全", "", "13", "export_rows.html"},
        // Before any page the final field is empty.
        FileCase{"CsvNoRowsBeforeAnyPage", "none.csv", false, "全", "", "", "export_no_rows.csv"},
        FileCase{"CsvRefusedFilter", "refused.txt", true, "<", "5.", "", "export_no_rows.csv"},
        FileCase{"HtmlNoRows", "none.html", true, ">", "99999999", "0.00",
                 "export_no_rows.html"}),
    [](const auto& p) { return p.param.name; });

// The page is sorted, the export is not; its final field is the page's.
TEST_F(TapeFixture, ExportAfterSortedPageKeepsRowOrderAndTakesPageFinal) {
    AddScenario();
    const PageResult page = BuildPage(*tape_, BuildQuery(std::string("全"), "", Order::Desc));
    const std::string path = dir_.File("after-sort.csv");
    ASSERT_TRUE(WriteExport(*tape_, BuildQuery(std::string("全"), "", Order::None), path,
                            page.finalText));
    EXPECT_EQ(ReadFile(path), Golden("export_rows.csv"));
}

TEST_F(TapeFixture, ExistingFileIsTruncated) {
    AddScenario();
    const std::string path = dir_.File("old.csv");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(10000, 'x');
    }
    ASSERT_TRUE(WriteExport(*tape_, BuildQuery(std::string("全"), "", Order::None), path, "13"));
    EXPECT_EQ(ReadFile(path), Golden("export_rows.csv"));
}

TEST_F(TapeFixture, UnwritablePathsReportFailure) {
    AddScenario();
    const Query q = BuildQuery(std::string("全"), "", Order::None);
    for (const std::string& path : {dir_.File("no-such-folder/tape.csv"), dir_.Path(),
                                    std::string("/dev/full")}) {
        std::string error;
        EXPECT_FALSE(WriteExport(*tape_, q, path, "13", &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.File("no-such-folder")));
}

// Runs argv, returns its standard output; exit status in *status.
std::string RunCapture(const std::vector<std::string>& args, int* status) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        waitpid(pid, status, 0);
    } else {
        *status = -1;
    }
    close(fds[0]);
    return out;
}

// A spreadsheet-style reader (Python's csv module over GBK) gets back every
// cell, quotes, commas, line breaks and Chinese text included.
TEST_F(TapeFixture, CsvReadsBackWithPythonCsvModule) {
    AddSteps({{'+', "1234.5", "1,234.50", "1,234.5", 1},
              {',', "2", "say \"hi\", ok", "测试\"x\"", 0},
              {'"', "3", "two\nlines", "", 0}});
    const std::string path = dir_.File("read-back.csv");
    ASSERT_TRUE(WriteExport(*tape_, BuildQuery(std::string("全"), "", Order::None), path,
                            "a \"final\""));
    int status = 0;
    const std::string json =
        RunCapture({"python3", RUVARO_VIEWER_READ_CSV_PY, path}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
    EXPECT_EQ(json,
              "[[\"序号\", \"操作\", \"数据\", \"每一步结果\"], "
              "[\"1\", \"+\", \"1,234.50\", \"1,234.5\"], "
              "[\"2\", \",\", \"say \\\"hi\\\", ok\", \"测试\\\"x\\\"\"], "
              "[\"3\", \"\\\"\", \"two\\r\\nlines\", \"\"], "
              "[\"\", \"\", \"最终结果:\", \"a \\\"final\\\"\", \"\"]]");
}

TEST_F(TapeFixture, CsvWithoutRowsReadsBackWithPythonCsvModule) {
    const std::string path = dir_.File("empty.csv");
    ASSERT_TRUE(WriteExport(*tape_, BuildQuery(std::string("全"), "", Order::None), path, ""));
    int status = 0;
    const std::string json = RunCapture({"python3", RUVARO_VIEWER_READ_CSV_PY, path}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
    EXPECT_EQ(json,
              "[[\"序号\", \"操作\", \"数据\", \"每一步结果\"], "
              "[\"\", \"\", \"最终结果:\", \"\", \"没有查找到！\", \"\"]]");
}

// The in-memory text and the file bytes are the same export in two forms.
TEST(ExportText, FileBytesAreTheTextInGbkWithCrlf) {
    const std::vector<std::vector<std::string>> rows = {{"1", "+", "12.5", "12.5"},
                                                        {"2", "+", "0.50", "13"},
                                                        {"3", "*", "2", "26"},
                                                        {"4", "-", "100", "-74"},
                                                        {"5", "+", "1,234,567.891", "1,234,493.891"}};
    EXPECT_EQ(ExportFileBytes(BuildExportText(ExportFormat::Csv, rows, "13")),
              Golden("export_rows.csv"));
    EXPECT_EQ(ExportFileBytes(BuildExportText(ExportFormat::Html, rows, "13")),
              Golden("export_rows.html"));
    EXPECT_EQ(ExportFileBytes(BuildExportText(ExportFormat::Html, {}, "0.00")),
              Golden("export_no_rows.html"));
}

TEST(ExportText, HtmlCellsAreEscaped) {
    const std::string text =
        BuildExportText(ExportFormat::Html, {{"1", "+", "<i>", "a&b"}}, "'q'");
    EXPECT_NE(text.find("<td>1 +</td><td>&lt;i&gt;</td><td>a&amp;b</td></tr>"), std::string::npos);
    EXPECT_NE(text.find("<td style='color:red'>&#39;q&#39;</td></tr></table>"), std::string::npos);
}

}  // namespace
}  // namespace ruvaro::viewer
