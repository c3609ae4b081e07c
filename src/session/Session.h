// The running tape session: the calculator, the tape, the ordered queue of
// what is not yet on the tape, and the correction of a stored step with what
// may cross it (结果清零, 全部清除, closing). Windows are views of it: they
// hand it what was typed and show what it reports. No widgets; QtCore only
// for the timers, the signals and the correction's hand-back to the GUI
// thread.
//
// Nothing typed is lost: a step, result line, 结果清零 or check mark that
// cannot be written now (a correction holds the tape, the disk is full,
// any write error) waits in the queue with the result it produced. Every
// later write and a timer retry the queue in order; once written, the tape is
// what it would have been without the delay. Each waiting step, 结果清零 and
// mark is also in the record of what waits (HeldJournal) from the moment it
// could not be written until it is on the tape, under one identity, so that
// a kill or a close at any moment leaves it in exactly one place.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calc/Calculator.h"
#include "calc/Recalc.h"
#include "session/CorrectionRunner.h"
#include "session/HeldJournal.h"
#include "tape/Correction.h"
#include "tape/Tape.h"

namespace ruvaro::session {

// Texts the session words (UTF-8); the windows show them.
namespace text {
// "%1": the reason, "%2": what waits ("3 步").
inline constexpr const char* kNotWritten = "纸带没有写入：%1（已暂存 %2）";
// The record of what waits could not be written either.
inline constexpr const char* kNotWrittenNotKept = "纸带没有写入：%1（%2只在内存里）";
inline constexpr const char* kNotCleared = "纸带现在不能清除（%1），没有清除。";
inline constexpr const char* kTotalUnreadable = "读不出来";
inline constexpr const char* kRecordNotWritten = "暂存文件写不进去";
inline constexpr const char* kWrittenLater = "纸带已补写 %1 步";
inline constexpr const char* kWrittenFromLastRun = "纸带已补写 %1 步（上次没有写入）";
inline constexpr const char* kCorrectionRunning = "正在修改纸带上的一步，请等它写完再修改。";
inline constexpr const char* kQueueNotWritten = "还有步骤没有写入纸带（%1），现在不能修改。";
inline constexpr const char* kCheckQueueNotWritten = "还有步骤没有写入纸带（%1），现在不能复核。";
inline constexpr const char* kSumUnreadable = "纸带读不出来（%1），现在不能复核。";
// The close question: "%1" what waits, "%2" the reason.
inline constexpr const char* kCloseKept =
    "还有 %1没有写入纸带（%2）。\n下次启动时会写入纸带。仍要退出吗？";
inline constexpr const char* kCloseToFile =
    "还有 %1没有写入纸带（%2）。\n退出时会保存到一个文件里。仍要退出吗？";
inline constexpr const char* kQuitKept = "没有写入纸带的 %1下次启动时会写入纸带。";
inline constexpr const char* kQuitSaved = "没有写入纸带的 %1已保存到：\n%2";
inline constexpr const char* kQuitLost = "没有写入纸带的 %1无处保存。";
}  // namespace text

// Why a write failed, in the user's words, from SQLite's result code.
std::string FaultReason(int sqliteCode);

// What waits to be written, in the order it was made.
struct QueuedItem {
    enum class Kind { Step, ResultLine, ResultCleared, CheckMark };
    Kind kind = Kind::Step;
    // Step: the entry as typed with the operator and mode of its time (a
    // correction computes it again on its new result), and the outcome shown.
    // CheckMark: op is the operator compared.
    char op = '+';
    char mode = 'k';
    std::string typed;
    calc::StepOutcome out;
    // ResultLine: the line's two cells.
    int pos = 0;
    std::string resu;
    // CheckMark: the step, its status (tape::kCheckEqual, kCheckKept), the
    // time decided, the mdata compared and, kept, the value keyed for it.
    long long id = 0;
    char status = 0;
    std::string time;
    std::string mdata;
    std::string keyed;
    // Its identity in the record of what waits; 0 while it is in none.
    long long held = 0;
    // From the record a run before this one left.
    bool fromLastRun = false;
    // ResultCleared: not typed, but the start of what a run made on a tape
    // it could not read (the window began at zero): not named to the user.
    bool implied = false;
    // CheckMark: told whether the mark went on the tape (false: the step no
    // longer holds what was compared).
    std::function<void(bool written)> marked;
};

// What waits, counted for the user.
struct Waiting {
    int steps = 0, clears = 0, marks = 0;
    bool Any() const { return steps + clears + marks > 0; }
    // "3 步、1 次结果清零、2 个复核标记"
    std::string Words() const;
};

class Session : public QObject {
    Q_OBJECT
public:
    // How often a waiting queue is tried again.
    static constexpr int kRetryMs = 3000;
    // How long after the last write, with nothing typed, the write-ahead log
    // is folded into the tape file.
    static constexpr int kIdleMs = 2000;

