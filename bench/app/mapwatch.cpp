// Starts a command and reports how long it took until a top-level window with
// a given title was mapped on the X display (milliseconds, then the pid).
// Usage: ruvaro_mapwatch TITLE TIMEOUT_MS -- COMMAND [ARGS...]
// TITLE is matched exactly against _NET_WM_NAME (or WM_NAME).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads _NET_WM_NAME as UTF8_STRING first, asking for up to 1024 32-bit units, and falls back to
// WM_NAME through XFetchName; the result is empty when neither is set. The two atoms are interned
// once, on the first call.
std::string WindowTitle(Display* d, Window w) {
    static const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // For format 8, count is a number of bytes, so the title is taken at its exact length.
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// True when w, or a window below it, is viewable and has exactly the wanted title. Children are
// searched from depths 0 to 3 only, so windows up to four levels under the mapped one are checked.
// This reaches a client window that a window manager has placed inside a frame.
bool FindViewable(Display* d, Window w, const std::string& wanted, int depth = 0) {
    XWindowAttributes a{};
    // A failed query, such as for a window already destroyed, counts as not found. An unviewable
    // window also ends the search of its branch.
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return false;
    if (WindowTitle(d, w) == wanted) return true;
    if (depth > 3) return false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i)
        found = FindViewable(d, children[i], wanted, depth + 1);
    // The list from XQueryTree is freed even when a match stops the loop early.
    if (children != nullptr) XFree(children);
    return found;
}

// Returning 0 replaces Xlib's default handler, which exits the process. Errors such as BadWindow
// for windows that vanish between an event and the queries then only make those calls fail.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The "--" must be argv[3], so the command always starts at argv[4].
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: %s TITLE TIMEOUT_MS -- COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string wanted = argv[1];
    const int timeoutMs = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(d);
    // SubstructureNotify on the root reports the creation and mapping of top-level windows. XSync
    // makes the selection take effect before the fork, so an early map is not missed.
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    // The clock starts before the fork, so the time includes the command's start-up.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        execvp(argv[4], argv + 4);
        // If exec fails, the child exits with 127. No window appears, and the run ends in a
        // timeout.
        _exit(127);
    }
    const auto elapsed = [&]() {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    while (elapsed() < timeoutMs) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == CreateNotify) {
                // Each new window is watched too, so maps of its children, such as a client inside
                // a frame, are also reported.
                XSelectInput(d, e.xcreatewindow.window, SubstructureNotifyMask);
            } else if (e.type == MapNotify) {
                if (FindViewable(d, e.xmap.window, wanted)) {
                    // The child is not waited for or stopped: it keeps running after this exits,
                    // and its pid is printed beside the time.
                    std::printf("%.1f %d\n", elapsed(), static_cast<int>(pid));
                    return 0;
                }
            }
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // Waits at most 5 ms for more X data before the timeout is checked again. A TIMEOUT_MS of
        // 0, or a non-number, skips the loop and reports a timeout at once.
        poll(&p, 1, 5);
    }
    std::printf("timeout %d\n", static_cast<int>(pid));
    return 1;
}
