// The application object: prepares Qt and runs the main window.
#pragma once

namespace ruvaro::app {

// The single-instance lock file's name (platform::SingleInstance).
inline constexpr const char* kLockName = "ruvaro-MyPelmV1.lock";

class CMyPelmV1App {
public:
    // Runs the program; returns the process exit code.
    int Run(int argc, char** argv);
};

}  // namespace ruvaro::app
