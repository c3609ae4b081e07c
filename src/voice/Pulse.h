// The sound server through PulseAudio's simple API (libpulse-simple, loaded
// at run time; PipeWire's PulseAudio service answers it the same way): mono
// 16-bit streams, for playing speech and, in tests, for recording a monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ruvaro::voice {

class PulseStream {
public:
    enum class Direction { Playback, Record };

    PulseStream() = default;
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Connects to the server (PULSE_SERVER or the user's own). fragmentMs is
    // the server buffer the stream asks for: small, so that a sound starts
    // and stops within a few milliseconds. device empty: the default sink or
    // source. False when the library or a server is missing.
    bool Open(Direction direction, int rate, int fragmentMs, const std::string& name,
              const std::string& device = {});
    bool IsOpen() const { return stream_ != nullptr; }
    void Close();

    // Blocks while the server buffer is full. False when the server is gone.
    bool Write(const std::int16_t* samples, std::size_t count);
    // Blocks until count samples have come.
    bool Read(std::int16_t* samples, std::size_t count);
    // Drops what the server has not played yet.
    bool Flush();

    struct Api;  // the library's functions

private:
    const Api* pa_ = nullptr;
    void* stream_ = nullptr;
};

}  // namespace ruvaro::voice
