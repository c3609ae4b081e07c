/*
 * Runs a re-keying check: the user types the tape's entries again, and each one is lined up
 * against the stored step at next_ by value (ValueOf), not by text. A match decides the step as
 * equal. An entry that matches one of the next kLookAhead steps is parked in ahead_, and the
 * expected step is reported missing. Any other entry is reported as different, with a hint.
 * Choose, Retype or further entries then settle the pending step, and AfterDecision lines up any
 * parked entry again. Each decision goes through Decide, which feeds the re-keyed running result,
 * and Finish replays the tape with its corrections and voids.
 */
#include "check/Recheck.h"

#include <utility>

namespace ruvaro::check {

namespace {

// Stored and corrected entries are complete (fast-mode hundredths written
// out), so the re-keyed column takes them as they stand.
constexpr char kAsStored = 'z';

std::string Count(std::size_t n) {
    return calc::GroupDigits(std::to_string(n));
}

// A '+' step is shown by its entry alone.
std::string ShowValue(char op, const std::string& mdata) {
    switch (op) {
        case '-':
            return "－" + mdata;
        case '*':
            return "×" + mdata;
        default:
            return mdata;
    }
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += "、";
        text += item;
    }
    return text;
}

std::string Key(char key) {
    return std::string(1, key);
}

}  // namespace

// scratch_ gets its mode anew on each Enter, while rekeyed_ keeps this mode for the whole check.
Recheck::Recheck(std::vector<calc::TapeStep> steps) : steps_(std::move(steps)) {
    rekeyed_.SetMode(kAsStored);
}

StepValue Recheck::StoredValue(std::size_t index) const {
    const calc::TapeStep& s = steps_[index];
    return ValueOf(s.op, s.mdata);
}

// An out-of-range index gives false, so the look-ahead may run past the tape's last step.
bool Recheck::MatchesAt(const Entry& e, std::size_t index) const {
    return index < steps_.size() && StoredValue(index) == e.value;
}

std::string Recheck::Shown(std::size_t index) const {
    return ShowValue(steps_[index].op, steps_[index].mdata);
}

std::string Recheck::ProgressText() const {
    return "复核 " + Count(next_) + " / " + Count(steps_.size());
}

void Recheck::ApplyToResult(char op, const std::string& mdata) {
    rekeyed_.SetOperator(op);
    rekeyed_.CommitEntry(calc::EntryOfMdata(mdata));
}

// Settles the step at next_ and moves next_ on by one, so each step is decided once, in order.
// This keeps corrections_ and voids_ in ascending index order, which Finish relies on.
// named.missing is read from pending_ here, before AfterDecision clears it. Equal applies the
// stored step, and Corrected needs a non-null rekeyed. Voided applies nothing, so the step drops
// out of the re-keyed result.
void Recheck::Decide(Outcome& out, Mark mark, const Entry* rekeyed) {
    const std::size_t k = next_;
    const calc::TapeStep& s = steps_[k];
    Decision d;
    d.index = k;
    d.id = s.id;
    d.mark = mark;
    d.storedOp = s.op;
    d.storedMdata = s.mdata;
    NamedStep named;
    named.index = k;
    named.id = s.id;
    named.mark = mark;
    named.tapeValue = Shown(k);
    named.missing = pending_ == Pending::Missing;
    switch (mark) {
        case Mark::Equal:
            ++equal_;
            ApplyToResult(s.op, s.mdata);
            break;
        case Mark::Kept:
            ++kept_;
            // The re-keyed column holds what was keyed: a kept step counts
            // as keyed, and not at all when it was not keyed again.
            if (rekeyed != nullptr) {
                d.op = rekeyed->op;
                d.entry = calc::EntryOfMdata(rekeyed->mdata);
                d.keyed = std::string(1, rekeyed->op) + rekeyed->mdata;
                named.keyedValue = ShowValue(rekeyed->op, rekeyed->mdata);
                ApplyToResult(rekeyed->op, rekeyed->mdata);
            }
            break;
        case Mark::Corrected:
            ++corrected_;
            d.op = rekeyed->op;
            d.entry = calc::EntryOfMdata(rekeyed->mdata);
            named.keyedValue = ShowValue(rekeyed->op, rekeyed->mdata);
            corrections_.emplace_back(k, *rekeyed);
            ApplyToResult(rekeyed->op, rekeyed->mdata);
            break;
        case Mark::Voided:
            ++voided_;
            voids_.push_back(k);
            break;
    }
    if (mark != Mark::Equal) named_.push_back(std::move(named));
    out.decided.push_back(std::move(d));
    ++next_;
}

