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
    columnTexts_.clear();
    tail_.clear();
    topRow_ = 0;
    topOffset_ = 0;
    placed_ = false;
    answered_ = 0;
}

void RowChannel::Start(int generation, std::size_t rows, std::size_t tailRows, BlockFn block) {
    if (generation != generation_) return;
    started_ = true;
    rows_ = rows;
    tailRows_ = tailRows;
    block_ = std::move(block);
    SendDrawn();
}

void RowChannel::SendDrawn() {
    send_(QStringLiteral("window.__ruvaro.drawn(%1,%2,%3);")
              .arg(generation_)
              .arg(static_cast<qulonglong>(rows_))
              .arg(static_cast<qulonglong>(tailRows_)));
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

void RowChannel::Relist(int generation, std::size_t rows, std::size_t tailRows, BlockFn block,
                        const std::string& tailHtml) {
    if (generation != generation_) return;
    started_ = true;
    rows_ = rows;
    tailRows_ = tailRows;
    block_ = std::move(block);
    tail_ = tailHtml;
}

std::string RowChannel::Block(std::size_t first, std::size_t count) const {
    if (!block_ || first >= rows_) return {};
    ++answered_;
    return block_(first, std::min(count, rows_ - first));
}

bool RowChannel::OnReport(QStringView kind, QStringView rest) {
    if (kind != u"need" && kind != u"at") return false;
    // <gen>:<a>:<b>
    const auto parts = rest.split(QLatin1Char(':'));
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
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(b), rows_ - first);
    QString script = QStringLiteral("window.__ruvaro.rows(%1,%2,")
                         .arg(generation_)
                         .arg(static_cast<qulonglong>(first));
    AppendJsString(script, block_(first, count));
    script += QStringLiteral(");");
    ++answered_;
    send_(script);
    return true;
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