    explicit Session(const std::string& tapePath, QObject* parent = nullptr);
    ~Session() override;  // waits for a running correction
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- start and end
    // The tape's start-up: keep or clear, then the last result line into the
    // calculator. True when a saved result was restored.
    bool StartUp(bool keep, const std::function<bool()>& askClearLargeFile);
    // Opens the tape for writing and writes what a run before this one left
    // waiting. A tape that cannot be opened is a fault like any other: the
    // queue waits and the notice says why.
    void Open();
    // The end: waits for a correction, closes the tape. What still waits
    // stays in Queue() and in its record (Quit).
    void Close();
    // The result line as it stands, for the last line at close.
    std::string ResultLineText() const;

    // --- what the windows ask
    calc::Calculator& Calculator() { return calc_; }
    const calc::Calculator& Calculator() const { return calc_; }
    tape::Tape& Tape() { return *tape_; }
    const std::string& TapePath() const { return tape_->Path(); }

    // One entry committed: the outcome is shown by the caller; an accepted
    // step is queued and the queue written.
    calc::StepOutcome Commit(const std::string& typed);
    // "结果清零".
    void ClearResult();
    // "全部清除": waits for a running correction, deletes the tape file, drops
    // what waits (it would be deleted with the file) and starts a new empty
    // tape. "" when done; else why the tape could not be cleared now, and
    // nothing changed.
    std::string ClearAll();
    // A result line of the running result (focus loss after steps).
    void SaveResultLine(int pos, const std::string& resu);

    // --- a check of the running sum (复核)
    // The stored steps of the running sum (back to the last 结果清零, or the
    // tape's start), first to last, read once the queue is on the tape and no
    // correction runs. False with why, in the user's words, when they cannot
    // be read; true with no steps when the sum has none.
    bool ReadCurrentSum(std::vector<calc::TapeStep>& steps, std::string& why);
    // A stored step decided equal or kept in a check: its mark waits in the
    // queue like any other write, and goes on the tape only while the step
    // holds what was compared (op, mdata); keyed: the value keyed for a kept
    // step. marked is told what became of it.
    void RecordCheck(long long id, char status, char op, const std::string& mdata,
                     const std::string& keyed, std::function<void(bool)> marked);
    // The result of the tape's last step from ID first on ("" when none):
    // the total of a sum as the tape holds it. False when it cannot be read.
    bool TapeResultFrom(long long first, std::string& re);

    // --- the queue
    // Writes what waits, in order, until it is empty or a write fails. True
    // when empty. Nothing is written while a correction runs.
    bool Flush();
    bool Empty() const { return queue_.empty(); }
    // Steps waiting.
    int QueuedSteps() const;
    // What waits that the user would lose: steps, clears, marks.
    Waiting WhatWaits() const;
    const std::deque<QueuedItem>& Queue() const { return queue_; }
    // A write failed and the queue waits because of it (not merely behind a
    // correction).
    bool Faulted() const { return faulted_; }
    // The reason of the last failed write, in the user's words.
    const std::string& Reason() const { return reason_; }
    // The notice of a fault, "" when there is none.
    std::string NoticeText() const;
    // The notice once what waited is written (recovered).
    std::string WrittenLaterText(int steps) const;
    // The question before quitting while something waits; "" when nothing
    // the user would miss waits.
    std::string CloseQuestion() const;
    // Quitting while something waits: every waiting item ends in one place,
    // the record (written at the next start) or, what the record could not
    // take, the file of unwritten steps in the first writable of dirs.
    // Returns what the user is told; "" when nothing waits.
    std::string Quit(const std::vector<std::string>& dirs);
    // Writes the waiting steps, 结果清零 and marks (those outside the record
    // alone: unrecordedOnly) as comma-separated text (the export's columns,
    // UTF-8) into the first writable of dirs; returns the file's path, ""
    // when none could be written.
    std::string WriteUnwrittenFile(const std::vector<std::string>& dirs,
                                   bool unrecordedOnly = false) const;
    // The record of what waits could not take every waiting item.
    bool RecordFailed() const { return journalFailed_; }
    // What the record holds is written at the next start: the file is a
    // tape (one that is not takes nothing at the next start either).
    bool KeepsRecord() const;

