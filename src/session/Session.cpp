#include "session/Session.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "viewer/text/ExportText.h"

namespace ruvaro::session {

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

bool Recorded(QueuedItem::Kind kind) {
    return kind == QueuedItem::Kind::Step || kind == QueuedItem::Kind::ResultCleared ||
           kind == QueuedItem::Kind::CheckMark;
}

HeldItem ToHeld(const QueuedItem& item) {
    HeldItem h;
    switch (item.kind) {
        case QueuedItem::Kind::ResultCleared:
            h.kind = HeldItem::Kind::Clear;
            break;
        case QueuedItem::Kind::CheckMark:
            h.kind = HeldItem::Kind::Mark;
            h.id = item.id;
            h.status = item.status;
            h.time = item.time;
            h.op = item.op;
            h.mdata = item.mdata;
            h.keyed = item.keyed;
            break;
        default:
            h.op = item.op;
            h.mode = item.mode;
            h.typed = item.typed;
            break;
    }
    return h;
}

}  // namespace

std::string FaultReason(int sqliteCode) {
    std::string words = tape::FailureWords(sqliteCode);
    return words.empty() ? "写入出错" : words;
}

std::string Waiting::Words() const {
    std::string out;
    const auto add = [&out](int n, const char* unit) {
        if (n == 0) return;
        if (!out.empty()) out += "、";
        out += std::to_string(n) + unit;
    };
    add(steps, " 步");
    add(clears, " 次结果清零");
    add(marks, " 个复核标记");
    return out.empty() ? "0 步" : out;
}

Session::Session(const std::string& tapePath, QObject* parent)
    : QObject(parent),
      tape_(std::make_unique<tape::Tape>(tapePath)),
      journal_(tape_->Path()),
      corrections_(this) {
    retry_.setInterval(kRetryMs);
    // A connection that met a write error may keep failing after its cause
    // is gone: the timer's try opens the tape afresh.
    connect(&retry_, &QTimer::timeout, this, &Session::Retry);
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleMs);
    connect(&idle_, &QTimer::timeout, this, &Session::Idle);
}

Session::~Session() = default;

// ------------------------------------------------------------------ start and end

bool Session::StartUp(bool keep, const std::function<bool()>& askClearLargeFile) {
    keep_ = keep;
    const tape::SavedResult saved = tape_->StartUp(keep, askClearLargeFile);
    // Cleared at the prompt: what a run before held goes with the data.
    if (!keep) journal_.Remove();
    sumOnTape_ = keep && saved.found && calc_.Restore(saved.pos, saved.resu);
    // A tape that could not be read may hold a sum the window did not take up.
    startUnread_ = keep && !saved.read;
    if (keep && journal_.Exists()) {
        replayPending_ = true;
        if (saved.read) {
            ReplayRecord(saved);
        } else {
            // Read once the tape opens; what this run makes meanwhile
            // follows it in the record.
            lastRunItems_ = static_cast<long long>(journal_.Load().items.size());
        }
    }
    return sumOnTape_;
}

