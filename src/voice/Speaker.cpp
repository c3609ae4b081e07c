/*
 * Turns text into speech with espeak-ng and plays it through PulseStream, using two detached
 * threads that share one State under one mutex and condition variable. Start launches the speech
 * thread with a start job that loads espeak-ng and then synthesizes every key word into a cached
 * clip, then launches the playing thread and asks it to open the output, waiting up to kStartWait
 * for each answer. Key, Say and Silence only queue jobs or clips on the caller's thread; the
 * speech thread turns jobs into clips and the playing thread writes clips in short pieces. A
 * shared generation counter lets a cut drop stale jobs and stop a clip mid-play.
 */
#include "voice/Speaker.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "voice/Pulse.h"
#include "voice/Spoken.h"

namespace ruvaro::voice {

namespace {

using Pcm = std::vector<std::int16_t>;
using Clip = std::shared_ptr<const Pcm>;
using Clock = std::chrono::steady_clock;

// The few declarations of <espeak-ng/espeak_ng.h> and <espeak-ng/speak_lib.h> used here.
using SynthCallback = int(short*, int, void*);
using InitializePath = void (*)(const char*);
using Initialize = int (*)(void**);
using InitializeOutput = int (*)(int, int, const char*);
using GetSampleRate = int (*)();
using SetVoiceByName = int (*)(const char*);
using SetParameter = int (*)(int, int, int);
using SetSynthCallback = void (*)(SynthCallback*);
using Synthesize = int (*)(const void*, std::size_t, unsigned, int, unsigned, unsigned, unsigned*,
                           void*);
constexpr int kEnsOk = 0;
// Synchronous output means synthesize returns only after all audio has passed through the
// callback, which Make relies on when it resets t_collect right after the call.
constexpr int kOutputSynchronous = 0x0001;
constexpr int kPosCharacter = 1;
constexpr unsigned kCharsUtf8 = 1;
constexpr int kParameterRate = 1;

// Words per minute: brisk, as a calculator speaks.
constexpr int kRate = 230;
// The Mandarin voice reading Chinese characters; the plain one as a fallback.
constexpr const char* kVoices[] = {"cmn-latn-pinyin", "cmn"};
// Played in pieces of this length, so that a cut is heard at once.
constexpr int kPieceMs = 5;
// The server buffer asked for.
constexpr int kBufferMs = 30;
// Start waits this long for the voice and again for the output, so it can block for up to twice
// this.
constexpr std::chrono::seconds kStartWait{4};

// Below this a sample is silence: the voice's lead-in and tail are cut off,
// so that a key is heard as soon as it is played.
constexpr int kQuiet = 256;

// Example with kQuiet 256: {10, -300, 50, 400, 3} becomes {-300, 50, 400}. When every sample is
// quiet, first is end and last is begin, so the clip is emptied.
void Trim(Pcm& pcm) {
    const auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > kQuiet; };
    const auto first = std::find_if(pcm.begin(), pcm.end(), loud);
    const auto last = std::find_if(pcm.rbegin(), pcm.rend(), loud).base();
    if (first >= last) {
        pcm.clear();
        return;
    }
    pcm = Pcm(first, last);
}

// The callback is given no user data, so the target buffer is per thread: only the thread running
// Make collects, and callbacks arriving outside Make are dropped.
thread_local Pcm* t_collect = nullptr;

// Returning 0 tells espeak-ng to continue synthesis.
int Collect(short* wav, int count, void*) {
    if (wav != nullptr && count > 0 && t_collect != nullptr)
        t_collect->insert(t_collect->end(), wav, wav + count);
    return 0;
}

}  // namespace

