// The boundary between the calculator and the tape viewer.
//
// The viewer and the browser live in a shared module (libruvaro_viewer.so)
// that the main window loads with QLibrary the first time the viewer is
// opened, so that Qt WebEngine is not loaded at start-up.
#pragma once

class QWidget;

namespace ruvaro::tape {
class Tape;
}

namespace ruvaro::viewer {

class MainWindowLink;

class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    // Opens the viewer: creates its window the first time, then shows it.
    virtual void Open() = 0;
    // Destroys the viewer's window (main window closing). Idempotent.
    virtual void DestroyWindow() = 0;
    // The viewer's top-level window, or null before the first Open.
    virtual QWidget* Window() = 0;
};

}  // namespace ruvaro::viewer

// Exported by the module. The tape and the link (may be null: no step
// corrections reach a main window) outlive the host.
extern "C" ruvaro::viewer::ViewerHost* ruvaro_create_viewer(ruvaro::tape::Tape* tape,
                                                            ruvaro::viewer::MainWindowLink* link);
inline constexpr const char* kRuvaroCreateViewerSymbol = "ruvaro_create_viewer";
inline constexpr const char* kRuvaroViewerModuleName = "ruvaro_viewer";
