// How the web view gets its pixels onto the window, chosen once per process.
//
// The view draws in software: its pages are a table and a few rows of text,
// which the page process paints without a GPU, and the program then needs no
// OpenGL driver (on a desktop that driver and the LLVM it pulls in take some
// 60 to 80 MB of the program's memory, and with some office machines' graphics
// drivers a web view drawn through OpenGL stays blank). A user who names a Qt
// Quick backend in QT_QUICK_BACKEND gets that backend, with the shared
// OpenGL context Qt WebEngine needs for it.
#pragma once

namespace ruvaro::browser {

// Once per process, before the first web view or page (the view calls it);
// later calls do nothing. The process keeps OpenGL out of its X11 backend
// with platform::PreferSoftwareDrawing.
void PrepareDrawing();

}  // namespace ruvaro::browser
