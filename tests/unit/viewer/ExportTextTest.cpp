/*
 * Checks the viewer's export: which writer a path selects, the exact bytes of CSV and HTML exports
 * against golden files, how StreamExport reports read and write failures, that Python's csv module
 * reads a CSV export back cell for cell, and how cells are guarded or escaped. Golden cases go
 * through TapeFixture, which builds a tape that BuildQuery queries; the text cases call
 * BuildExportText directly, and ExportFileBytes turns that text into file bytes. RunCapture spawns
 * a child with its standard output piped back, so the read-back tests can compare what the script
 * prints.
 */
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
#include "viewer/text/ExportText.h"
#include "viewer/text/ReportPage.h"

// environ is handed to posix_spawnp so the spawned script runs with this process's environment.
extern char** environ;

namespace ruvaro::viewer {
namespace {

using testing::ExportBytes;
using testing::Golden;
using testing::PageOf;
using testing::ReadFile;
using testing::TapeFixture;

// A path and the format ExportFormatForPath must give for it.
struct PathCase {
    std::string path;
    ExportFormat format;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << "[" << c.path << "]";
}

class ExportPathRule : public ::testing::TestWithParam<PathCase> {};

// The cases show that only a last character of lowercase 'v' or 't' gives Csv, so "rev" and
// "tape.dat" count too. Uppercase endings, a trailing space, a name ending in another letter and
// the empty path all give Html.
TEST_P(ExportPathRule, LastCharacterChoosesTheWriter) {
    EXPECT_EQ(ExportFormatForPath(GetParam().path), GetParam().format) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, ExportPathRule,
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
    // When true, AddScenario fills the tape before the export; when false, the tape has no steps.
    bool withSteps;
    // kind and filter go to BuildQuery; the "<" case with "5." is the refused filter that yields
    // no rows.
    std::optional<std::string> kind;
    std::string filter;
    // The final field handed to ExportBytes, written as given.
    std::string finalText;
    std::string golden;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportGolden : public TapeFixture, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ExportGolden, FileBytesMatch) {
    const FileCase& c = GetParam();
    if (c.withSteps) AddScenario();
    EXPECT_EQ(
        ExportBytes(*tape_, BuildQuery(c.kind, c.filter, Order::None), c.fileName, c.finalText),
        Golden(c.golden));
}

// The golden follows the format the path selects, not the case name: tape.txt and tape.dat compare
// to the CSV golden, while tape.CSV and tape.TXT compare to the HTML one.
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
        FileCase{"HtmlNoRows", "none.html", true, ">", "99999999", "0.00", "export_no_rows.html"}),
    [](const auto& p) { return p.param.name; });

// The page is sorted, the export is not; its final field is the page's.
TEST_F(TapeFixture, ExportAfterSortedPageKeepsRowOrderAndTakesPageFinal) {
    AddScenario();
    // The page is read in descending order only to get its finalText; the export below uses
    // Order::None and must still match the unsorted golden.
    const PageResult page = PageOf(*tape_, BuildQuery(std::string("全"), "", Order::Desc));
    EXPECT_EQ(ExportBytes(*tape_, BuildQuery(std::string("全"), "", Order::None), "after-sort.csv",
                          page.finalText),
              Golden("export_rows.csv"));
}

// Rows that could not all be read, or bytes the sink refused, make the
// export incomplete; nothing more is written after a failed write.
TEST(ExportStream, ReportsReadAndWriteFailures) {
    // Delivers two rows and then returns false as a failed read; the sink accepts everything, so
    // only rowsRead goes false.
    auto twoRowsThenFail = [](const tape::RowFn& onRow) {
        onRow({"1", "+", "5", "5"});
        onRow({"2", "+", "7", "12"});
        return false;
    };
    const ExportOutcome read = StreamExport(twoRowsThenFail, ExportFormat::Csv, "12",
                                            [](const std::string&) { return true; });
    EXPECT_FALSE(read.rowsRead);
    EXPECT_TRUE(read.written);
    int calls = 0;
    // A sink that fails with ENOSPC on its first call: StreamExport must make no further calls,
    // keep errno as writeError, and still report 100000 rows read.
    const ExportOutcome write = StreamExport(
        [](const tape::RowFn& onRow) {
            for (int i = 0; i < 100000; ++i) onRow({"1", "+", "5,555,555.55", "5,555,555.55"});
            return true;
        },
        ExportFormat::Html, "12",
        [&](const std::string&) {
            ++calls;
            // errno is set before returning false so StreamExport can copy it into writeError.
            errno = ENOSPC;
            return false;
        });
    EXPECT_TRUE(write.rowsRead);
    EXPECT_FALSE(write.written);
    EXPECT_EQ(write.writeError, ENOSPC);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(write.rows, 100000u);
}