// Builds the prompt without changing any state. The hint compares the stored value first and the
// entry second.
Outcome Recheck::DifferentOutcome(const Entry& e) {
    Outcome out;
    out.kind = Outcome::Kind::Different;
    out.index = next_;
    out.id = steps_[next_].id;
    out.tapeValue = Shown(next_);
    out.rekeyedValue = ShowValue(e.op, e.mdata);
    out.hint = HintFor(StoredValue(next_), e.value);
    out.notice = "第 " + std::to_string(out.id) + " 步：纸带 " + out.tapeValue + "，复核 " +
                 out.rekeyedValue;
    if (out.hint != Hint::None) out.notice += std::string(" — ") + HintText(out.hint);
    out.notice +=
        "；重新输入，或按 " + Key(kKeepKey) + " 保留纸带，按 " + Key(kChangeKey) + " 改用复核值";
    return out;
}

Outcome Recheck::MissingOutcome() {
    Outcome out;
    out.kind = Outcome::Kind::Missing;
    out.index = next_;
    out.id = steps_[next_].id;
    out.tapeValue = Shown(next_);
    out.notice = "纸带第 " + std::to_string(out.id) + " 步 " + out.tapeValue +
                 " 复核中没有；输入这一笔，或按 " + Key(kKeepKey) + " 保留，按 " + Key(kChangeKey) +
                 " 作废";
    return out;
}

// An entry with nothing waiting: the expected step, a later one (the expected
// one is missing), or a difference. held: the entry waited while the steps
// before the one it matched were decided.
Outcome Recheck::Compare(const Entry& e, bool held) {
    Outcome out;
    if (Done()) {
        // Nothing left on the tape to line it up with.
        beforeExtras_.emplace(rekeyed_.ResultText(), rekeyed_.ResultScale());
        reappliedAfterExtras_.reset();
        extrasJustReported_ = 1;
        ApplyToResult(e.op, e.mdata);
        out.kind = Outcome::Kind::Extra;
        out.extras.push_back(ShowValue(e.op, e.mdata));
        extras_.push_back(out.extras.back());
        out.notice =
            "复核多了一笔 " + out.extras.back() + "，纸带上没有；打错了就按 " + Key(kKeepKey);
        return out;
    }
    if (MatchesAt(e, next_)) {
        // run_ counts the consecutive entries that missed the expected step. A held entry was
        // counted when it was first keyed, so here it leaves run_ as it is.
        if (!held) run_ = 0;
        out.kind = Outcome::Kind::Equal;
        Decide(out, Mark::Equal, &e);
        return out;
    }
    // A held entry matched a later step when it was keyed: it is lined up again.
    if (!held) ++run_;
    // A held entry is always searched ahead, a fresh one only while Aligning() holds. A match
    // parks the entry and reports the step at next_ as missing.
    if (held || Aligning()) {
        for (std::size_t j = 1; j <= kLookAhead; ++j) {
            if (MatchesAt(e, next_ + j)) {
                ahead_ = e;
                pending_ = Pending::Missing;
                return MissingOutcome();
            }
        }
    }
    pending_ = Pending::Different;
    Outcome different = DifferentOutcome(e);
    // keyed_ starts over with this entry. It can count as an extra only with no hint and nothing
    // parked.
    keyed_.assign(1, Held{e, Aligning() && different.hint == Hint::None && !ahead_});
    return different;
}

