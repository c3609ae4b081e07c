// The export file, written whole or not at all.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <string>

#include "viewer/text/ExportText.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

// The text shown after "无法写入文件：<path>\n" when the rows could not all be read.
inline constexpr const char* kExportReadFailed = "纸带数据未能全部读出。";
// ... when the name is that of something other than a file (a pipe, a device).
inline constexpr const char* kExportNotAFile = "这不是一个普通文件。";

// The types of the save dialog's list, in its order.
enum class ExportType { Html, Csv, Text, Pdf };

// Where an export goes and what it holds.
struct ExportTarget {
    QString path;
    ExportType type = ExportType::Html;
};

// The target of a name chosen in the save dialog with the type at index
// chosen of its list. An extension typed in any case (.html .htm .csv .txt
// .pdf) decides the type, whatever type was chosen; a name without an
// extension gets that of the chosen type; a name with another extension
// keeps it and holds the chosen type.
ExportTarget ExportTargetFor(const QString& path, int chosen);

// Writes the export of the rows that rows() gives to path (its format chosen
// by the path's last character) through a temporary file in the same folder,
// which takes the path's name only once every row was read and written. On
// failure the file at path, if any, is as it was, and *reason says why (in
// Chinese for the common cases, else the system's text). Never opens a pipe
// or a device: the window is not held by one.
bool SaveExportFile(const QString& path, const RowSource& rows, const std::string& finalText,
                    QString* reason);
// The same in the format given, whatever the path's last character.
bool SaveExportFile(const QString& path, ExportFormat format, const RowSource& rows,
                    const std::string& finalText, QString* reason);
// The same for bytes made elsewhere.
bool SaveFileBytes(const QString& path, const QByteArray& bytes, QString* reason);

// What a writer handed the open file reports.
struct FileWrite {
    bool ok = true;        // every byte written
    int writeError = 0;    // errno of the failed write
    bool complete = true;  // every row read (false: the file is not kept)
};
// The same for a file written by `write` into the device it is handed (the
// page drawn as PDF). May run on any thread.
bool SaveFileWith(const QString& path, const std::function<FileWrite(QIODevice&)>& write,
                  QString* reason);

}  // namespace ruvaro::viewer
