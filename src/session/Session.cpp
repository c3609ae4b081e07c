#include "session/Session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QString>
#include <cstdlib>

#include "viewer/text/ExportText.h"

namespace ruvaro::session {

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

std::string FaultReason(int sqliteCode) {
    std::string words = tape::FailureWords(sqliteCode);
    return words.empty() ? "写入出错" : words;
}

Session::Session(const std::string& tapePath, QObject* parent)
    : QObject(parent), tape_(std::make_unique<tape::Tape>(tapePath)), journal_(tape_->Path()) {
    retry_.setInterval(kRetryMs);
    // A connection that met a write error may keep failing after its cause
    // is gone: the timer's try opens the tape afresh.
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (running_) return;
        tape_->Close();
        Flush();
    });
}

Session::~Session() {
    if (running_ && worker_.joinable()) worker_.join();
}

// ------------------------------------------------------------------ start and end

bool Session::StartUp(bool keep, const std::function<bool()>& askClearLargeFile) {
    keep_ = keep;
    const tape::SavedResult saved = tape_->StartUp(keep, askClearLargeFile);
    // Cleared at the prompt: what a killed run held goes with the data.
    if (!keep) journal_.Remove();
    sumOnTape_ = keep && saved.found && calc_.Restore(saved.pos, saved.resu);
    return sumOnTape_;
}

void Session::Open() {
    if (!tape_->Open()) {
        NoteFailure();
        return;
    }
    if (journal_.Exists()) ReplayJournal();
    Flush();
}

// The steps a killed run held: computed again on the result they continue
// (the saved line, which a finished correction has already changed), and
// those not yet on the tape queued in order.
void Session::ReplayJournal() {
    const JournalContents held = journal_.Read();
    if (!held.found) {
        journal_.Remove();
        return;
    }
    calc::Calculator replay;
    long long skip = 0;
    if (held.after) {
        replay.Restore(held.afterScale, held.afterResult);
        skip = tape_->IsOpen() ? tape_->CountAfter(held.afterId) : 0;
        if (skip < 0) skip = 0;
    } else if (held.continues && sumOnTape_) {
        replay.Restore(calc_.ResultScale(), calc_.ResultText());
    } else {
        replay.Restore(held.baseScale, held.baseResult);
    }
    bool continues = held.continues || held.after;
    for (const JournalEntry& e : held.entries) {
        if (e.clear) {
            replay.ClearResult();
            continues = false;
            // A clear already recorded is not recorded twice (RecordBreak).
            if (skip == 0) {
                QueuedItem clear;
                clear.kind = QueuedItem::Kind::ResultCleared;
                clear.journaled = true;
                queue_.push_back(std::move(clear));
            }
            continue;
        }
        replay.SetOperator(e.op);
        replay.SetMode(e.mode);
        QueuedItem item;
        item.op = e.op;
        item.mode = e.mode;
        item.typed = e.typed;
        item.out = replay.CommitEntry(e.typed);
        item.journaled = true;
        if (item.out.kind != calc::StepOutcome::Kind::Accepted) continue;
        continues = true;
        if (skip > 0) {
            --skip;
            continue;
        }
        queue_.push_back(std::move(item));
    }
    // The window shows the result the last held step left.
    const char op = calc_.Operator();
    const char mode = calc_.Mode();
    calc_.Restore(replay.ResultScale(), replay.ResultText());
    calc_.SetOperator(op);
    calc_.SetMode(mode);
    sumOnTape_ = continues;
    if (queue_.empty()) journal_.Remove();
    emit resultChanged();
}