// What a run before this one left waiting: the items not yet on the tape
// (the tape's mark says which), computed again on the result they continue
// (the tape's last result line, which a finished correction has changed) and
// put first in the queue, under the identities they have in the record.
bool Session::ReplayRecord(const tape::SavedResult& saved) {
    replayPending_ = false;
    const JournalContents record = journal_.Load();
    if (!record.found) {
        journal_.Remove();
        return false;
    }
    const auto count = static_cast<long long>(record.items.size());
    const long long lastRun = lastRunItems_ > 0 ? std::min(lastRunItems_, count) : count;
    lastRunItems_ = 0;
    long long written = 0;
    if (record.based) written = std::clamp<long long>(saved.heldMark - record.base, 0, lastRun);
    calc::Calculator replay;
    if (saved.found) replay.Restore(saved.pos, saved.resu);
    std::deque<QueuedItem> old;
    std::optional<bool> continues;
    for (long long i = written; i < lastRun; ++i) {
        const HeldItem& h = record.items[static_cast<std::size_t>(i)];
        QueuedItem item;
        item.held = i + 1;
        item.fromLastRun = true;
        switch (h.kind) {
            case HeldItem::Kind::Clear:
                item.kind = QueuedItem::Kind::ResultCleared;
                replay.ClearResult();
                continues = false;
                break;
            case HeldItem::Kind::Mark:
                item.kind = QueuedItem::Kind::CheckMark;
                item.id = h.id;
                item.status = h.status;
                item.time = h.time;
                item.op = h.op;
                item.mdata = h.mdata;
                item.keyed = h.keyed;
                break;
            case HeldItem::Kind::Step:
                item.op = h.op;
                item.mode = h.mode;
                item.typed = h.typed;
                replay.SetOperator(h.op);
                replay.SetMode(h.mode);
                item.out = replay.CommitEntry(h.typed);
                // An entry is refused for its text alone: it was refused then
                // too, and never recorded.
                if (item.out.kind != calc::StepOutcome::Kind::Accepted) continue;
                continues = true;
                break;
        }
        old.push_back(std::move(item));
    }
    const bool thisRunWaits = std::any_of(queue_.begin(), queue_.end(),
                                          [](const QueuedItem& q) { return Recorded(q.kind); });
    queue_.insert(queue_.begin(), std::make_move_iterator(old.begin()),
                  std::make_move_iterator(old.end()));
    if (!thisRunWaits) {
        // The window shows the result the last of them left: it has taken
        // up the tape's sum.
        startUnread_ = false;
        const char op = calc_.Operator();
        const char mode = calc_.Mode();
        calc_.Restore(replay.ResultScale(), replay.ResultText());
        calc_.SetOperator(op);
        calc_.SetMode(mode);
        // Result lines saved meanwhile say the result the window now shows.
        for (QueuedItem& item : queue_) {
            if (item.kind != QueuedItem::Kind::ResultLine) continue;
            item.pos = calc_.ResultScale();
            item.resu = calc_.ResultText();
        }
        if (continues)
            sumOnTape_ = *continues;
        else if (saved.found && !old.empty())
            sumOnTape_ = true;
        emit resultChanged();
    }
    if (std::none_of(queue_.begin(), queue_.end(), [](const QueuedItem& q) { return q.held > 0; }))
        journal_.Remove();
    return true;
}

void Session::Open() {
    if (!tape_->Open()) {
        NoteFailure();
        return;
    }
    Flush();
}

void Session::Close() {
    WaitForCorrection();
    retry_.stop();
    idle_.stop();
    tape_->Close();
}

std::string Session::ResultLineText() const {
    return calc_.ResultText();
}

// ------------------------------------------------------------------ entries

calc::StepOutcome Session::Commit(const std::string& typed) {
    const char op = calc_.Operator();
    const char mode = calc_.Mode();
    calc::StepOutcome out = calc_.CommitEntry(typed);
    if (out.kind != calc::StepOutcome::Kind::Accepted) return out;
    sumOnTape_ = true;
    QueuedItem item;
    item.op = op;
    item.mode = mode;
    item.typed = typed;
    item.out = out;
    Enqueue(std::move(item));
    return out;
}

void Session::ClearResult() {
    calc_.ClearResult();
    sumOnTape_ = false;
    QueuedItem item;
    item.kind = QueuedItem::Kind::ResultCleared;
    Enqueue(std::move(item));
}

std::string Session::ClearAll() {
    WaitForCorrection();
    // A tape whose file cannot be deleted now (its folder away, a folder
    // that may not be written) is not cleared: nothing changes, and why is said.
    const std::string& path = tape_->Path();
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        return U(text::kNotCleared).arg(Q(tape::FileFailureWords(errno))).toStdString();
    }
    bool deleted = false;
    const bool opened = tape_->ClearAll(&deleted);
    if (!deleted) {
        NoteFailure();
        return U(text::kNotCleared).arg(Q(reason_)).toStdString();
    }
    calc_.ClearResult();
    sumOnTape_ = false;
    // Whatever waited is deleted with the file.
    queue_.clear();
    journal_.Remove();
    journalFailed_ = false;
    replayPending_ = false;
    lastRunItems_ = 0;
    startUnread_ = false;
    ++generation_;
    // A new file that could not be made yet is made at the next write.
    if (opened) {
        retry_.stop();
        faulted_ = false;
        reason_.clear();
        emit queueChanged();
    }
    emit tapeReplaced();
    return {};
}

