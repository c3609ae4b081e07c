// The running tape session: the calculator, the tape, the ordered queue of
// what is not yet on the tape, and the correction of a stored step with what
// may cross it (结果清零, 全部清除, closing). Windows are views of it: they
// hand it what was typed and show what it reports. No widgets; QtCore only
// for the retry timer, the signals and the correction's hand-back to the GUI
// thread.
//
// Nothing typed is lost: a step, result line, 结果清零 record or 全部清除 that
// cannot be written now (a correction holds the tape, the disk is full, any
// write error) waits in the queue with the result it produced. Every later
// write and a timer retry the queue in order; once written, the tape is what
// it would have been without the delay. Steps typed while a correction runs
// are also kept in a small journal beside the tape (HeldJournal), so that a
// kill at any moment leaves them on the tape after the next start.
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
#include "session/HeldJournal.h"
#include "tape/Correction.h"
#include "tape/Tape.h"

namespace ruvaro::session {

// Texts the session words (UTF-8); the windows show them.
namespace text {
// "%1": the reason, "%2": the count of steps waiting.
inline constexpr const char* kNotWritten = "纸带没有写入：%1（已暂存 %2 步）";
inline constexpr const char* kWrittenLater = "纸带已补写 %1 步";
inline constexpr const char* kCorrectionRunning = "正在修改纸带上的一步，请等它写完再修改。";
inline constexpr const char* kQueueNotWritten = "还有步骤没有写入纸带（%1），现在不能修改。";
inline constexpr const char* kCheckQueueNotWritten = "还有步骤没有写入纸带（%1），现在不能复核。";
inline constexpr const char* kSumUnreadable = "纸带读不出来（%1），现在不能复核。";
}  // namespace text

// Why a write failed, in the user's words, from SQLite's result code.
std::string FaultReason(int sqliteCode);

// What waits to be written, in the order it was made.
struct QueuedItem {
    enum class Kind { Step, ResultLine, ResultCleared, ClearAll, CheckMark };
    Kind kind = Kind::Step;
    // Step: the entry as typed with the operator and mode of its time (a
    // correction computes it again on its new result), and the outcome shown.
    char op = '+';
    char mode = 'k';
    std::string typed;
    calc::StepOutcome out;
    // ResultLine: the line's two cells.
    int pos = 0;
    std::string resu;
    // CheckMark: the step, its status (tape::kCheckEqual, ...) and the time decided.
    long long id = 0;
    char status = 0;
    std::string time;
    // Also in the journal of steps held during a correction.
    bool journaled = false;
};

class Session : public QObject {
    Q_OBJECT
public:
    // How often a waiting queue is tried again.
    static constexpr int kRetryMs = 3000;

    explicit Session(const std::string& tapePath, QObject* parent = nullptr);
    ~Session() override;  // waits for a running correction
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- start and end
    // The tape's start-up: keep or clear, then the last result line into the
    // calculator. True when a saved result was restored.
    bool StartUp(bool keep, const std::function<bool()>& askClearLargeFile);
    // Opens the tape for writing, then writes the steps a killed run held in
    // its journal. A tape that cannot be opened is a fault like any other:
    // the queue waits and the notice says why.
    void Open();
    // The end: waits for a correction, closes the tape. What still waits
    // stays in Queue() (WriteUnwrittenFile).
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
    // "全部清除": waits for a running correction, drops what waits (it would
    // be deleted with the file), then a new empty tape.
    void ClearAll();
    // A result line of the running result (focus loss after steps).
    void SaveResultLine(int pos, const std::string& resu);

    // --- a check of the running sum (复核)
    // The stored steps of the running sum (back to the last 结果清零, or the
    // tape's start), first to last, read once the queue is on the tape and no
    // correction runs. False with why, in the user's words, when they cannot
    // be read; true with no steps when the sum has none.
    bool ReadCurrentSum(std::vector<calc::TapeStep>& steps, std::string& why);
    // A stored step decided in a check: its mark waits in the queue like any
    // other write (behind a running correction, or a fault).
    void RecordCheck(long long id, char status);

    // --- the queue
    // Writes what waits, in order, until it is empty or a write fails. True
    // when empty. Nothing is written while a correction runs.
    bool Flush();
    bool Empty() const { return queue_.empty(); }
    // Steps waiting.
    int QueuedSteps() const;
    const std::deque<QueuedItem>& Queue() const { return queue_; }
    // A write failed and the queue waits because of it (not merely behind a
    // correction).
    bool Faulted() const { return faulted_; }
    // The reason of the last failed write, in the user's words.
    const std::string& Reason() const { return reason_; }
    // The notice of a fault, "" when there is none.
    std::string NoticeText() const;
    // Writes the steps that wait as comma-separated text (the export's
    // columns, UTF-8) into the first writable place of: dir, then the
    // fallbacks; returns the file's path, "" when none could be written.
    std::string WriteUnwrittenFile(const std::vector<std::string>& dirs) const;

    // --- a correction of a stored step
    // Starts writing change of step id, as the user was shown it, on a
    // thread of its own. "" when it started (done follows on this thread when
    // it is over), else why not.
    using CorrectionDone = std::function<void(const tape::CorrectionOutcome&)>;
    std::string StartCorrection(long long id, const tape::ShownStep& shown,
                                const calc::StepChange& change, CorrectionDone done);
    bool CorrectionRunning() const { return running_; }
    // Waits for a running correction and finishes it now.
    void WaitForCorrection();
    // The count of tape replacements (全部清除) so far: a page read before the
    // last one shows steps that are gone.
    int TapeGeneration() const { return generation_; }

signals:
    // The first write of a run of failures failed: one bell.
    void faultBegan();
    // The queue, its fault or its count changed: the notice is to be shown again.
    void queueChanged();
    // What waited because of a fault is now on the tape (this many steps).
    void recovered(int steps);
    // The running result changed outside a commit (a correction's new result).
    void resultChanged();
    // The tape was replaced by a new, empty one.
    void tapeReplaced();

private:
    bool WriteItem(const QueuedItem& item);
    void Enqueue(QueuedItem item);
    void NoteFailure();
    void FinishCorrection();
    void ReplayJournal();
    void Recompute(const std::string& newResult, int newScale);
    void JournalWritten();

    calc::Calculator calc_;
    std::unique_ptr<tape::Tape> tape_;
    std::deque<QueuedItem> queue_;
    QTimer retry_;
    bool faulted_ = false;
    std::string reason_;
    int writtenSinceFault_ = 0;
    // No "结果清零" since the last step: the running result ends the tape's last sum.
    bool sumOnTape_ = false;
    int generation_ = 0;
    bool keep_ = true;

    HeldJournal journal_;
    bool running_ = false;
    std::thread worker_;
    std::mutex mutex_;
    std::optional<tape::CorrectionOutcome> outcome_;  // set by the worker
    CorrectionDone done_;
};

}  // namespace ruvaro::session