void Session::Close() {
    WaitForCorrection();
    retry_.stop();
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

void Session::ClearAll() {
    WaitForCorrection();
    calc_.ClearResult();
    sumOnTape_ = false;
    // Whatever waits would be deleted with the file.
    queue_.clear();
    journal_.Remove();
    QueuedItem item;
    item.kind = QueuedItem::Kind::ClearAll;
    queue_.push_back(std::move(item));
    ++generation_;
    Flush();
    emit tapeReplaced();
}

void Session::SaveResultLine(int pos, const std::string& resu) {
    // One line stands for every earlier one still waiting.
    if (!queue_.empty() && queue_.back().kind == QueuedItem::Kind::ResultLine) queue_.pop_back();
    QueuedItem item;
    item.kind = QueuedItem::Kind::ResultLine;
    item.pos = pos;
    item.resu = resu;
    Enqueue(std::move(item));
}

void Session::Enqueue(QueuedItem item) {
    // The journal keeps what makes the sum: steps and clears.
    if (running_ &&
        (item.kind == QueuedItem::Kind::Step || item.kind == QueuedItem::Kind::ResultCleared)) {
        item.journaled = true;
        journal_.Append(
            {item.kind == QueuedItem::Kind::ResultCleared, item.op, item.mode, item.typed});
    }
    queue_.push_back(std::move(item));
    Flush();
}

// ------------------------------------------------------------------ a check

bool Session::ReadCurrentSum(std::vector<calc::TapeStep>& steps, std::string& why) {
    steps.clear();
    WaitForCorrection();
    if (!Flush()) {
        why = U(text::kCheckQueueNotWritten).arg(QString::fromStdString(reason_)).toStdString();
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
        why = U(text::kSumUnreadable)
                  .arg(QString::fromStdString(tape_->LastQueryError()))
                  .toStdString();
    }
    return ok;
}

void Session::RecordCheck(long long id, char status) {
    QueuedItem item;
    item.kind = QueuedItem::Kind::CheckMark;
    item.id = id;
    item.status = status;
    item.time = tape::LogTime();
    Enqueue(std::move(item));
}

// ------------------------------------------------------------------ the queue

bool Session::WriteItem(const QueuedItem& item) {
    using Kind = QueuedItem::Kind;
    if (item.kind == Kind::ClearAll) {
        const bool ok = tape_->ClearAll();
        if (ok) sumOnTape_ = false;
        return ok;
    }
    if (!tape_->IsOpen() && !tape_->Open()) return false;
    switch (item.kind) {
        case Kind::Step:
            return tape_->InsertStep(item.out.op, item.out.fdata, item.out.mdata, item.out.re,
                                     item.out.resultScale);
        case Kind::ResultLine:
            return tape_->SaveResultLine(item.pos, item.resu);
        case Kind::ResultCleared:
            return tape_->RecordBreak();
        case Kind::CheckMark:
            return tape_->RecordCheck(item.id, item.status, item.time);
        case Kind::ClearAll:
            return true;
    }
    return true;
}

bool Session::Flush() {
    if (running_) return queue_.empty();
    const int before = QueuedSteps();
    bool journaled = false;
    while (!queue_.empty()) {
        const QueuedItem& item = queue_.front();
        if (!WriteItem(item)) {
            NoteFailure();
            if (QueuedSteps() != before) emit queueChanged();
            return false;
        }
        if (item.kind == QueuedItem::Kind::Step && faulted_) ++writtenSinceFault_;
        journaled = journaled || item.journaled;
        queue_.pop_front();
    }
    // Written means on an open tape: a file that could not be opened still waits.
    if (!tape_->IsOpen() && !tape_->Open()) {
        NoteFailure();
        return false;
    }
    retry_.stop();
    if (journaled) journal_.Remove();
    if (faulted_) {
        faulted_ = false;
        reason_.clear();
        const int written = writtenSinceFault_;
        writtenSinceFault_ = 0;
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

int Session::QueuedSteps() const {
    int n = 0;
    for (const QueuedItem& item : queue_) n += item.kind == QueuedItem::Kind::Step ? 1 : 0;
    return n;
}

std::string Session::NoticeText() const {
    if (!faulted_) return {};
    return U(text::kNotWritten)
        .arg(QString::fromStdString(reason_))
        .arg(QueuedSteps())
        .toStdString();
}

std::string Session::WriteUnwrittenFile(const std::vector<std::string>& dirs) const {
    viewer::ExportTextWriter writer(viewer::ExportFormat::Csv, calc_.ResultText());
    for (const QueuedItem& item : queue_) {
        if (item.kind == QueuedItem::Kind::Step)
            writer.AddRow("", std::string(1, item.out.op), item.out.mdata, item.out.re);
    }
    writer.Finish();
    const QByteArray bytes = QByteArray::fromStdString(writer.Take());
    const QString name =
        QStringLiteral("unwritten-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        const QString folder = QString::fromStdString(dir);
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
                                     const calc::StepChange& change, CorrectionDone done) {
    if (running_) return text::kCorrectionRunning;
    // The correction computes on the tape: what waits must be on it first.
    if (!Flush()) {
        return U(text::kQueueNotWritten).arg(QString::fromStdString(reason_)).toStdString();
    }
    tape::CorrectionRequest request;
    request.path = tape_->Path();
    request.id = id;
    request.shown = shown;
    request.change = change;
    request.mainContinuesTape = sumOnTape_;
    request.mainResult = calc_.ResultText();
    journal_.Begin(sumOnTape_, calc_.ResultScale(), request.mainResult);
    running_ = true;
    done_ = std::move(done);
    outcome_.reset();
    worker_ = std::thread([this, request] {
        tape::CorrectionOutcome outcome = tape::ApplyCorrection(request);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
        }
        QMetaObject::invokeMethod(
            this, [this] { FinishCorrection(); }, Qt::QueuedConnection);
    });
    return {};
}

void Session::WaitForCorrection() {
    if (!running_) return;
    FinishCorrection();
}

void Session::FinishCorrection() {
    if (!running_) return;
    if (worker_.joinable()) worker_.join();
    running_ = false;
    tape::CorrectionOutcome outcome;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (outcome_) outcome = *outcome_;
    }
    using Status = tape::CorrectionOutcome::Status;
    const bool changed = outcome.status == Status::Done && outcome.mainChanged;
    if (changed) Recompute(outcome.mainResult, outcome.mainScale);
    // From here the held steps go after the tape's last step, on this result:
    // a run killed while they are written knows which are already there.
    const JournalContents held = journal_.Read();
    const long long last = tape_->IsOpen() ? tape_->LastId() : -1;
    if (last >= 0 && held.found) {
        journal_.MarkAfter(last, changed ? outcome.mainScale : held.baseScale,
                           changed ? outcome.mainResult : held.baseResult);
    }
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
            case QueuedItem::Kind::ClearAll:
            case QueuedItem::Kind::CheckMark:
                break;
        }
    }
    calc_.SetOperator(op);
    calc_.SetMode(mode);
    emit resultChanged();
}

}  // namespace ruvaro::session
