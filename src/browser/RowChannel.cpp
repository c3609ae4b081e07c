#include "browser/RowChannel.h"

#include "browser/WebBrowser.h"

namespace ruvaro::browser {

namespace {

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
    rows_ = 0;
    tailRows_ = 0;
    block_ = {};
    ask_ = {};
    columnTexts_.clear();
    tail_.clear();
    topRow_ = 0;
    topOffset_ = 0;
    placed_ = false;
    answered_ = 0;
    answerTime_ = {};
    listing_ = 0;
    lastListing_ = 0;
    offer_ = Offer();
}

void RowChannel::Start(int generation, std::size_t rows, std::size_t tailRows, BlockFn block,
                       AskFn ask) {
    if (generation != generation_) return;
    started_ = true;
    rows_ = rows;
    tailRows_ = tailRows;
    block_ = std::move(block);
    ask_ = std::move(ask);
    SendDrawn();
}

void RowChannel::SendDrawn() {
    send_(QStringLiteral("window.__ruvaro.drawn(%1,%2,%3,%4);")
              .arg(generation_)
              .arg(static_cast<qulonglong>(rows_))
              .arg(static_cast<qulonglong>(tailRows_))
              .arg(listing_));
}

void RowChannel::SetColumnTexts(int generation, const std::vector<std::string>& texts) {
    if (generation != generation_ || !started_) return;
    columnTexts_ = texts;
    send_(QStringLiteral("window.__ruvaro.sizes(%1,%2);").arg(generation_).arg(JsList(texts)));
}

void RowChannel::SetTail(int generation, const std::string& html) {
    if (generation != generation_ || !started_) return;
    tail_ = html;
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

int RowChannel::Relist(int generation, std::size_t rows, std::size_t tailRows, BlockFn block,
                       const std::string& tailHtml, AskFn ask) {
    if (generation != generation_) return -1;
    offer_.listing = ++lastListing_;
    offer_.rows = rows;
    offer_.tailRows = tailRows;
    offer_.block = std::move(block);
    offer_.ask = std::move(ask);
    offer_.tail = tailHtml;
    return offer_.listing;
}

void RowChannel::Take(int listing) {
    if (offer_.listing != listing || listing == 0) return;
    started_ = true;
    listing_ = listing;
    rows_ = offer_.rows;
    tailRows_ = offer_.tailRows;
    block_ = std::move(offer_.block);
    ask_ = std::move(offer_.ask);
    tail_ = std::move(offer_.tail);
    offer_ = Offer();
}

void RowChannel::Settle(int listing, bool taken) {
    if (taken) {
        Take(listing);
    } else if (offer_.listing == listing) {
        offer_ = Offer();
    }
}

std::string RowChannel::Block(int listing, std::size_t first, std::size_t count) const {
    const bool offered = listing != listing_ && listing == offer_.listing;
    const BlockFn& block = offered ? offer_.block : block_;
    const std::size_t rows = offered ? offer_.rows : rows_;
    if (!block || first >= rows || (!offered && listing != listing_)) return {};
    ++answered_;
    return block(first, std::min(count, rows - first));
}

bool RowChannel::OnReport(QStringView kind, QStringView rest) {
    if (kind != u"need" && kind != u"at") return false;
    // at:<gen>:<a>:<b>, need:<gen>:<listing>:<a>:<b>
    auto parts = rest.split(QLatin1Char(':'));
    int listing = listing_;
    if (kind == u"need" && parts.size() == 4) {
        listing = parts[1].toInt();
        parts.removeAt(1);
        // The page asks for rows of the listing offered: it took it.
        if (listing != listing_) Take(listing);
        if (listing != listing_) return true;
    }
    if (parts.size() != 3 || parts[0].toInt() != generation_ || !started_) return true;
    bool okA = false;
    bool okB = false;
    const qlonglong a = parts[1].toLongLong(&okA);
    const qlonglong b = parts[2].toLongLong(&okB);
    if (!okA || !okB || a < 0) return true;
    if (kind == u"at") {
        topRow_ = static_cast<std::size_t>(a);
        topOffset_ = static_cast<int>(b);
        placed_ = true;
        return true;
    }
    const auto first = static_cast<std::size_t>(a);
    if (first >= rows_ || b <= 0 || !block_) return true;
    const auto began = std::chrono::steady_clock::now();
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(b), rows_ - first);
    if (ask_) {
        const int generation = generation_;
        ask_(listing, first, count, [this, generation, listing, first](std::string&& html) {
            const auto came = std::chrono::steady_clock::now();
            SendRows(generation, listing, first, html);
            answerTime_ += std::chrono::steady_clock::now() - came;
        });
        answerTime_ += std::chrono::steady_clock::now() - began;
        return true;
    }
    SendRows(generation_, listing, first, block_(first, count));
    answerTime_ += std::chrono::steady_clock::now() - began;
    return true;
}

void RowChannel::SendRows(int generation, int listing, std::size_t first, const std::string& html) {
    // Rows of a page or a list of rows given up meanwhile go nowhere.
    if (generation != generation_ || listing != listing_ || !started_) return;
    QString script = QStringLiteral("window.__ruvaro.rows(%1,%2,%3,")
                         .arg(generation_)
                         .arg(listing)
                         .arg(static_cast<qulonglong>(first));
    AppendJsString(script, html);
    script += QStringLiteral(");");
    ++answered_;
    send_(script);
}

void RowChannel::Replay() {
    if (!started_) return;
    SendDrawn();
    if (!columnTexts_.empty()) {
        send_(QStringLiteral("window.__ruvaro.sizes(%1,%2);")
                  .arg(generation_)
                  .arg(JsList(columnTexts_)));
    }
    if (!tail_.empty()) SetTail(generation_, tail_);
    if (placed_) {
        send_(QStringLiteral("window.__ruvaro.scrollToRow(%1,%2,%3);")
                  .arg(generation_)
                  .arg(static_cast<qulonglong>(topRow_))
                  .arg(topOffset_));
    }
}

}  // namespace ruvaro::browser