// Owned through shared_ptr by the Speaker and by both detached threads' lambdas, so neither thread
// can outlive it.
struct Speaker::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;

    // --- the speech thread
    struct Job {
        std::string text;
        // The generation current when the job was queued; its clip is dropped if the counter has
        // moved on by the time it is made.
        std::uint64_t generation = 0;
        bool cut = false;
        bool start = false;  // load the voice
    };
    std::deque<Job> jobs;
    bool speechThread = false;
    enum class Answer { None, Asked, Yes, No };
    // Handshake for Start: the caller sets Asked, and the speech thread answers Yes or No.
    Answer voiceAnswer = Answer::None;
    int rate = 0;
    // Lets WaitIdle see work that has left the queue but is not yet a clip.
    bool making = false;  // a job is being made
    // Replaced in one move under the mutex, so Key never sees a half-filled map.
    std::map<std::string, Clip> clips;
    bool clipsMade = false;

    // --- the playing thread
    std::deque<Clip> sounds;
    bool playThread = false;
    Answer outputAnswer = Answer::None;
    // Asks the playing thread to drop what the server still holds before writing the next clip.
    bool flush = false;
    bool playing = false;
    // Bumped under the mutex by Key, Say with cut and Silence, but read without it by the playing
    // thread between pieces, hence atomic.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> samples{0};

    // Speech thread: espeak-ng's functions.
    struct Espeak {
        InitializePath initializePath = nullptr;
        Initialize initialize = nullptr;
        InitializeOutput initializeOutput = nullptr;
        GetSampleRate sampleRate = nullptr;
        SetVoiceByName setVoice = nullptr;
        SetParameter setParameter = nullptr;
        SetSynthCallback setCallback = nullptr;
        Synthesize synthesize = nullptr;
    } espeak;
    bool espeakReady = false;

    // Runs on the speech thread only. Once ready, a retried Start returns here at once; a failed
    // symbol lookup closes the library again.
    bool LoadVoice() {
        if (espeakReady) return true;
        void* so = dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return false;
        const auto sym = [so](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(so, name));
            return fn != nullptr;
        };
        if (!(sym(espeak.initializePath, "espeak_ng_InitializePath") &&
              sym(espeak.initialize, "espeak_ng_Initialize") &&
              sym(espeak.initializeOutput, "espeak_ng_InitializeOutput") &&
              sym(espeak.sampleRate, "espeak_ng_GetSampleRate") &&
              sym(espeak.setVoice, "espeak_ng_SetVoiceByName") &&
              sym(espeak.setParameter, "espeak_ng_SetParameter") &&
              sym(espeak.setCallback, "espeak_SetSynthCallback") &&
              sym(espeak.synthesize, "espeak_ng_Synthesize"))) {
            dlclose(so);
            return false;
        }
        espeak.initializePath(nullptr);  // ESPEAK_DATA_PATH, else the system's data
        void* context = nullptr;
        if (espeak.initialize(&context) != kEnsOk) return false;
        if (espeak.initializeOutput(kOutputSynchronous, 0, nullptr) != kEnsOk) return false;
        bool voice = false;
        // The first voice espeak-ng accepts wins; the order of kVoices is the preference.
        for (const char* name : kVoices) {
            if (espeak.setVoice(name) == kEnsOk) {
                voice = true;
                break;
            }
        }
        if (!voice) return false;
        espeak.setParameter(kParameterRate, kRate, 0);
        espeak.setCallback(&Collect);
        rate = espeak.sampleRate();
        // The output stream is opened at this rate, so a voice only counts as ready when the rate
        // is positive.
        espeakReady = rate > 0;
        return espeakReady;
    }

    // Must run on the speech thread because t_collect is thread-local. The length passed includes
    // the terminating NUL. The result may be empty after trimming, and callers skip empty clips.
    Clip Make(const std::string& text) {
        auto pcm = std::make_shared<Pcm>();
        t_collect = pcm.get();
        espeak.synthesize(text.c_str(), text.size() + 1, 0, kPosCharacter, 0, kCharsUtf8, nullptr,
                          nullptr);
        t_collect = nullptr;
        Trim(*pcm);
        return pcm;
    }

    void SpeechLoop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // The lock is held only while taking a job and publishing its result; synthesis runs
            // unlocked, so Key and Say never wait for it.
            changed.wait(lock, [this] { return !jobs.empty(); });
            Job job = std::move(jobs.front());
            jobs.pop_front();
            making = true;
            lock.unlock();
            if (job.start) {
                const bool ok = LoadVoice();
                std::map<std::string, Clip> made;
                lock.lock();
                voiceAnswer = ok ? Answer::Yes : Answer::No;
                changed.notify_all();
                // clipsMade keeps a repeated start job from making the clips again.
                if (ok && !clipsMade) {
                    // The clips, made while keys may already be typed.
                    lock.unlock();
                    for (const std::string& word : KeyWords()) made[word] = Make(word);
                    lock.lock();
                    clips = std::move(made);
                    clipsMade = true;
                }
            } else {
                // Without a loaded voice a text job yields nothing and is dropped.
                Clip clip = espeakReady ? Make(job.text) : nullptr;
                lock.lock();
                // Example: Say stamps a job with generation 5, then Key bumps it to 6 before
                // synthesis ends, so that text is never queued.
                if (clip && !clip->empty() && job.generation == generation.load())
                    QueueLocked(clip, job.cut);
            }
            making = false;
            changed.notify_all();
        }
    }

    // Under the mutex.
    void QueueLocked(const Clip& clip, bool cut) {
        // The flush is handled before the next clip in PlayLoop, so audio from before the cut
        // never plays ahead of the new clip.
        if (cut) {
            sounds.clear();
            flush = true;
        }
        sounds.push_back(clip);
        changed.notify_all();
    }

    // The stream belongs to this thread alone. Each wake-up serves an output request first, then a
    // flush, then one clip.
    void PlayLoop() {
        PulseStream stream;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(
                lock, [this] { return outputAnswer == Answer::Asked || flush || !sounds.empty(); });
            if (outputAnswer == Answer::Asked) {
                const int rateNow = rate;
                lock.unlock();
                // After a No, a later Start asks again and retries the connection; an already open
                // stream answers Yes at once.
                const bool ok = stream.IsOpen() || stream.Open(PulseStream::Direction::Playback,
                                                               rateNow, kBufferMs, "语音");
                lock.lock();
                outputAnswer = ok ? Answer::Yes : Answer::No;
                changed.notify_all();
                continue;
            }
            if (flush) {
                flush = false;
                lock.unlock();
                stream.Flush();
                lock.lock();
                continue;
            }
            Clip clip = sounds.front();
            sounds.pop_front();
            // The generation at dequeue time; any later cut makes the loop below stop between
            // pieces.
            const std::uint64_t mine = generation.load();
            playing = true;
            lock.unlock();
            // A reopen failure is not reported here: the first Write fails, and that clip is
            // dropped.
            if (!stream.IsOpen())
                stream.Open(PulseStream::Direction::Playback, rate, kBufferMs, "语音");
            // Example: 22050 / 1000 * 5 = 110 samples per piece, so a cut takes effect within one
            // piece plus what the server already buffers.
            const std::size_t piece = static_cast<std::size_t>(rate / 1000 * kPieceMs);
            for (std::size_t at = 0; at < clip->size() && generation.load() == mine; at += piece) {
                const std::size_t n = std::min(piece, clip->size() - at);
                if (!stream.Write(clip->data() + at, n)) {
                    stream.Close();  // the server went; the next sound connects afresh
                    break;
                }
                // Counted only after the server accepted the piece.
                samples += n;
            }
            lock.lock();
            playing = false;
            changed.notify_all();
        }
    }
};

