// The application object: prepares Qt and runs the main window.
#pragma once

namespace ruvaro::app {

class CMyPelmV1App {
public:
    // Runs the program; returns the process exit code.
    int Run(int argc, char** argv);
};

}  // namespace ruvaro::app