// After the expected step was decided: an entry held because it matched a
// later step is lined up again.
Outcome Recheck::AfterDecision(Outcome out) {
    // Pending state is cleared first, so the parked entry is compared as if nothing were waiting.
    // Decisions are merged earlier first: keeping a missing step 4 whose parked entry matches step
    // 5 yields decisions for 4, then 5, with the rest of the outcome taken from the second
    // comparison.
    pending_ = Pending::None;
    keyed_.clear();
    if (!ahead_) {
        // Equal is also the kind reported after a kept, corrected or voided step.
        out.kind = Outcome::Kind::Equal;
        return out;
    }
    const Entry held = std::move(*ahead_);
    ahead_.reset();
    Outcome next = Compare(held, true);
    out.decided.insert(out.decided.end(), std::make_move_iterator(next.decided.begin()),
                       std::make_move_iterator(next.decided.end()));
    next.decided = std::move(out.decided);
    return next;
}

Outcome Recheck::Enter(char op, const std::string& entryText, char mode) {
    // scratch_ is cleared and set to '+', so its commit only reads and checks the text in the
    // given mode. The step's own op is kept apart in the Entry.
    scratch_.ClearResult();
    scratch_.SetMode(mode);
    scratch_.SetOperator('+');
    calc::StepOutcome read = scratch_.CommitEntry(entryText);
    Outcome out;
    // When nothing is read, a default Outcome is returned and no state changes.
    if (read.kind == calc::StepOutcome::Kind::Nothing) return out;
    if (read.kind == calc::StepOutcome::Kind::Refused) {
        out.kind = Outcome::Kind::Refused;
        out.refusal = read.refusal;
        return out;
    }
    // Any accepted entry ends the chance to drop extras that were reported before it.
    beforeExtras_.reset();
    Entry e{op, std::move(read.mdata), {}};
    e.value = ValueOf(op, e.mdata);

    switch (pending_) {
        case Pending::None:
            return Compare(e, false);
        case Pending::Missing: {
            // The missing step keyed now: compared with that step alone.
            if (MatchesAt(e, next_)) {
                run_ = 0;
                Decide(out, Mark::Equal, &e);
                return AfterDecision(std::move(out));
            }
            pending_ = Pending::Different;
            Outcome different = DifferentOutcome(e);
            // A slip of the missing step is never a candidate extra.
            keyed_.assign(1, Held{e, false});
            return different;
        }
        case Pending::Different:
            break;
    }

    // While a difference is pending, an entry that matches the expected step settles it as equal.
    if (MatchesAt(e, next_)) {
        run_ = 0;
        // Entries before it that matched nothing near were keyed from
        // invoices the tape does not have; the others were slips now re-typed.
        std::vector<const Entry*> extras;
        for (const Held& h : keyed_) {
            if (h.candidate) extras.push_back(&h.entry);
        }
        if (!extras.empty()) {
            // The result before the extras is saved, and next_ is noted, so DropExtra can restore
            // the result and reapply that one step. For example, with a result of 100, extras +7
            // and +3, and the step +20, the result is 130; dropping the extras gives 100 and then
            // 120, and extras_ loses both.
            beforeExtras_.emplace(rekeyed_.ResultText(), rekeyed_.ResultScale());
            reappliedAfterExtras_ = next_;
            extrasJustReported_ = extras.size();
            for (const Entry* x : extras) {
                ApplyToResult(x->op, x->mdata);
                out.extras.push_back(ShowValue(x->op, x->mdata));
                extras_.push_back(out.extras.back());
            }
        }
        Decide(out, Mark::Equal, &e);
        Outcome after = AfterDecision(std::move(out));
        if (!after.extras.empty()) {
            after.kind = Outcome::Kind::Extra;
            after.notice = (after.extras.size() == 1 ? "复核多了一笔 " + after.extras.front()
                                                     : "复核多了 " + Count(after.extras.size()) +
                                                           " 笔 " + Joined(after.extras)) +
                           "，纸带上没有；打错了就按 " + Key(kKeepKey);
        }
        return after;
    }

    ++run_;
    // The search runs only when nothing is parked and Aligning() holds.
    if (!ahead_ && Aligning()) {
        for (std::size_t j = 1; j <= kLookAhead; ++j) {
            if (MatchesAt(e, next_ + j)) {
                // The earlier entries for this step were slips; the step itself
                // is not in the re-keying.
                keyed_.clear();
                ahead_ = e;
                pending_ = Pending::Missing;
                return MissingOutcome();
            }
        }
    }
    Outcome different = DifferentOutcome(e);
    // Extras come in an unbroken run of entries that match nothing near, no
    // longer than the look-ahead; a longer run, or one with a slip of the
    // expected step in it, is the user keying that step again.
    const bool candidate = !ahead_ && Aligning() && different.hint == Hint::None;
    keyed_.push_back(Held{e, candidate});
    if (!candidate || keyed_.size() > kLookAhead) {
        for (Held& h : keyed_) h.candidate = false;
    }
    return different;
}