void Session::SaveResultLine(int pos, const std::string& resu) {
    // A window that began at zero on a tape it could not read, and made
    // nothing since, shows no sum of the tape's: its zero is not written over
    // the tape's last result line, which the next start takes up.
    if (startUnread_) return;
    // One line stands for every earlier one still waiting.
    if (!queue_.empty() && queue_.back().kind == QueuedItem::Kind::ResultLine) queue_.pop_back();
    QueuedItem item;
    item.kind = QueuedItem::Kind::ResultLine;
    item.pos = pos;
    item.resu = resu;
    Enqueue(std::move(item));
}

void Session::Enqueue(QueuedItem item) {
    // The window began at zero on a tape it could not read: what it made
    // starts a sum of its own.
    if (startUnread_ && Recorded(item.kind)) {
        startUnread_ = false;
        if (item.kind != QueuedItem::Kind::ResultCleared) {
            QueuedItem clear;
            clear.kind = QueuedItem::Kind::ResultCleared;
            clear.implied = true;
            queue_.push_back(std::move(clear));
        }
    }
    queue_.push_back(std::move(item));
    Flush();
    RecordWaiting();
}

// Every item that could not be written now goes into the record of what
// waits, in order. Once the record fails, nothing more goes in: what waits
// is then kept in memory alone, and the notice says so.
void Session::RecordWaiting() {
    if (journalFailed_) return;
    bool first = true;
    for (QueuedItem& item : queue_) {
        if (item.held > 0 || !Recorded(item.kind)) continue;
        // Looked for only when something is to be recorded: nothing is added
        // to a step that is written at once.
        if (first) NoticeEarlierRecord();
        first = false;
        const long long id = journal_.Append(ToHeld(item));
        if (id == 0) {
            journalFailed_ = true;
            emit queueChanged();
            return;
        }
        item.held = id;
    }
}

// A record this run has not read (its folder was away at the start): it
// comes first, and what this run records follows it.
void Session::NoticeEarlierRecord() {
    if (replayPending_ || journal_.Count() > 0 || journal_.Based() || !journal_.Exists()) return;
    lastRunItems_ = static_cast<long long>(journal_.Load().items.size());
    replayPending_ = true;
}

// ------------------------------------------------------------------ a check

bool Session::ReadCurrentSum(std::vector<calc::TapeStep>& steps, std::string& why) {
    steps.clear();
    WaitForCorrection();
    if (!Flush()) {
        why = U(text::kCheckQueueNotWritten).arg(Q(reason_)).toStdString();
        return false;
    }
    // A result cleared since the last step (or never restored) starts a sum of nothing.
    if (!sumOnTape_) return true;
    const long long start = tape_->CurrentSumStart();
    bool ok = start > 0;
    if (ok) {
        ok = tape_->ForEachStepFrom(start, [&steps](const std::vector<std::string>& cells) {
            calc::TapeStep s;
            s.id = std::atoll(cells[0].c_str());
            s.op = cells[1].empty() ? '+' : cells[1][0];
            s.mdata = cells[2];
            s.re = cells[3];
            steps.push_back(std::move(s));
        });
    }
    if (!ok) {
        steps.clear();
        why = U(text::kSumUnreadable).arg(Q(tape_->LastQueryError())).toStdString();
    }
    return ok;
}

void Session::RecordCheck(long long id, char status, char op, const std::string& mdata,
                          const std::string& keyed, std::function<void(bool)> marked) {
    QueuedItem item;
    item.kind = QueuedItem::Kind::CheckMark;
    item.id = id;
    item.status = status;
    item.time = tape::LogTime();
    item.op = op;
    item.mdata = mdata;
    item.keyed = keyed;
    item.marked = std::move(marked);
    Enqueue(std::move(item));
}

