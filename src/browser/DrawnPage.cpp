// The view's side of a drawn page: the rows' channel started, the page's
// place asked for, a new listing offered, a copy's text put on the clipboard.
#include <QClipboard>
#include <QGuiApplication>

#include "browser/WebBrowser.h"

namespace ruvaro::browser {

// These three forwarders pass the generation through unchecked, unlike RelistPage and
// PutWholeText, which compare it with generation_ themselves.
void CWebBrowser2::SetPageRows(int generation, std::size_t rows, std::size_t tailRows,
                               RowChannel::BlockFn block, RowChannel::AskFn ask) {
    rows_.Start(generation, rows, tailRows, std::move(block), std::move(ask));
}

void CWebBrowser2::SetColumnTexts(int generation, const std::vector<std::string>& texts) {
    rows_.SetColumnTexts(generation, texts);
}

void CWebBrowser2::SetTailHtml(int generation, const std::string& html) {
    rows_.SetTail(generation, html);
}

// When window.__ruvaro is absent the script yields undefined; that answer, like any other that is
// not a three-item list, reaches done as false with row and offset zero.
void CWebBrowser2::AskPlace(int generation, PlaceFn done) {
    Send(QStringLiteral("window.__ruvaro && window.__ruvaro.place(%1)").arg(generation),
         [done = std::move(done)](const QVariant& v) {
             const QVariantList at = v.toList();
             if (at.size() != 3) {
                 done(false, 0, 0.0, false);
                 return;
             }
             // A zero, negative or non-numeric row becomes row 0, because the comparison also
             // fails for NaN; the third item is read as an integer flag.
             const double row = at[0].toDouble();
             done(true, row > 0 ? static_cast<std::size_t>(row) : 0, at[1].toDouble(),
                  at[2].toInt() != 0);
         });
}

void CWebBrowser2::RelistPage(int generation, std::size_t rows, std::size_t tailRows,
                              RowChannel::BlockFn block, const std::string& tailHtml,
                              std::size_t row, double offset, bool follow,
                              std::function<void(bool)> done, RowChannel::AskFn ask) {
    // A relist for a page already replaced answers false at once and leaves the channel's listing
    // untouched.
    if (generation != generation_) {
        if (done) done(false);
        return;
    }
    const int listing =
        rows_.Relist(generation, rows, tailRows, std::move(block), tailHtml, std::move(ask));
    // The rows around the place shown go with the call, in the page's
    // blocks of 100, so the view is drawn once, whole.
    constexpr std::size_t kBlock = 100;
    // When following, the last two blocks' worth of rows is sent; otherwise the rows start one
    // block above the row, rounded down to a block start, and run for at most four blocks. For
    // example, row 250 gives around 150, from 100 and to min(rows, 500), so blocks 100 to 400;
    // following with 1000 rows gives blocks 800 and 900.
    const std::size_t around =
        follow ? (rows > 2 * kBlock ? rows - 2 * kBlock : 0) : (row > kBlock ? row - kBlock : 0);
    const std::size_t from = around / kBlock * kBlock;
    const std::size_t to = std::min(rows, from + 4 * kBlock);
    QString script = QStringLiteral("window.__ruvaro.relist(%1,%2,%3,%4,")
                         .arg(generation)
                         .arg(listing)
                         .arg(static_cast<qulonglong>(rows))
                         .arg(static_cast<qulonglong>(tailRows));
    AppendJsString(script, tailHtml);
    script += QStringLiteral(",%1,%2,%3,[")
                  .arg(static_cast<qulonglong>(row))
                  .arg(offset)
                  .arg(follow ? 1 : 0);
    for (std::size_t first = from; first < to; first += kBlock) {
        if (first > from) script += QLatin1Char(',');
        script += QStringLiteral("[%1,").arg(static_cast<qulonglong>(first));
        AppendJsString(script, rows_.Block(listing, first, kBlock));
        script += QLatin1Char(']');
    }
    script += QStringLiteral("])");
    const int gen = generation;
    // The page's answer says whether it took the new listing; the channel is settled only while
    // this generation is still current, but done hears the answer either way.
    Send(script, [this, gen, listing, done = std::move(done)](const QVariant& v) {
        const bool taken = v.toBool();
        if (gen == generation_) rows_.Settle(listing, taken);
        if (done) done(taken);
    });
}

void CWebBrowser2::RevealRow(int generation, std::size_t position) {
    rows_.Reveal(generation, position);
}

void CWebBrowser2::PutWholeText(int generation, const QString& text) {
    // Text for an older page is dropped rather than put on the clipboard.
    if (generation != generation_) return;
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace ruvaro::browser