Outcome Recheck::Retype() {
    // Discards the entries keyed for a difference. With a parked entry, the step goes back to
    // being reported missing; otherwise nothing is left pending.
    if (pending_ != Pending::Different) return {};
    beforeExtras_.reset();
    keyed_.clear();
    if (ahead_) {
        pending_ = Pending::Missing;
        return MissingOutcome();
    }
    pending_ = Pending::None;
    return {};
}

Outcome Recheck::KeepTape() {
    if (pending_ == Pending::None) return {};
    beforeExtras_.reset();
    Outcome out;
    // Only a difference has a keyed value to record. A missing step is kept with none, so the
    // re-keyed result gains nothing for it.
    const std::optional<Entry> keyed = pending_ == Pending::Different && !keyed_.empty()
                                           ? std::optional<Entry>(keyed_.back().entry)
                                           : std::nullopt;
    Decide(out, Mark::Kept, keyed ? &*keyed : nullptr);
    return AfterDecision(std::move(out));
}

Outcome Recheck::TakeRekeyed() {
    if (pending_ != Pending::Different) return {};
    beforeExtras_.reset();
    // keyed_ always holds at least one entry while a difference is pending; the last entry keyed
    // is the one taken.
    const Entry rekeyed = keyed_.back().entry;
    Outcome out;
    Decide(out, Mark::Corrected, &rekeyed);
    return AfterDecision(std::move(out));
}

Outcome Recheck::VoidMissing() {
    if (pending_ != Pending::Missing) return {};
    beforeExtras_.reset();
    Outcome out;
    Decide(out, Mark::Voided, nullptr);
    return AfterDecision(std::move(out));
}

Outcome Recheck::DropExtra() {
    if (!beforeExtras_) return {};
    // The saved pair is (text, scale), while Restore takes the scale first.
    rekeyed_.Restore(beforeExtras_->second, beforeExtras_->first);
    if (reappliedAfterExtras_) {
        const calc::TapeStep& s = steps_[*reappliedAfterExtras_];
        ApplyToResult(s.op, s.mdata);
    }
    // The entries of the latest report are at the end of extras_, so only they are removed.
    extras_.resize(extras_.size() - extrasJustReported_);
    beforeExtras_.reset();
    reappliedAfterExtras_.reset();
    extrasJustReported_ = 0;
    return {};
}

Outcome Recheck::Choose(char key) {
    if (key == kKeepKey) {
        // kKeepKey drops extras only right after they were reported, with nothing pending.
        // Otherwise it keeps the tape's value for the pending step.
        if (beforeExtras_ && pending_ == Pending::None) return DropExtra();
        return KeepTape();
    }
    if (key == kChangeKey) {
        if (pending_ == Pending::Different) return TakeRekeyed();
        if (pending_ == Pending::Missing) return VoidMissing();
    }
    // Any other key, or the change key with nothing pending, does nothing.
    return {};
}