bool Session::TapeResultFrom(long long first, std::string& re) {
    re.clear();
    if (!tape_->IsOpen() && !tape_->Open()) return false;
    return tape_->ForEachRow({"SELECT re FROM MyData WHERE ID>=? ORDER BY ID DESC LIMIT 1",
                              {tape::BoundValue::Integer(first)}},
                             [&re](const std::vector<std::string>& cells) { re = cells[0]; });
}

// ------------------------------------------------------------------ the queue

bool Session::WriteItem(const QueuedItem& item, long long mark) {
    using Kind = QueuedItem::Kind;
    if (!tape_->IsOpen() && !tape_->Open()) return false;
    switch (item.kind) {
        case Kind::Step:
            return tape_->InsertStep(item.out.op, item.out.fdata, item.out.mdata, item.out.re,
                                     item.out.resultScale, mark);
        case Kind::ResultLine:
            return tape_->SaveResultLine(item.pos, item.resu);
        case Kind::ResultCleared:
            return tape_->RecordBreak(mark);
        case Kind::CheckMark: {
            bool written = false;
            if (!tape_->RecordCheckIf(item.id, item.status, item.time, item.op, item.mdata,
                                      item.keyed, mark, written))
                return false;
            // Told once the queue is written: the listener may show a box.
            if (item.marked) told_.push_back([marked = item.marked, written] { marked(written); });
            return true;
        }
    }
    return true;
}

bool Session::Flush() {
    const bool empty = WriteQueue();
    std::vector<std::function<void()>> told;
    told.swap(told_);
    for (const auto& tell : told) tell();
    return empty;
}

bool Session::WriteQueue() {
    if (corrections_.Running()) return queue_.empty();
    if (!tape_->IsOpen()) {
        if (!tape_->Open()) {
            NoteFailure();
            return false;
        }
        NoticeEarlierRecord();
    }
    if (replayPending_) {
        ReplayRecord(tape_->LastResultLine());
        RecordWaiting();
    }
    const int before = QueuedSteps();
    bool wrote = false;
    while (!queue_.empty()) {
        const QueuedItem& item = queue_.front();
        long long mark = 0;
        if (item.held > 0) {
            // The tape's mark before the first item of the record is written,
            // noted in the record first: from then on the tape says which
            // items it holds.
            if (!journal_.Based()) {
                const long long base = tape_->HeldMark();
                if (base < 0 || !journal_.SetBase(base)) {
                    NoteFailure();
                    return false;
                }
            }
            mark = journal_.Base() + item.held;
        }
        if (!WriteItem(item, mark)) {
            NoteFailure();
            if (QueuedSteps() != before) emit queueChanged();
            return false;
        }
        wrote = true;
        if (item.kind == QueuedItem::Kind::Step) {
            if (item.fromLastRun)
                ++fromLastRunWritten_;
            else if (faulted_)
                ++writtenSinceFault_;
        }
        queue_.pop_front();
    }
    retry_.stop();
    if (wrote) idle_.start();
    // Nothing waits: no record either.
    if (journal_.Count() > 0 || journal_.Based()) journal_.Remove();
    journalFailed_ = false;
    if (faulted_ || fromLastRunWritten_ > 0) {
        faulted_ = false;
        reason_.clear();
        const int written = writtenSinceFault_ + fromLastRunWritten_;
        recoveredFromLastRun_ = fromLastRunWritten_ > 0;
        writtenSinceFault_ = 0;
        fromLastRunWritten_ = 0;
        emit queueChanged();
        emit recovered(written);
    }
    return true;
}

void Session::NoteFailure() {
    reason_ = FaultReason(tape_->LastErrorCode());
    if (!faulted_) {
        faulted_ = true;
        writtenSinceFault_ = 0;
        emit faultBegan();
    }
    if (!retry_.isActive()) retry_.start();
    emit queueChanged();
}