Speaker& Speaker::Instance() {
    static Speaker* speaker = new Speaker;
    return *speaker;
}

// The shared_ptr lets the detached threads keep State alive on their own.
Speaker::Speaker() : state_(std::make_shared<State>()) {}

Speaker::Status Speaker::Start() {
    State& s = *state_;
    // Held throughout except inside wait_for, which releases it so the threads can answer.
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.voiceAnswer != State::Answer::Yes) {
        if (!s.speechThread) {
            s.speechThread = true;
            // Never joined: the object lives as long as the process.
            std::thread([state = state_] { state->SpeechLoop(); }).detach();
        }
        s.voiceAnswer = State::Answer::Asked;
        State::Job job;
        job.start = true;
        // Each retry queues another start job; LoadVoice returns at once if an earlier one
        // succeeded.
        s.jobs.push_back(job);
        s.changed.notify_all();
        s.changed.wait_for(lock, kStartWait,
                           [&s] { return s.voiceAnswer != State::Answer::Asked; });
        // On timeout voiceAnswer stays Asked and NoVoice is returned; the late answer is still
        // recorded for Ready and the next Start.
        if (s.voiceAnswer != State::Answer::Yes) return Status::NoVoice;
    }
    if (s.outputAnswer != State::Answer::Yes) {
        if (!s.playThread) {
            s.playThread = true;
            std::thread([state = state_] { state->PlayLoop(); }).detach();
        }
        s.outputAnswer = State::Answer::Asked;
        s.changed.notify_all();
        // A server that takes the connection and never answers: no output.
        if (!s.changed.wait_for(lock, kStartWait,
                                [&s] { return s.outputAnswer != State::Answer::Asked; }))
            return Status::NoOutput;
        if (s.outputAnswer != State::Answer::Yes) return Status::NoOutput;
    }
    return Status::Ready;
}

bool Speaker::Ready() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->voiceAnswer == State::Answer::Yes && state_->outputAnswer == State::Answer::Yes;
}

void Speaker::Key(const std::string& word) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Bumped before anything else, so the clip playing now stops and every text job queued earlier
    // is dropped.
    ++s.generation;
    const auto clip = s.clips.find(word);
    if (clip != s.clips.end()) {
        s.QueueLocked(clip->second, true);
        return;
    }
    // Before the clips are made: cut now, the word as soon as it is made.
    s.sounds.clear();
    s.flush = true;
    // Stamped with the new generation, so only this job survives the cut.
    s.jobs.push_back({word, s.generation.load(), true, false});
    s.changed.notify_all();
}

// Without cut, nothing is bumped: the text follows what is queued, and its clip is still dropped
// if a cut comes before it is made.
void Speaker::Say(const std::string& text, bool cut) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (cut) {
        ++s.generation;
        s.sounds.clear();
        s.flush = true;
    }
    s.jobs.push_back({text, s.generation.load(), cut, false});
    s.changed.notify_all();
}

void Speaker::Silence() {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.generation;
    // Start jobs are kept, so a Start waiting for its voice still gets an answer.
    s.jobs.erase(
        std::remove_if(s.jobs.begin(), s.jobs.end(), [](const State::Job& j) { return !j.start; }),
        s.jobs.end());
    s.sounds.clear();
    s.flush = true;
    s.changed.notify_all();
}

std::uint64_t Speaker::SamplesPlayed() const {
    // Atomic, so no lock is taken.
    return state_->samples.load();
}

bool Speaker::WaitIdle(int ms) const {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&s] {
        // Returns false when ms passes first; a pending flush also counts as work.
        return s.jobs.empty() && !s.making && s.sounds.empty() && !s.playing && !s.flush;
    });
}

bool Speaker::WaitClips(int ms) const {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return s.clipsMade; });
}

int Speaker::SampleRate() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // 0 until a voice has loaded.
    return state_->rate;
}

}  // namespace ruvaro::voice