Recheck::Summary Recheck::Finish() const {
    Summary s;
    s.total = steps_.size();
    s.equal = equal_;
    s.corrected = corrected_;
    s.kept = kept_;
    s.voided = voided_;
    s.undecided = Undecided();
    s.extras = extras_;
    s.named = named_;
    s.rekeyedResult = rekeyed_.ResultText();

    // Without corrections or voids, the last stored result stands; an empty tape gives "0".
    if (corrections_.empty() && voids_.empty()) {
        s.tapeResult = steps_.empty() ? std::string("0") : steps_.back().re;
    } else {
        // The sum as the tape holds it once the corrections and voids are applied.
        calc::Calculator tape;
        tape.SetMode(kAsStored);
        // corrections_ and voids_ are both in ascending index order, so one forward iterator each
        // keeps pace with the replay.
        auto fix = corrections_.begin();
        auto gone = voids_.begin();
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            if (gone != voids_.end() && *gone == i) {
                ++gone;
                continue;
            }
            char op = steps_[i].op;
            const std::string* mdata = &steps_[i].mdata;
            if (fix != corrections_.end() && fix->first == i) {
                op = fix->second.op;
                mdata = &fix->second.mdata;
                ++fix;
            }
            tape.SetOperator(op);
            tape.CommitEntry(calc::EntryOfMdata(*mdata));
        }
        s.tapeResult = tape.ResultText();
    }
    s.text = SummaryText(s);
    return s;
}

// Each named step goes into one list only: failures first, then missing steps whatever their mark,
// then corrected or kept steps by mark.
std::string Recheck::SummaryText(const Summary& s) {
    std::string text = std::string(s.undecided > 0 ? "复核提前结束：" : "复核完成：") +
                       Count(s.total) + " 笔，一致 " + Count(s.equal) + " 笔，改正 " +
                       Count(s.corrected) + " 笔，保留 " + Count(s.kept) + " 笔";
    if (s.voided > 0) text += "，作废 " + Count(s.voided) + " 笔";
    if (s.failed > 0) text += "，没有写入 " + Count(s.failed) + " 笔";
    if (s.undecided > 0) text += "，未复核 " + Count(s.undecided) + " 笔";
    text += "；纸带合计 " + s.tapeResult + "，复核合计 " + s.rekeyedResult;
    if (!s.extras.empty()) {
        text += "\n复核多了 " + Count(s.extras.size()) + " 笔，纸带上没有：" + Joined(s.extras);
    }
    std::vector<std::string> corrected, kept, missing, failed;
    for (const NamedStep& n : s.named) {
        const std::string step = "第 " + std::to_string(n.id) + " 步 " + n.tapeValue;
        if (!n.failure.empty()) {
            std::string what = "一致";
            if (n.mark == Mark::Voided) what = "作废";
            if (n.mark == Mark::Corrected) what = "改为 " + n.keyedValue;
            if (n.mark == Mark::Kept) what = "保留";
            failed.push_back(step + " " + what + "（" + n.failure + "）");
        } else if (n.missing) {
            missing.push_back(step + (n.mark == Mark::Voided ? "（作废）" : "（保留）"));
        } else if (n.mark == Mark::Corrected) {
            corrected.push_back(step + " → " + n.keyedValue);
        } else if (n.mark == Mark::Kept) {
            kept.push_back(step + "（复核 " + n.keyedValue + "）");
        }
    }
    if (!corrected.empty()) text += "\n改正：" + Joined(corrected);
    if (!kept.empty()) text += "\n保留：" + Joined(kept);
    if (!missing.empty()) text += "\n纸带上有、复核中没有：" + Joined(missing);
    if (!failed.empty()) text += "\n没有写入纸带：" + Joined(failed);
    return text;
}

}  // namespace ruvaro::check