void Session::Retry() {
    if (corrections_.Running()) return;
    tape_->Close();
    Flush();
}

void Session::Idle() {
    if (corrections_.Running() || !queue_.empty()) return;
    tape_->Checkpoint();
}

int Session::QueuedSteps() const {
    int n = 0;
    for (const QueuedItem& item : queue_) n += item.kind == QueuedItem::Kind::Step ? 1 : 0;
    return n;
}

Waiting Session::WhatWaits() const {
    Waiting w;
    for (const QueuedItem& item : queue_) {
        switch (item.kind) {
            case QueuedItem::Kind::Step:
                ++w.steps;
                break;
            case QueuedItem::Kind::ResultCleared:
                w.clears += item.implied ? 0 : 1;
                break;
            case QueuedItem::Kind::CheckMark:
                ++w.marks;
                break;
            case QueuedItem::Kind::ResultLine:
                break;
        }
    }
    return w;
}

std::string Session::NoticeText() const {
    if (!faulted_ && !journalFailed_) return {};
    // Held behind a correction, with a record that could not be written.
    const std::string why = faulted_ ? reason_ : std::string(text::kRecordNotWritten);
    return U(journalFailed_ ? text::kNotWrittenNotKept : text::kNotWritten)
        .arg(Q(why), Q(WhatWaits().Words()))
        .toStdString();
}

std::string Session::WrittenLaterText(int steps) const {
    return U(recoveredFromLastRun_ ? text::kWrittenFromLastRun : text::kWrittenLater)
        .arg(steps)
        .toStdString();
}

bool Session::KeepsRecord() const {
    return !tape::NotATape(tape_->LastErrorCode());
}

std::string Session::CloseQuestion() const {
    const Waiting w = WhatWaits();
    if (!w.Any()) return {};
    const bool allKept =
        KeepsRecord() && std::all_of(queue_.begin(), queue_.end(), [](const QueuedItem& q) {
            return q.held > 0 || !Recorded(q.kind) || q.implied;
        });
    return U(allKept ? text::kCloseKept : text::kCloseToFile)
        .arg(Q(w.Words()), Q(reason_.empty() ? FaultReason(tape_->LastErrorCode()) : reason_))
        .toStdString();
}

std::string Session::Quit(const std::vector<std::string>& dirs) {
    // What the record holds is written at the next start; what it could not
    // take (once it failed, everything after) goes to the file. Each item
    // ends in one place.
    // A file that is not a tape takes nothing at the next start either: all
    // of it goes to the file, and nothing stays beside someone else's file.
    const bool keep = KeepsRecord();
    Waiting kept, rest;
    for (const QueuedItem& item : queue_) {
        if (!Recorded(item.kind) || (item.kind == QueuedItem::Kind::ResultCleared && item.implied))
            continue;
        Waiting& w = keep && item.held > 0 ? kept : rest;
        if (item.kind == QueuedItem::Kind::Step) ++w.steps;
        if (item.kind == QueuedItem::Kind::ResultCleared) ++w.clears;
        if (item.kind == QueuedItem::Kind::CheckMark) ++w.marks;
    }
    if (!kept.Any() && !rest.Any()) return {};
    const QString keptText = U(text::kQuitKept).arg(Q(kept.Words()));
    if (!rest.Any()) return keptText.toStdString();
    const std::string file = WriteUnwrittenFile(dirs, keep);
    if (!keep && !file.empty()) {
        journal_.Remove();
        for (QueuedItem& item : queue_) item.held = 0;
    }
    const QString restText =
        file.empty()
            ? U(text::kQuitLost).arg(Q(rest.Words()))
            : U(text::kQuitSaved)
                  .arg(Q(rest.Words()), QFile::decodeName(QByteArray::fromStdString(file)));
    return (kept.Any() ? keptText + QLatin1Char('\n') + restText : restText).toStdString();
}

