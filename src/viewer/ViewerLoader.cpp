// Finds and loads the viewer module.
#include "viewer/ViewerLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "platform/System.h"

#ifndef RUVARO_MODULE_DIR_FROM_BIN
// Module folder relative to the executable's folder, used when the build defines none; cleanPath
// in Candidates() folds the '..'.
#define RUVARO_MODULE_DIR_FROM_BIN "../lib/ruvaro"
#endif

namespace ruvaro::viewer {

ViewerLoader::ViewerLoader(QString moduleDir) : moduleDir_(std::move(moduleDir)) {}

// The plugin stays loaded until the process ends: objects of its code may
// still be queued for deletion when the loader goes.
ViewerLoader::~ViewerLoader() = default;

QStringList ViewerLoader::Candidates() const {
    const QString file = QStringLiteral("lib%1.so").arg(QString::fromUtf8(kRuvaroViewerModuleName));
    // A caller's folder is the only candidate, so a module missing there is never looked for
    // elsewhere.
    if (!moduleDir_.isEmpty()) return {QDir(moduleDir_).filePath(file)};
    const QString exeDir = platform::ExecutableDir();
    return {QDir(exeDir).filePath(file),
            QDir::cleanPath(exeDir + QLatin1Char('/') + QStringLiteral(RUVARO_MODULE_DIR_FROM_BIN) +
                            QLatin1Char('/') + file)};
}

QString ViewerLoader::ModulePath() const {
    const QStringList candidates = Candidates();
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile()) return path;
    }
    // Candidates() holds one or two paths, so front() exists; with no file present the loader gets
    // the first path and its error names it.
    return candidates.front();
}

ViewerHost* ViewerLoader::CreateViewer(tape::Tape* tape, MainWindowLink* link) {
    if (module_ == nullptr) {
        // Made once and parented to the application object; after a failed load, later calls ask
        // the same loader again without searching the candidates anew.
        if (loader_ == nullptr)
            loader_ = new QPluginLoader(ModulePath(), QCoreApplication::instance());
        QObject* instance = loader_->instance();
        if (instance == nullptr) {
            error_ = loader_->errorString();
            return nullptr;
        }
        module_ = qobject_cast<ViewerModule*>(instance);
        if (module_ == nullptr) {
            error_ = QStringLiteral("%1: not a viewer module of version %2 (it offers %3)")
                         .arg(loader_->fileName(), QStringLiteral(RUVARO_VIEWER_MODULE_IID),
                              loader_->metaData().value(QStringLiteral("IID")).toString());
            return nullptr;
        }
    }
    // Cleared only when a module is in hand; a null viewer from the module itself leaves error_
    // empty.
    error_.clear();
    return module_->CreateViewer(tape, link);
}

}  // namespace ruvaro::viewer
