/*
 * Plays or records mono 16-bit PCM through PulseAudio's simple API, whose functions are looked up
 * at run time with dlopen and dlsym instead of being linked. Load resolves the library once per
 * process and hands every PulseStream the same function table, or null when the library or any of
 * the five symbols is missing. Open sizes the server buffer from the rate and fragment length.
 * Write, Read and Flush forward to the open stream, and Close frees it; each returns false when no
 * stream is open.
 */
#include "voice/Pulse.h"

#include <dlfcn.h>

#include <mutex>

namespace ruvaro::voice {

namespace {

// The few declarations of <pulse/simple.h> used here.
struct PaSampleSpec {
    // pa_simple_new reads this by pointer, so the field order and types must match the library's
    // pa_sample_spec.
    int format;  // pa_sample_format_t
    std::uint32_t rate;
    std::uint8_t channels;
};
struct PaBufferAttr {
    // Matches pa_buffer_attr; a field left at kPaDefault (all bits set) lets the server choose
    // that value.
    std::uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
constexpr int kPaSampleS16Le = 3;
constexpr int kPaStreamPlayback = 1;
constexpr int kPaStreamRecord = 2;
constexpr std::uint32_t kPaDefault = static_cast<std::uint32_t>(-1);

using New = void* (*)(const char*, const char*, int, const char*, const char*, const PaSampleSpec*,
                      const void*, const PaBufferAttr*, int*);
using Write = int (*)(void*, const void*, std::size_t, int*);
using Read = int (*)(void*, void*, std::size_t, int*);
using Flush = int (*)(void*, int*);
using Free = void (*)(void*);

struct Library {
    New open = nullptr;
    Write write = nullptr;
    Read read = nullptr;
    Flush flush = nullptr;
    Free free = nullptr;
};

}  // namespace

// The header only forward-declares Api, so callers hold an opaque pointer and need no PulseAudio
// types.
struct PulseStream::Api : Library {};

namespace {

const PulseStream::Api* Load() {
    static PulseStream::Api library;
    static bool loaded = false;
    static std::once_flag once;
    // Concurrent first callers wait on call_once. A failed dlopen is never retried for the life of
    // the process, and the handle is never closed, so the pointers stay valid.
    std::call_once(once, [] {
        void* so = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return;
        library.open = reinterpret_cast<New>(dlsym(so, "pa_simple_new"));
        library.write = reinterpret_cast<Write>(dlsym(so, "pa_simple_write"));
        library.read = reinterpret_cast<Read>(dlsym(so, "pa_simple_read"));
        library.flush = reinterpret_cast<Flush>(dlsym(so, "pa_simple_flush"));
        library.free = reinterpret_cast<Free>(dlsym(so, "pa_simple_free"));
        loaded = library.open && library.write && library.read && library.flush && library.free;
    });
    return loaded ? &library : nullptr;
}

}  // namespace

PulseStream::~PulseStream() {
    Close();
}

bool PulseStream::Open(Direction direction, int rate, int fragmentMs, const std::string& name,
                       const std::string& device) {
    // Reopening an open stream frees the old one first.
    Close();
    const Api* pa = Load();
    if (pa == nullptr) return false;
    pa_ = pa;
    const PaSampleSpec spec{kPaSampleS16Le, static_cast<std::uint32_t>(rate), 1};
    // Two bytes per mono S16 sample, and the rate is divided before multiplying: rate 22050 and 30
    // ms give 22 * 30 * 2 = 1320 bytes.
    const auto bytes = static_cast<std::uint32_t>(rate / 1000 * fragmentMs * 2);
    PaBufferAttr attr{kPaDefault, kPaDefault, kPaDefault, kPaDefault, kPaDefault};
    if (direction == Direction::Playback) {
        // Playback sets the target fill and asks for refills and a start after a quarter of it,
        // 330 bytes in that example; recording only sets the fragment size.
        attr.tlength = bytes;
        attr.minreq = bytes / 4;
        attr.prebuf = bytes / 4;  // starts as soon as a little is there
    } else {
        attr.fragsize = bytes;
    }
    int error = 0;
    stream_ = pa->open(
        nullptr, "Ruvaro", direction == Direction::Playback ? kPaStreamPlayback : kPaStreamRecord,
        device.empty() ? nullptr : device.c_str(), name.c_str(), &spec, nullptr, &attr, &error);
    return stream_ != nullptr;
}

void PulseStream::Close() {
    // stream_ is reset, so a second Close does nothing.
    if (stream_ != nullptr && pa_ != nullptr) pa_->free(stream_);
    stream_ = nullptr;
}

bool PulseStream::Write(const std::int16_t* samples, std::size_t count) {
    int error = 0;
    // count is in samples; the library takes bytes.
    return stream_ != nullptr && pa_ != nullptr &&
           pa_->write(stream_, samples, count * 2, &error) == 0;
}

bool PulseStream::Read(std::int16_t* samples, std::size_t count) {
    int error = 0;
    return stream_ != nullptr && pa_ != nullptr &&
           pa_->read(stream_, samples, count * 2, &error) == 0;
}

bool PulseStream::Flush() {
    int error = 0;
    return stream_ != nullptr && pa_ != nullptr && pa_->flush(stream_, &error) == 0;
}

}  // namespace ruvaro::voice