std::string Session::WriteUnwrittenFile(const std::vector<std::string>& dirs,
                                        bool unrecordedOnly) const {
    viewer::ExportTextWriter writer(viewer::ExportFormat::Csv, calc_.ResultText());
    for (const QueuedItem& item : queue_) {
        if (unrecordedOnly && item.held > 0) continue;
        switch (item.kind) {
            case QueuedItem::Kind::Step:
                writer.AddRow("", std::string(1, item.out.op), item.out.mdata, item.out.re);
                break;
            case QueuedItem::Kind::ResultCleared:
                if (!item.implied) writer.AddRow("", "", "结果清零", tape::kZeroLine);
                break;
            case QueuedItem::Kind::CheckMark:
                writer.AddRow(std::to_string(item.id), "",
                              std::string("复核 ") + item.status + item.keyed, "");
                break;
            case QueuedItem::Kind::ResultLine:
                break;
        }
    }
    writer.Finish();
    const QByteArray bytes = QByteArray::fromStdString(writer.Take());
    const QString name =
        QStringLiteral("unwritten-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        const QString folder = Q(dir);
        if (!QDir().mkpath(folder)) continue;
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const bool ok = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (ok) return QFile::encodeName(file.fileName()).toStdString();
        file.remove();
    }
    return {};
}

// ------------------------------------------------------------------ correction

std::string Session::StartCorrection(long long id, const tape::ShownStep& shown,
                                     const calc::StepChange& change, CorrectionDone done,
                                     char checkStatus) {
    if (corrections_.Running()) return text::kCorrectionRunning;
    // The correction computes on the tape: what waits must be on it first.
    if (!Flush()) return U(text::kQueueNotWritten).arg(Q(reason_)).toStdString();
    tape::CorrectionRequest request;
    request.path = tape_->Path();
    request.id = id;
    request.shown = shown;
    request.change = change;
    request.mainContinuesTape = sumOnTape_;
    request.mainResult = calc_.ResultText();
    request.checkStatus = checkStatus;
    done_ = std::move(done);
    corrections_.Start(request, [this](unsigned serial) { FinishCorrection(serial); });
    return {};
}

bool Session::HandBackCorrection() {
    if (corrections_.Held() == nullptr) return false;
    FinishCorrection(corrections_.Serial());
    return true;
}

void Session::WaitForCorrection() {
    if (corrections_.Running()) FinishCorrection(corrections_.Serial());
}

void Session::FinishCorrection(unsigned serial) {
    const std::optional<tape::CorrectionOutcome> finished = corrections_.Finish(serial);
    if (!finished) return;
    const tape::CorrectionOutcome& outcome = *finished;
    using Status = tape::CorrectionOutcome::Status;
    if (outcome.status == Status::Done && outcome.mainChanged)
        Recompute(outcome.mainResult, outcome.mainScale);
    CorrectionDone done = std::move(done_);
    done_ = nullptr;
    Flush();
    if (done) done(outcome);
}

// The held steps typed again on the corrected running result, so that each
// row continues the corrected sum; result lines waiting say the new result.
void Session::Recompute(const std::string& newResult, int newScale) {
    const char op = calc_.Operator();
    const char mode = calc_.Mode();
    calc_.Restore(newScale, newResult);
    for (QueuedItem& item : queue_) {
        switch (item.kind) {
            case QueuedItem::Kind::Step: {
                calc_.SetOperator(item.op);
                calc_.SetMode(item.mode);
                const calc::StepOutcome out = calc_.CommitEntry(item.typed);
                if (out.kind == calc::StepOutcome::Kind::Accepted) item.out = out;
                break;
            }
            case QueuedItem::Kind::ResultCleared:
                calc_.ClearResult();
                break;
            case QueuedItem::Kind::ResultLine:
                item.pos = calc_.ResultScale();
                item.resu = calc_.ResultText();
                break;
            case QueuedItem::Kind::CheckMark:
                break;
        }
    }
    calc_.SetOperator(op);
    calc_.SetMode(mode);
    emit resultChanged();
}

}  // namespace ruvaro::session
