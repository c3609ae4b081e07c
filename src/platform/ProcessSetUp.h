// The process's set-up around QApplication: heaps, backend, drawing.
#pragma once

namespace ruvaro::platform {

// Before QApplication: in a Wayland session with XWayland present, prefer the
// X11 backend (placement, opacity and Num Lock need it), unless the user chose.
void PreferX11Backend();

// First thing in main: at most two heaps for malloc. glibc gives each thread
// that finds the heap busy one of its own, up to eight per core, and keeps
// what each has held; the web view runs dozens of threads, and this takes
// some 20 to 35 MB off the program.
void KeepHeapsFew();

// Before QApplication: no OpenGL driver in this process (the viewer's web view
// draws in software), unless the user named a Qt Quick backend or an X11
// OpenGL integration. Qt's X11 backend takes its OpenGL integration from the
// environment, and Qt WebEngine asks for it even when it draws without one.
void PreferSoftwareDrawing();
// Once the QApplication exists: settles that choice, and takes the setting
// back out of the environment, so that programs started from this one (a
// desktop calculator, a file's viewer) draw as they would have. It also sets
// the shared OpenGL context Qt WebEngine looks for when it is loaded, one that
// is never created.
void SettleSoftwareDrawing();

// The one place that sets Qt's shared OpenGL context, which Qt WebEngine
// asks for its format: a context made (create: for an OpenGL backend the
// user chose) or one never created, which loads no driver. Nothing when one
// is set already. False when create was asked for and failed.
bool SetSharedOpenGLContext(bool create);

}  // namespace ruvaro::platform
