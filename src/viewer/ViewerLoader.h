// Finds and loads the viewer module for the main window.
//
// The module is looked for in the folder the caller names (tests), else
// beside the executable (a build tree), else in the program's private library
// folder relative to the executable (an installed program).
#pragma once

#include <QString>
#include <QStringList>

#include "viewer/ViewerModule.h"

class QPluginLoader;

namespace ruvaro::viewer {

class ViewerLoader {
public:
    // moduleDir: the one folder to look in; empty: the standard places.
    explicit ViewerLoader(QString moduleDir = {});
    ~ViewerLoader();
    ViewerLoader(const ViewerLoader&) = delete;
    ViewerLoader& operator=(const ViewerLoader&) = delete;

    // Loads the module (the first time) and makes a viewer; null on failure,
    // with the reason in ErrorString(). The caller owns the viewer.
    ViewerHost* CreateViewer(tape::Tape* tape, MainWindowLink* link);
    QString ErrorString() const { return error_; }
    // The module file the loader uses (the first candidate that exists, else
    // the first candidate).
    QString ModulePath() const;
    // Every place looked at, in order.
    QStringList Candidates() const;

private:
    QString moduleDir_;
    QPluginLoader* loader_ = nullptr;
    ViewerModule* module_ = nullptr;
    QString error_;
};

}  // namespace ruvaro::viewer
