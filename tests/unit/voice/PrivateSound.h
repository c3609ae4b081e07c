// A private PulseAudio server on a null sink, and a recording of its monitor:
// what a listener at the desktop's speakers would hear, with the time each
// piece arrived. Shared by the speech tests and benchmarks (no Qt).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "voice/Pulse.h"

extern char** environ;

namespace ruvaro::voice::testing {

using Clock = std::chrono::steady_clock;

// A folder of its own under /tmp, removed at the end.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/ruvaro-sound-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// pulseaudio with module-null-sink ("null", monitor "null.monitor") and an
// anonymous socket in its own folder; PULSE_SERVER points at it while it runs.
class PrivateServer {
public:
    bool Start() {
        if (dir_.Path().empty()) return false;
        socket_ = dir_.Path() + "/native";
        const std::string home = "HOME=" + dir_.Path();
        const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.Path();
        const std::string config = "XDG_CONFIG_HOME=" + dir_.Path() + "/config";
        std::vector<std::string> env = {home, runtime, config, "PATH=/usr/bin:/bin"};
        std::vector<std::string> args = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--log-target=stderr",
            "--load=module-null-sink",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
        const int rc =
            posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = 0;
            return false;
        }
        struct stat st {};
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (::stat(socket_.c_str(), &st) != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::stat(socket_.c_str(), &st) != 0) return false;
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        return true;
    }
    ~PrivateServer() { Stop(); }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }

private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = 0;
};

// The null sink's monitor, read in pieces of 1 ms on a thread of its own.
class Recording {
public:
    static constexpr int kRate = 22050;
    static constexpr int kPiece = kRate / 1000;  // samples per piece
    static constexpr int kLoud = 256;

    bool Start() {
        if (!stream_.Open(PulseStream::Direction::Record, kRate, 2, "monitor", "null.monitor"))
            return false;
        reader_ = std::thread([this] { Run(); });
        return true;
    }
    ~Recording() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    // The first piece with sound that arrived at or after t; false when none
    // arrived by the deadline.
    bool FirstLoudAfter(Clock::time_point t, Clock::time_point& at,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const Piece& p : pieces_) {
                    if (p.at >= t && p.loud) {
                        at = p.at;
                        return true;
                    }
                }
            }
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Milliseconds of sound in the pieces that arrived in [from, to).
    int LoudMs(Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> lock(mutex_);
        int ms = 0;
        for (const Piece& p : pieces_)
            if (p.at >= from && p.at < to && p.loud) ++ms;
        return ms;
    }
    // The last piece with sound that arrived in [from, to); from when none.
    Clock::time_point LastLoud(Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> lock(mutex_);
        Clock::time_point last = from;
        for (const Piece& p : pieces_)
            if (p.at >= from && p.at < to && p.loud) last = p.at;
        return last;
    }

private:
    struct Piece {
        Clock::time_point at;
        bool loud;
    };
    void Run() {
        std::vector<std::int16_t> buffer(kPiece);
        while (!stop_) {
            if (!stream_.Read(buffer.data(), buffer.size())) return;
            bool loud = false;
            for (std::int16_t s : buffer) loud = loud || std::abs(static_cast<int>(s)) > kLoud;
            std::lock_guard<std::mutex> lock(mutex_);
            pieces_.push_back({Clock::now(), loud});
        }
    }

    PulseStream stream_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Piece> pieces_;
};

// An espeak-ng data folder with every language but Chinese: a desktop whose
// speech has no Mandarin voice (point ESPEAK_DATA_PATH at Path()).
class DataWithoutChinese {
public:
    bool Make(const std::string& systemData = "/usr/lib/x86_64-linux-gnu/espeak-ng-data") {
        if (dir_.Path().empty()) return false;
        const std::string data = dir_.Path() + "/espeak-ng-data";
        const std::string script = "set -e; d='" + systemData + "'; t='" + data +
                                   "'; test -d \"$d\"; mkdir -p \"$t/lang\"; "
                                   "for f in \"$d\"/*; do b=${f##*/}; "
                                   "[ \"$b\" = lang ] || [ \"$b\" = cmn_dict ] || ln -s \"$f\" "
                                   "\"$t/$b\"; done; for f in \"$d\"/lang/*; do b=${f##*/}; "
                                   "[ \"$b\" = sit ] || ln -s \"$f\" \"$t/lang/$b\"; done";
        return std::system(("sh -c \"" + Escape(script) + "\"").c_str()) == 0;
    }
    const std::string& Path() const { return dir_.Path(); }

private:
    static std::string Escape(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }
    TempDir dir_;
};

}  // namespace ruvaro::voice::testing
