/*
 * Writes every file the viewer saves through a QSaveFile, so the target is replaced only when the
 * whole file has been written and committed. SaveThrough checks the target, opens the temporary
 * file, hands it to a write callback and then either cancels or commits; each public save function
 * supplies only that callback. A failure becomes a user-facing reason: Diagnose adds a likely
 * cause from the folder's state to the errno seen, and Reason turns it into text. ExportTargetFor
 * settles the file's type and name before a save.
 */
#include "viewer/window/ExportFile.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "viewer/text/ExportText.h"

namespace ruvaro::viewer {

namespace {

// errno of a failed open, write or rename, where the call that failed may
// have left errno to later calls: the folder's state tells the common cases.
int Diagnose(const QString& folder, int seen) {
    // An errno that already has its own export text is kept; the folder is examined only for other
    // values, such as a zero left by the failing call.
    if (ExportFailureReason(seen) != nullptr) return seen;
    const QByteArray name = QFile::encodeName(folder);
    struct statvfs fs {};
    if (::statvfs(name.constData(), &fs) == 0) {
        if ((fs.f_flag & ST_RDONLY) != 0) return EROFS;
        if (fs.f_bavail == 0) return ENOSPC;
    }
    // Checked last, so a read-only or full file system is reported before a permission problem.
    if (::access(name.constData(), W_OK) != 0 && errno == EACCES) return EACCES;
    return seen;
}

QString Reason(int error, const QString& systemText) {
    if (const char* text = ExportFailureReason(error)) return QString::fromUtf8(text);
    // Order of preference: the export's own text, then the C library's text for the errno, and the
    // Qt error string only when errno is zero.
    if (error != 0) return QString::fromLocal8Bit(std::strerror(error));
    return systemText;
}

}  // namespace

namespace {

using Written = FileWrite;

// The checks, the temporary file and the rename shared by every file the
// viewer saves.
bool SaveThrough(const QString& path, const std::function<Written(QSaveFile&)>& write,
                 QString* reason) {
    auto fail = [&](const QString& why) {
        if (reason != nullptr) *reason = why;
        return false;
    };
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (target.isDir()) return fail(Reason(EISDIR, {}));
    // A pipe or a device would hold the window, and would be replaced by a
    // plain file: neither is written.
    if (target.exists() && !target.isFile()) return fail(QString::fromUtf8(kExportNotAFile));
    // A missing folder is reported as ENOENT before any temporary file is tried.
    if (!QFileInfo(folder).isDir()) return fail(Reason(ENOENT, {}));

    QSaveFile file(path);
    // Cleared so that the errno read after a failed open comes from that open and not from an
    // earlier call.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return fail(Reason(Diagnose(folder, errno), file.errorString()));
    const Written outcome = write(file);
    if (!outcome.ok) {
        const int error = Diagnose(folder, outcome.writeError);
        const QString systemText = file.errorString();
        // Cancelling drops the temporary file, so an existing file at path is left as it was.
        file.cancelWriting();
        return fail(Reason(error, systemText));
    }
    // The bytes were written but the rows could not all be read, so a partial export is never
    // committed.
    if (!outcome.complete) {
        file.cancelWriting();
        return fail(QString::fromUtf8(kExportReadFailed));
    }
    errno = 0;
    if (!file.commit()) {
        // Captured at once, before Diagnose and Reason make calls that may change errno.
        const int seen = errno;
        return fail(Reason(Diagnose(folder, seen), file.errorString()));
    }
    return true;
}

}  // namespace

ExportTarget ExportTargetFor(const QString& path, int chosen) {
    static const std::pair<const char*, ExportType> known[] = {{"html", ExportType::Html},
                                                               {"htm", ExportType::Html},
                                                               {"csv", ExportType::Csv},
                                                               {"txt", ExportType::Text},
                                                               {"pdf", ExportType::Pdf}};
    // The extension each type of the list gives a name typed without one.
    static const char* const added[] = {"html", "csv", "txt", "pdf"};
    const QString suffix = QFileInfo(path).suffix();
    for (const auto& [extension, type] : known) {
        if (suffix.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0) return {path, type};
    }
    // Out-of-range choices fall back to 0, e.g. chosen -1 with "report" gives "report.html".
    const int index = chosen >= 0 && chosen <= 3 ? chosen : 0;
    const auto type = static_cast<ExportType>(index);
    // A name with an unknown extension, e.g. "notes.md", keeps its name and takes the chosen type.
    if (!suffix.isEmpty()) return {path, type};
    QString named = path;
    // "report." with chosen 1 becomes "report.csv", not "report..csv".
    if (!named.endsWith(QLatin1Char('.'))) named += QLatin1Char('.');
    return {named + QLatin1String(added[index]), type};
}

bool SaveExportFile(const QString& path, const RowSource& rows, const std::string& finalText,
                    QString* reason) {
    // The format comes from the path's file-system encoding of the name.
    return SaveExportFile(path, ExportFormatForPath(QFile::encodeName(path).toStdString()), rows,
                          finalText, reason);
}

bool SaveExportFile(const QString& path, ExportFormat format, const RowSource& rows,
                    const std::string& finalText, QString* reason) {
    return SaveThrough(
        path,
        [&](QSaveFile& file) {
            const ExportOutcome outcome =
                StreamExport(rows, format, finalText, [&file](const std::string& bytes) {
                    // A short write makes the sink return false.
                    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                           static_cast<qint64>(bytes.size());
                });
            return Written{outcome.written, outcome.writeError, outcome.rowsRead};
        },
        reason);
}

bool SaveFileBytes(const QString& path, const QByteArray& bytes, QString* reason) {
    return SaveThrough(
        path,
        [&](QSaveFile& file) {
            errno = 0;
            const bool ok = file.write(bytes) == bytes.size();
            // Holds all rows by definition, so only the write result decides.
            return Written{ok, ok ? 0 : errno, true};
        },
        reason);
}

bool SaveFileWith(const QString& path, const std::function<FileWrite(QIODevice&)>& write,
                  QString* reason) {
    return SaveThrough(
        path, [&](QSaveFile& file) { return write(file); }, reason);
}

}  // namespace ruvaro::viewer
