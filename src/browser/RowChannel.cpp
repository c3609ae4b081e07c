/*
 * Carries rows between the owner and the page's loader script, sending each command as a script
 * string through send_. Reset begins a generation and clears what was remembered. Start then sends
 * the row counts, and only after that are sizes, the tail and reveals passed on for the current
 * generation. OnReport turns the page's "need" and "at" reports into row blocks sent back and a
 * remembered top row, and Replay sends the remembered state again.
 */
#include "browser/RowChannel.h"

#include "browser/WebBrowser.h"

namespace ruvaro::browser {

namespace {

// Builds a JavaScript array literal of escaped strings, for example the texts a and b become
// ["a","b"].
QString JsList(const std::vector<std::string>& texts) {
    QString out = QStringLiteral("[");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        AppendJsString(out, texts[i]);
    }
    out += QLatin1Char(']');
    return out;
}

}  // namespace

void RowChannel::Reset(int generation) {
    generation_ = generation;
    started_ = false;
    columnTexts_.clear();
    topRow_ = 0;
    topOffset_ = 0;
    placed_ = false;
    answered_ = 0;
    answerTime_ = {};
}

// This is ignored unless Reset has named this generation and an owner is set.
void RowChannel::Start(int generation) {
    if (generation != generation_ || owner_ == nullptr) return;
    started_ = true;
    SendDrawn();
}

void RowChannel::SendDrawn() {
    const int listing = Listing();
    send_(QStringLiteral("window.__ruvaro.drawn(%1,%2,%3,%4);")
              .arg(generation_)
              .arg(static_cast<qulonglong>(owner_->Rows(listing)))
              .arg(static_cast<qulonglong>(owner_->TailRows(listing)))
              .arg(listing));
}

void RowChannel::SetColumnTexts(int generation, const std::vector<std::string>& texts) {
    if (generation != generation_ || !started_) return;
    columnTexts_ = texts;
    send_(QStringLiteral("window.__ruvaro.sizes(%1,%2);").arg(generation_).arg(JsList(texts)));
}

void RowChannel::SetTail(int generation, const std::string& html) {
    if (generation != generation_ || !started_) return;
    QString script = QStringLiteral("window.__ruvaro.tail(%1,").arg(generation_);
    AppendJsString(script, html);
    script += QStringLiteral(");");
    send_(script);
}

void RowChannel::Reveal(int generation, std::size_t position) {
    if (generation != generation_ || !started_) return;
    send_(QStringLiteral("window.__ruvaro.revealRow(%1,%2);")
              .arg(generation_)
              .arg(static_cast<qulonglong>(position)));
}

void RowChannel::Settle(int listing, bool taken) {
    if (owner_ != nullptr) owner_->Settle(listing, taken);
}

// The count is cut to the rows that exist: first 100 of 150 rows with count 100 yields 50 rows; a
// first row past the end yields an empty string and is not counted in answered_.
std::string RowChannel::Block(int listing, std::size_t first, std::size_t count) const {
    const std::size_t rows = owner_ != nullptr ? owner_->Rows(listing) : 0;
    if (first >= rows) return {};
    ++answered_;
    return owner_->Block(listing, first, std::min(count, rows - first));
}

bool RowChannel::OnReport(QStringView kind, QStringView rest) {
    // Returning false leaves other report kinds to the caller; every need or at report counts as
    // handled, even when it is ignored.
    if (kind != u"need" && kind != u"at") return false;
    if (owner_ == nullptr) return true;
    // at:<gen>:<a>:<b>, need:<gen>:<listing>:<a>:<b>
    auto parts = rest.split(QLatin1Char(':'));
    int listing = Listing();
    if (kind == u"need" && parts.size() == 4) {
        listing = parts[1].toInt();
        // Dropping the listing field gives need the same generation, a, b layout that at has.
        parts.removeAt(1);
        // The page asks for rows of the listing offered: it took it.
        if (listing != Listing()) owner_->Settle(listing, true);
        // Listing() is read again after Settle; only when it still differs is the request dropped.
        if (listing != Listing()) return true;
    }
    if (parts.size() != 3 || parts[0].toInt() != generation_ || !started_) return true;
    bool okA = false;
    bool okB = false;
    const qlonglong a = parts[1].toLongLong(&okA);
    const qlonglong b = parts[2].toLongLong(&okB);
    if (!okA || !okB || a < 0) return true;
    if (kind == u"at") {
        // The top row and offset are remembered so that Replay can scroll the page back there.
        topRow_ = static_cast<std::size_t>(a);
        topOffset_ = static_cast<int>(b);
        placed_ = true;
        return true;
    }
    const auto first = static_cast<std::size_t>(a);
    const std::size_t rows = owner_->Rows(listing);
    if (first >= rows || b <= 0) return true;
    // For example, with 500 rows, first 450 and b 100, only 50 rows are asked for.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(b), rows - first);
    const auto began = std::chrono::steady_clock::now();
    const int generation = generation_;
    const bool asked =
        owner_->Ask(listing, first, count, [this, generation, listing, first](std::string&& html) {
            const auto came = std::chrono::steady_clock::now();
            SendRows(generation, listing, first, html);
            answerTime_ += std::chrono::steady_clock::now() - came;
        });
    // When Ask declines, the block is built and sent at once; answerTime_ adds up the time spent
    // on both paths.
    if (!asked) SendRows(generation, listing, first, owner_->Block(listing, first, count));
    answerTime_ += std::chrono::steady_clock::now() - began;
    return true;
}

void RowChannel::SendRows(int generation, int listing, std::size_t first, const std::string& html) {
    // Rows of a page or a list of rows given up meanwhile go nowhere.
    if (generation != generation_ || owner_ == nullptr || listing != Listing() || !started_) return;
    QString script = QStringLiteral("window.__ruvaro.rows(%1,%2,%3,")
                         .arg(generation_)
                         .arg(listing)
                         .arg(static_cast<qulonglong>(first));
    AppendJsString(script, html);
    script += QStringLiteral(");");
    ++answered_;
    send_(script);
}

// Sends the state the page was given again: the counts, the column texts, the tail and the scroll
// place. The tail comes from the owner's current listing rather than from any earlier SetTail.
void RowChannel::Replay() {
    if (!started_ || owner_ == nullptr) return;
    SendDrawn();
    if (!columnTexts_.empty()) {
        send_(QStringLiteral("window.__ruvaro.sizes(%1,%2);")
                  .arg(generation_)
                  .arg(JsList(columnTexts_)));
    }
    // The tail of the listing shown: the text written first may show an
    // older final row.
    SetTail(generation_, owner_->TailHtml(Listing()));
    if (placed_) {
        send_(QStringLiteral("window.__ruvaro.scrollToRow(%1,%2,%3);")
                  .arg(generation_)
                  .arg(static_cast<qulonglong>(topRow_))
                  .arg(topOffset_));
    }
}

}  // namespace ruvaro::browser
