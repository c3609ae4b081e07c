#include "platform/Bell.h"

#include <dlfcn.h>

#include <QApplication>
#include <QFile>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ruvaro::platform {

namespace {

int g_bells = 0;

// libcanberra's C interface, the few calls used here. The library is loaded
// at run time, so the program builds and runs without it.
struct ca_context;
using CaCreate = int (*)(ca_context**);
using CaSetDriver = int (*)(ca_context*, const char*);
using CaChangeProps = int (*)(ca_context*, ...);
using CaOpen = int (*)(ca_context*);
using CaPlay = int (*)(ca_context*, std::uint32_t, ...);
using CaDestroy = int (*)(ca_context*);
constexpr int kCaSuccess = 0;

// The desktop's event sound through the sound server (PulseAudio, or PipeWire
// through its PulseAudio service). One connection, made at the first ring and
// kept; a ring that finds no server waits a while before looking again, so
// that a desktop without one pays for the attempt only now and then.
class EventSound {
public:
    // True when the server took the sound; it plays in the background.
    bool Play() {
        if (!Load()) return false;
        if (!context_ && !Open()) return false;
        const int rc = play_(context_, 0, "event.id", "bell", "event.description", "Ruvaro 提示音",
                             static_cast<const char*>(nullptr));
        if (rc == kCaSuccess) return true;
        Close();  // the server may have gone; the next ring connects afresh
        return false;
    }

    void Forget() {
        Close();
        retryAt_ = {};
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kRetryPause{30};

    bool Load() {
        if (tried_) return library_ != nullptr;
        tried_ = true;
        library_ = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library_) return false;
        create_ = reinterpret_cast<CaCreate>(dlsym(library_, "ca_context_create"));
        setDriver_ = reinterpret_cast<CaSetDriver>(dlsym(library_, "ca_context_set_driver"));
        changeProps_ = reinterpret_cast<CaChangeProps>(dlsym(library_, "ca_context_change_props"));
        open_ = reinterpret_cast<CaOpen>(dlsym(library_, "ca_context_open"));
        play_ = reinterpret_cast<CaPlay>(dlsym(library_, "ca_context_play"));
        destroy_ = reinterpret_cast<CaDestroy>(dlsym(library_, "ca_context_destroy"));
        if (create_ && setDriver_ && changeProps_ && open_ && play_ && destroy_) return true;
        dlclose(library_);
        library_ = nullptr;
        return false;
    }

    bool Open() {
        const Clock::time_point now = Clock::now();
        if (now < retryAt_) return false;
        ca_context* context = nullptr;
        if (create_(&context) != kCaSuccess || !context) {
            retryAt_ = now + kRetryPause;
            return false;
        }
        // Only a sound server counts: libcanberra's direct ALSA output would
        // bypass the desktop, and without a server the X bell is the bell.
        const bool opened =
            setDriver_(context, "pulse") == kCaSuccess &&
            changeProps_(context, "application.name", "Ruvaro", "application.id", "ruvaro",
                         static_cast<const char*>(nullptr)) == kCaSuccess &&
            open_(context) == kCaSuccess;
        if (!opened) {
            destroy_(context);
            retryAt_ = now + kRetryPause;
            return false;
        }
        context_ = context;
        return true;
    }

    void Close() {
        if (context_) destroy_(context_);
        context_ = nullptr;
    }

    bool tried_ = false;
    void* library_ = nullptr;
    CaCreate create_ = nullptr;
    CaSetDriver setDriver_ = nullptr;
    CaChangeProps changeProps_ = nullptr;
    CaOpen open_ = nullptr;
    CaPlay play_ = nullptr;
    CaDestroy destroy_ = nullptr;
    ca_context* context_ = nullptr;
    Clock::time_point retryAt_{};
};

// The sound server is asked on a thread of its own: a server that hangs (it
// accepts the connection but answers nothing) holds up that thread only. A
// ring waits for its answer up to kAnswerWait; without one the X bell rings
// instead, and while that question is still open every ring is the X bell.
class SoundThread {
public:
    enum class Job { None, Play, Forget };

    // True when the server took the sound within the wait.
    bool Play() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (busy_) return false;  // still waiting for a hung server
        Start();
        job_ = Job::Play;
        busy_ = true;
        played_ = false;
        wake_.notify_one();
        if (!done_.wait_for(lock, kAnswerWait, [this] { return !busy_; })) return false;
        return played_;
    }

    // Waits for a question still open (a while), then drops the connection.
    void Forget() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!started_ || !done_.wait_for(lock, kForgetWait, [this] { return !busy_; })) return;
        job_ = Job::Forget;
        busy_ = true;
        wake_.notify_one();
        done_.wait_for(lock, kAnswerWait, [this] { return !busy_; });
    }

private:
    // Long enough for a first ring, which loads the sound from the theme.
    static constexpr std::chrono::milliseconds kAnswerWait{1000};
    static constexpr std::chrono::seconds kForgetWait{40};

    void Start() {
        if (started_) return;
        started_ = true;
        // Never joined: a thread held by a hung server must not hold up the
        // program's end. The object outlives it (it is never deleted).
        std::thread([this] { Run(); }).detach();
    }

    void Run() {
        EventSound sound;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return job_ != Job::None; });
            const Job job = job_;
            job_ = Job::None;
            lock.unlock();
            bool played = false;
            if (job == Job::Play) {
                played = sound.Play();
            } else {
                sound.Forget();
            }
            lock.lock();
            played_ = played;
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_ = Job::None;
    bool busy_ = false;
    bool played_ = false;
    bool started_ = false;
};

SoundThread& Sound() {
    static SoundThread* sound = new SoundThread;
    return *sound;
}

}  // namespace

void Bell() {
    ++g_bells;
    // One sound per ring: the event sound where a server takes it, else the X
    // bell (which some window managers turn into that same event sound).
    const bool played = Sound().Play();
    if (!played) QApplication::beep();
    const QByteArray log = qgetenv("RUVARO_BELL_LOG");
    if (!log.isEmpty()) {
        QFile file(QFile::decodeName(log));
        if (file.open(QIODevice::Append)) file.write(played ? "bell sound\n" : "bell x11\n");
    }
}

namespace seam {
int BellsRung() {
    return g_bells;
}
void ResetBells() {
    g_bells = 0;
    Sound().Forget();
}
}  // namespace seam

}  // namespace ruvaro::platform
