// Speech through espeak-ng's Mandarin voice, played to the desktop's sound
// server. Both libraries are loaded when speech is first started (dlopen), so
// a program that never speaks loads neither.
//
// Two threads of its own: one makes speech (espeak-ng is used from that
// thread only), one plays it in pieces of a few milliseconds. A key's word
// comes from a clip made once at the start and kept in memory; any other text
// is made on the speech thread, so the caller never waits for speech. Every
// key cuts what sounds at once: a fast typist hears the latest key, never a
// queue that lags behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ruvaro::voice {

namespace text {
inline constexpr const char* kNoVoice = "没有找到中文语音。";
inline constexpr const char* kNoOutput = "没有可用的声音输出。";
}  // namespace text

class Speaker {
public:
    enum class Status { Ready, NoVoice, NoOutput };

    // The one speaker of the process, made on first use and never destroyed:
    // its threads may sit in a sound server that does not answer.
    static Speaker& Instance();

    // Loads the voice and connects to the sound server (waiting a few seconds
    // at most), then makes the keys' clips on the speech thread. Ready at
    // once when it already is; after a failure it tries again.
    Status Start();
    bool Ready() const;

    // A key: cuts what sounds and says the word (a clip when there is one).
    void Key(const std::string& word);
    // A text made on the speech thread: cut first, or after what sounds.
    void Say(const std::string& text, bool cut);
    // Cuts what sounds; nothing follows.
    void Silence();

    // For tests and benchmarks: the samples handed to the server so far, and
    // waits (up to ms) until nothing is left to make or play.
    std::uint64_t SamplesPlayed() const;
    bool WaitIdle(int ms) const;
    // The keys' clips are made (Start makes them on the speech thread).
    bool WaitClips(int ms) const;
    int SampleRate() const;

    struct State;

private:
    Speaker();
    std::shared_ptr<State> state_;
};

}  // namespace ruvaro::voice