// Runs argv, returns its standard output; exit status in *status.
std::string RunCapture(const std::vector<std::string>& args, int* status) {
    // fds[0] is the read end kept here; fds[1] becomes the child's standard output.
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the write end as fd 1 and drops its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must outlive the spawn.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]; a nonzero rc means no child exists, and the caller
    // then sees status -1.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or read would never see end of file once
    // the child exits.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n = 0;
        // Reading to end of file before waitpid keeps the child from blocking on a full pipe.
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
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
    // Cells holding quotes, commas, an embedded line feed and Chinese text, each of which the CSV
    // must quote to survive.
    AddSteps({{'+', "1234.5", "1,234.50", "1,234.5", 1},
              {',', "2", "say \"hi\", ok", "测试\"x\"", 0},
              {'"', "3", "two\nlines", "", 0}});
    const std::string path = dir_.File("read-back.csv");
    std::ofstream(path, std::ios::binary)
        << ExportBytes(*tape_, BuildQuery(std::string("全"), "", Order::None), path, "a \"final\"");
    int status = 0;
    // The script's output is compared as text, and it is also shown when the script fails.
    const std::string json = RunCapture({"python3", RUVARO_VIEWER_READ_CSV_PY, path}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
    // The embedded line feed reads back as \r\n because the file bytes turn every line feed into
    // CRLF. The last row is the final line, with five cells.
    EXPECT_EQ(json,
              "[[\"序号\", \"操作\", \"数据\", \"每一步结果\"], "
              "[\"1\", \"+\", \"1,234.50\", \"1,234.5\"], "
              "[\"2\", \",\", \"say \\\"hi\\\", ok\", \"测试\\\"x\\\"\"], "
              "[\"3\", \"\\\"\", \"two\\r\\nlines\", \"\"], "
              "[\"\", \"\", \"最终结果:\", \"a \\\"final\\\"\", \"\"]]");
}

TEST_F(TapeFixture, CsvWithoutRowsReadsBackWithPythonCsvModule) {
    const std::string path = dir_.File("empty.csv");
    std::ofstream(path, std::ios::binary)
        << ExportBytes(*tape_, BuildQuery(std::string("全"), "", Order::None), path, "");
    int status = 0;
    const std::string json = RunCapture({"python3", RUVARO_VIEWER_READ_CSV_PY, path}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
    // With no rows, the final line carries an empty final field, then a further text cell and an
    // empty last cell.
    EXPECT_EQ(json,
              "[[\"序号\", \"操作\", \"数据\", \"每一步结果\"], "
              "[\"\", \"\", \"最终结果:\", \"\", \"没有查找到！\", \"\"]]");
}

// The in-memory text and the file bytes are the same export in two forms.
TEST(ExportText, FileBytesAreTheTextInGbkWithCrlf) {
    // The same rows and final "13" as the tape scenario, so building from a list and exporting
    // from the tape must give identical bytes.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "+", "12.5", "12.5"},
        {"2", "+", "0.50", "13"},
        {"3", "*", "2", "26"},
        {"4", "-", "100", "-74"},
        {"5", "+", "1,234,567.891", "1,234,493.891"}};
    EXPECT_EQ(ExportFileBytes(BuildExportText(ExportFormat::Csv, rows, "13")),
              Golden("export_rows.csv"));
    EXPECT_EQ(ExportFileBytes(BuildExportText(ExportFormat::Html, rows, "13")),
              Golden("export_rows.html"));
    // No rows with final "0.00" is the HTML no-rows file.
    EXPECT_EQ(ExportFileBytes(BuildExportText(ExportFormat::Html, {}, "0.00")),
              Golden("export_no_rows.html"));
}

