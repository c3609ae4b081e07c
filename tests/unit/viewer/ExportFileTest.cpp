// The export file written whole or not at all, on real folders: a missing
// folder, a folder without permission, a full and a read-only file system
// (small tmpfs mounts; skipped when mounting is not allowed), a folder's
// name, a pipe and a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "viewer/text/ExportText.h"
#include "viewer/window/ExportFile.h"

namespace ruvaro::viewer {
namespace {

// Turns the UTF-8 literals, such as the Chinese reasons, into QString for comparison.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

QByteArray Read(const QString& path) {
    QFile f(path);
    // An unopenable file reads as "(missing)", so before-and-after checks still work for paths
    // that never existed.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE here only leaves this helper, not the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Rows as the tape gives them; the last call tells whether all were read.
RowSource Rows(int count, bool allRead = true) {
    // Every row carries the same cells, numbered 1 to count; the source returns allRead only after
    // all rows have been handed to onRow.
    return [count, allRead](const tape::RowFn& onRow) {
        for (int i = 1; i <= count; ++i)
            onRow({std::to_string(i), "+", "1,234,567.89", "9,876,543.21"});
        return allRead;
    };
}

std::string ExpectedBytes(int count, ExportFormat format) {
    std::string bytes;
    // Builds the reference bytes by joining every block StreamExport hands out; the callback
    // returning true lets the stream go on.
    StreamExport(Rows(count), format, "5", [&](const std::string& block) {
        bytes += block;
        return true;
    });
    return bytes;
}

class ExportFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        // MNT_DETACH unmounts lazily even if the tmpfs is busy, and TearDown runs before the
        // member dir is destroyed, so the folder can then be removed.
        if (!mounted.isEmpty()) umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
    }
    // A small tmpfs at dir/name, or an empty string when it cannot be mounted.
    QString Mount(const QString& name, const char* options, unsigned long flags = 0) {
        const QString at = dir.filePath(name);
        QDir().mkpath(at);
        // Mounting needs privilege; failure returns an empty string so the caller can skip.
        if (mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", flags, options) != 0)
            return {};
        mounted = at;
        return at;
    }
    // Files left in a folder (no temporary file of the export stays behind).
    static QStringList Files(const QString& folder) {
        // Hidden and System entries are listed too, so a leftover dot-named temporary file would
        // show up; folders are not listed.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
    QString mounted;
};

TEST_F(ExportFile, ReplacesAnOldFileWhole) {
    const QString path = dir.filePath(QStringLiteral("tape.csv"));
    Write(path, "old");
    QString reason;
    ASSERT_TRUE(SaveExportFile(path, Rows(3000), "5", &reason)) << reason.toStdString();
    EXPECT_EQ(Read(path).toStdString(), ExpectedBytes(3000, ExportFormat::Csv));
    // Only the target remains: no temporary file is left next to it.
    EXPECT_EQ(Files(dir.path()), QStringList{QStringLiteral("tape.csv")});
}

TEST_F(ExportFile, RowsNotAllReadLeaveTheOldFile) {
    const QString path = dir.filePath(QStringLiteral("tape.html"));
    Write(path, "old");
    QString reason;
    // A source that reports not all rows were read must fail with kExportReadFailed and leave the
    // old contents.
    EXPECT_FALSE(SaveExportFile(path, Rows(3000, false), "5", &reason));
    EXPECT_EQ(reason, U(kExportReadFailed));
    EXPECT_EQ(Read(path), QByteArray("old"));
    EXPECT_EQ(Files(dir.path()), QStringList{QStringLiteral("tape.html")});
}

// A pipe or a device is refused at once: nothing waits for a reader, and
// nothing replaces it.
TEST_F(ExportFile, APipeOrADeviceIsRefusedWithoutWaiting) {
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A fifo and a character device, each expected to be refused with kExportNotAFile.
    for (const QString& path : {fifo, QStringLiteral("/dev/null")}) {
        QString reason;
        EXPECT_FALSE(SaveExportFile(path, Rows(10), "5", &reason)) << path.toStdString();
        EXPECT_EQ(reason, U(kExportNotAFile)) << path.toStdString();
    }
    struct stat st {};
    // lstat shows the fifo itself is still in place and was not replaced by a regular file.
    ASSERT_EQ(lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The reasons of a failed export, each made for real.
struct Failure {
    const char* name;
    // Makes the situation; returns the path to export to, or "" to skip.
    std::function<QString(ExportFile&)> make;
    const char* reason;
    bool asOtherUser = false;  // root writes anywhere: try as nobody
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

// Makes Mount and the folder reachable from the lambdas, which receive ExportFile& and cast back;
// the cast holds because the fixture passed is always an ExportFailure.
class ExportFailure : public ExportFile, public ::testing::WithParamInterface<Failure> {
public:
    using ExportFile::Mount;
    QTemporaryDir& Dir() { return dir; }
};

TEST_P(ExportFailure, KeepsTheOldFileAndSaysWhyInChinese) {
    const Failure& f = GetParam();
    const QString path = f.make(*this);
    if (path.isEmpty()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    const QByteArray before = Read(path);
    const QStringList filesBefore = Files(QFileInfo(path).absolutePath());
    QString reason;
    if (f.asOtherUser) {
        // Without root the folder's permissions already stop this process, so the export runs
        // directly.
        if (geteuid() != 0) {
            ASSERT_FALSE(SaveExportFile(path, Rows(3000), "5", &reason));
        } else {
            // The answer comes back through a pipe from a child that runs as nobody.
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(fds[0]);
                // The child drops to group and user 65534 before exporting; exit code 90 marks a
                // failed drop.
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
                QString why;
                const bool ok = SaveExportFile(path, Rows(3000), "5", &why);
                // On success the child sends "(written)", so the parent's reason check fails with
                // a readable value.
                const QByteArray out = ok ? QByteArray("(written)") : why.toUtf8();
                // _exit skips the test framework's exit handlers in the child; it exits 0 only if
                // every byte reached the pipe, else 91.
                _exit(write(fds[1], out.constData(), static_cast<std::size_t>(out.size())) ==
                              out.size()
                          ? 0
                          : 91);
            }
            // Closing the parent's write end lets read return 0 once the child has exited.
            close(fds[1]);
            QByteArray out;
            char buf[256];
            ssize_t n = 0;
            while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<int>(n));
            close(fds[0]);
            int status = 0;
            waitpid(child, &status, 0);
            // Accepts the reason only if the child exited normally with status 0.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            reason = QString::fromUtf8(out);
        }
    } else {
        EXPECT_FALSE(SaveExportFile(path, Rows(3000), "5", &reason));
    }
    EXPECT_EQ(reason, U(f.reason));
    // The target's bytes and the folder's file list must both be unchanged by a failed export.
    EXPECT_EQ(Read(path), before);
    EXPECT_EQ(Files(QFileInfo(path).absolutePath()), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ExportFailure,
    ::testing::Values(
        Failure{"NoSuchFolder",
                [](ExportFile&) {
                    // A folder under the system temporary directory that is expected not to exist,
                    // so Read gives "(missing)" and Files gives an empty list.
                    return QDir::temp().filePath(QStringLiteral("no-such-folder-x/t.csv"));
                },
                "文件夹不存在。"},
        Failure{"NameIsAFolder",
                [](ExportFile& fixture) {
                    const QString path = static_cast<ExportFailure&>(fixture).Dir().filePath(
                        QStringLiteral("folder.csv"));
                    // Creates a folder at the very name the export targets.
                    QDir().mkpath(path);
                    return path;
                },
                "这个名称是一个文件夹。"},
        Failure{"NoPermission",
                [](ExportFile& fixture) {
                    const QString folder = static_cast<ExportFailure&>(fixture).Dir().filePath(
                        QStringLiteral("closed"));
                    QDir().mkpath(folder);
                    // The test folder is opened to 0755 so the unprivileged child can enter it,
                    // while the inner folder at 0555 can be listed and entered but not written.
                    chmod(QFile::encodeName(static_cast<ExportFailure&>(fixture).Dir().path())
                              .constData(),
                          0755);
                    chmod(QFile::encodeName(folder).constData(), 0555);
                    return folder + QStringLiteral("/t.csv");
                },
                "没有写入的权限。", true},
        Failure{"DiskFull",
                [](ExportFile& fixture) {
                    // A 64 KiB tmpfs holding an old file that the 3000-row export must not fit
                    // beside.
                    const QString at = static_cast<ExportFailure&>(fixture).Mount(
                        QStringLiteral("full"), "size=64k");
                    if (at.isEmpty()) return QString();
                    const QString path = at + QStringLiteral("/t.csv");
                    Write(path, "old");
                    return path;
                },
                "磁盘已满。"},
        Failure{"ReadOnlyFileSystem",
                [](ExportFile& fixture) {
                    // Read-only from the start, so the target does not exist and reads as
                    // "(missing)" both before and after.
                    const QString at = static_cast<ExportFailure&>(fixture).Mount(
                        QStringLiteral("ro"), "size=64k", MS_RDONLY);
                    return at.isEmpty() ? QString() : at + QStringLiteral("/t.csv");
                },
                "文件系统是只读的。"}),
    [](const auto& p) { return std::string(p.param.name); });

// The reasons as a table: Chinese for the common cases, none for the rest.
TEST(ExportFailureReason, ChineseForTheCommonCases) {
    // Each errno paired with its expected text; nullptr means ExportFailureReason gives no text,
    // including for 0.
    const std::pair<int, const char*> cases[] = {{ENOENT, "文件夹不存在。"},
                                                 {ENOTDIR, "文件夹不存在。"},
                                                 {EACCES, "没有写入的权限。"},
                                                 {EPERM, "没有写入的权限。"},
                                                 {ENOSPC, "磁盘已满。"},
                                                 {EDQUOT, "磁盘已满。"},
                                                 {EROFS, "文件系统是只读的。"},
                                                 {EISDIR, "这个名称是一个文件夹。"},
                                                 {EIO, nullptr},
                                                 {ENAMETOOLONG, nullptr},
                                                 {0, nullptr}};
    for (const auto& [error, text] : cases) {
        const char* got = ExportFailureReason(error);
        if (text == nullptr) {
            EXPECT_EQ(got, nullptr) << error;
        } else {
            // ASSERT_NE stops the case before EXPECT_STREQ could read a null pointer.
            ASSERT_NE(got, nullptr) << error;
            EXPECT_STREQ(got, text) << error;
        }
    }
}

}  // namespace
}  // namespace ruvaro::viewer