    // --- the clocks (the timers call these; a test may call them itself)
    // The retry: opens the tape afresh and writes what waits.
    void Retry();
    // Nothing written for a while: the tape file is made whole.
    void Idle();

    // --- a correction of a stored step
    // Starts writing change of step id, as the user was shown it, on a
    // thread of its own. "" when it started (done follows on this thread when
    // it is over), else why not. checkStatus: a check's mark that goes in
    // with the correction.
    using CorrectionDone = std::function<void(const tape::CorrectionOutcome&)>;
    std::string StartCorrection(long long id, const tape::ShownStep& shown,
                                const calc::StepChange& change, CorrectionDone done,
                                char checkStatus = 0);
    bool CorrectionRunning() const { return corrections_.Running(); }
    // Waits for a running correction and finishes it now.
    void WaitForCorrection();
    // The count of tape replacements (全部清除) so far: a page read before the
    // last one shows steps that are gone.
    int TapeGeneration() const { return generation_; }

    // A test's stand-in for the correction's thread: the correction is then
    // written only when HandBackCorrection is called (or waited for). The
    // test is told when one begins (the queue is on the tape then) and what
    // became of it, before the session takes it up.
    void HoldCorrectionsForTest(CorrectionRunner::Begun begun = {},
                                CorrectionRunner::Written written = {}) {
        corrections_.HoldForTest(std::move(begun), std::move(written));
    }
    // Writes the held correction now and hands it back; false when none runs.
    bool HandBackCorrection();
    // A record an earlier run left, not read yet (the tape has not opened):
    // the count of its items; 0 when there is none.
    long long UnreadRecordItems() const { return replayPending_ ? lastRunItems_ : 0; }
    // Counts the corrections begun.
    unsigned CorrectionSerial() const { return corrections_.Serial(); }
    // The correction held for the test, null when none.
    const tape::CorrectionRequest* HeldCorrection() const { return corrections_.Held(); }

signals:
    // The first write of a run of failures failed: one bell.
    void faultBegan();
    // The queue, its fault or its count changed: the notice is to be shown again.
    void queueChanged();
    // What waited is now on the tape (this many steps).
    void recovered(int steps);
    // The running result changed outside a commit (a correction's new result).
    void resultChanged();
    // The tape was replaced by a new, empty one.
    void tapeReplaced();

private:
    bool WriteQueue();
    bool WriteItem(const QueuedItem& item, long long mark);
    void Enqueue(QueuedItem item);
    void RecordWaiting();
    void NoticeEarlierRecord();
    void NoteFailure();
    void FinishCorrection(unsigned serial);
    bool ReplayRecord(const tape::SavedResult& saved);
    void Recompute(const std::string& newResult, int newScale);

    calc::Calculator calc_;
    std::unique_ptr<tape::Tape> tape_;
    std::deque<QueuedItem> queue_;
    QTimer retry_;
    QTimer idle_;
    bool faulted_ = false;
    std::string reason_;
    int writtenSinceFault_ = 0;
    int fromLastRunWritten_ = 0;
    bool recoveredFromLastRun_ = false;
    // No "结果清零" since the last step: the running result ends the tape's last sum.
    bool sumOnTape_ = false;
    int generation_ = 0;
    bool keep_ = true;

    // The record of what waits.
    HeldJournal journal_;
    bool journalFailed_ = false;
    // A record left by an earlier run waits for the tape to open (its first
    // `lastRunItems_` items are that run's).
    bool replayPending_ = false;
    long long lastRunItems_ = 0;
    // The start could not read the tape: the window began at zero, and the
    // first item of this run starts a new sum.
    bool startUnread_ = false;

    CorrectionRunner corrections_;
    CorrectionDone done_;
    std::vector<std::function<void()>> told_;  // marks written or refused, to tell
};

}  // namespace ruvaro::session