// Cells a spreadsheet would run as a formula get a leading "'"; the
// program's own cells (numbers, negative ones too, and the operators) stay.
struct GuardCase {
    const char* name;
    std::vector<std::string> row;  // ID, oP, mdata, re
    // Expected without the trailing line feed, which the test appends.
    std::string line;              // the CSV line of that row
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvFormulaGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(CsvFormulaGuard, GuardsOnlyFormulaLikeCells) {
    const GuardCase& c = GetParam();
    // One row with final "1"; only the data line between the header and the final line is
    // compared.
    const std::string text = BuildExportText(ExportFormat::Csv, {c.row}, "1");
    const std::string header = "序号,操作,数据,每一步结果\n";
    // rfind(header, 0) == 0 checks that the text starts with the header; the in-memory text uses
    // plain \n.
    ASSERT_EQ(text.rfind(header, 0), 0u);
    // The position of ",,最终结果:" marks where the final line begins, so the substring is exactly the
    // data row and its line feed.
    EXPECT_EQ(text.substr(header.size(), text.find(",,最终结果:") - header.size()), c.line + "\n");
}

// ID and oP stay unquoted unless they hold a comma, while mdata and re are always quoted with
// inner quotes doubled. A leading =, +, @, tab or carriage return gets a "'", but a leading - does
// not. An oP of exactly "+", "-" or "*" stays as is, but "+1" and "@" are guarded.
INSTANTIATE_TEST_SUITE_P(
    Cells, CsvFormulaGuard,
    ::testing::Values(
        GuardCase{
            "ProgramRowsStay", {"12", "+", "-1,234.50", "-0.05"}, "12,+,\"-1,234.50\",\"-0.05\""},
        GuardCase{"OperatorsStay", {"3", "-", "2", "26"}, "3,-,\"2\",\"26\""},
        GuardCase{"Equals",
                  {"1", "*", "=1+2", "=HYPERLINK(\"x\")"},
                  "1,*,\"'=1+2\",\"'=HYPERLINK(\"\"x\"\")\""},
        GuardCase{"PlusAndAt", {"1", "+", "+5", "@SUM(A1)"}, "1,+,\"'+5\",\"'@SUM(A1)\""},
        GuardCase{"TabAndCarriageReturn", {"1", "+", "\tx", "\r=2"}, "1,+,\"'\tx\",\"'\r=2\""},
        GuardCase{"TamperedIdAndOperator", {"=2", "@", "1", "1"}, "'=2,'@,\"1\",\"1\""},
        GuardCase{"OperatorThatIsMoreThanPlus", {"1", "+1", "1", "1"}, "1,'+1,\"1\",\"1\""},
        GuardCase{"QuotedWhenItBreaksTheLine", {"1", "=a,b", "1", "1"}, "1,\"'=a,b\",\"1\",\"1\""},
        GuardCase{"MinusIsNotGuarded", {"1", "+", "-x", "-"}, "1,+,\"-x\",\"-\""}),
    [](const auto& p) { return std::string(p.param.name); });

// The final text passes through the same guard, in the quoted fourth cell of the final line.
TEST(ExportText, FormulaLikeFinalTextIsGuarded) {
    const std::string text = BuildExportText(ExportFormat::Csv, {}, "=1+1");
    EXPECT_NE(text.find(",,最终结果:,\"'=1+1\","), std::string::npos) << text;
}

// HTML escapes <, >, & and single quotes. ID and oP share one cell joined by a space, and the
// final text sits in a red cell that closes the table.
TEST(ExportText, HtmlCellsAreEscaped) {
    const std::string text = BuildExportText(ExportFormat::Html, {{"1", "+", "<i>", "a&b"}}, "'q'");
    EXPECT_NE(text.find("<td>1 +</td><td>&lt;i&gt;</td><td>a&amp;b</td></tr>"), std::string::npos);
    EXPECT_NE(text.find("<td style='color:red'>&#39;q&#39;</td></tr></table>"), std::string::npos);
}

}  // namespace
}  // namespace ruvaro::viewer
