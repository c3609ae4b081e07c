// The boundary between the calculator and the tape viewer.
//
// The viewer and the browser live in a shared module (libruvaro_viewer.so, a
// Qt plugin) that the main window loads the first time the viewer is opened,
// so that Qt WebEngine is not loaded at start-up. The module offers one
// interface, ViewerModule, whose identifier carries its version: a module
// built against another version of this header is refused at loading.
#pragma once

#include <QtPlugin>

#include "viewer/MainWindowLink.h"

class QWidget;

namespace ruvaro::tape {
class Tape;
}

namespace ruvaro::viewer {

// One viewer window, made by the module and owned by the main window.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    // Opens the viewer: creates its window the first time, then shows it.
    virtual void Open() = 0;
    // Destroys the viewer's window (main window closing). Idempotent.
    virtual void DestroyWindow() = 0;
    // The viewer's top-level window, or null before the first Open.
    virtual QWidget* Window() = 0;
    // The tape was replaced by a new one ("全部清除"): an open correction
    // dialog closes and the page is shown again.
    virtual void TapeReplaced() = 0;
};

// What the module exports: a factory of viewers.
class ViewerModule {
public:
    virtual ~ViewerModule() = default;
    // A new viewer over the tape. The tape and the link (which may be null)
    // outlive the viewer. The caller owns the result.
    virtual ViewerHost* CreateViewer(tape::Tape* tape, MainWindowLink* link) = 0;
};

}  // namespace ruvaro::viewer

// Raise the version whenever a class above changes.
#define RUVARO_VIEWER_MODULE_IID "org.ruvaro.Ruvaro.ViewerModule/2.0"
Q_DECLARE_INTERFACE(ruvaro::viewer::ViewerModule, RUVARO_VIEWER_MODULE_IID)

inline constexpr const char* kRuvaroViewerModuleName = "ruvaro_viewer";

// The same factory as a plain function, for programs that link the module
// directly (tests, benchmarks) instead of loading it.
ruvaro::viewer::ViewerHost* ruvaro_create_viewer(ruvaro::tape::Tape* tape,
                                                 ruvaro::viewer::MainWindowLink* link = nullptr);
