// The count line under the viewer's page: ["S 段，"]"共 N 行；加 a 笔、减 b 笔，加减合计 X；
// 乘 c 笔（不计入合计）" for the rows listed. A line of the window, never part
// of the page's text (select-all, copy and the exports do not see it). Its
// figures are made on a thread of their own, at the lowest priority, while
// the page is shown; the line stays empty until they are known.
#include <QLabel>

#include "browser/WebBrowser.h"
#include "tape/Tape.h"
#include "viewer/window/CountJob.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/PrintJob.h"

namespace ruvaro::viewer {

namespace {
// The line's room under the view: two lines of the window's font, so the
// figures of a long page fit the template's width.
constexpr int kCountLines = 2;
}  // namespace

void CD_FindR::PlaceCountLine() {
    countLine_ = new QLabel(this);
    countLine_->setObjectName(QStringLiteral("countLine"));
    countLine_->setWordWrap(true);
    countLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    countLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const int height = countLine_->fontMetrics().lineSpacing() * kCountLines + 2;
    QRect view = m_browser->geometry();
    view.setHeight(std::max(view.height() - height, height));
    m_browser->setGeometry(view);
    countLine_->setGeometry(view.x(), view.bottom() + 1, view.width(), height);
    countLine_->show();
}

void CD_FindR::FitCountLine() {
    if (countLine_ == nullptr || m_browser == nullptr) return;
    // The figures of a long tape may need a third line at the window's first
    // size: the line grows upwards, the view gives up the room.
    const QRect line = countLine_->geometry();
    const int bottom = line.y() + line.height();
    const int least = countLine_->fontMetrics().lineSpacing() * kCountLines + 2;
    const int height = std::max(least, countLine_->heightForWidth(line.width()));
    if (height == line.height()) return;
    QRect view = m_browser->geometry();
    view.setHeight(std::max(bottom - height - view.y(), height));
    m_browser->setGeometry(view);
    countLine_->setGeometry(line.x(), view.y() + view.height(), line.width(), height);
}

void CD_FindR::PageChanging() {
    // A print or PDF job of the page going away finishes with what it owns.
    if (printJob_) printJob_->PageGone();
    StartPageCount(true);
}

void CD_FindR::StartPageCount(bool clear) {
    countJob_.reset();
    if (clear) {
        totals_.reset();
        if (countLine_ != nullptr) {
            countLine_->clear();
            FitCountLine();
        }
    }
    if (tape_ == nullptr || !tape_->IsOpen()) return;
    // The whole tape in its order: its rows are counted per sum as well.
    const bool wholeTape = lastQuery_ && lastQuery_->order == Order::None && lastKind_ &&
                           *lastKind_ == std::string("全");
    StartCount(BuildQuery(lastKind_, lastFilter_, Order::None), wholeTape);
}

void CD_FindR::StartCount(const Query& unordered, bool countSums) {
    countJob_ = std::make_unique<CountJob>(
        tape_->Path(), unordered, this,
        [this](const PageTotals& totals, bool complete) {
            countJob_.reset();
            // A page that could not all be read has no figures to trust.
            if (!complete) return;
            totals_ = totals;
            if (countLine_ != nullptr) {
                countLine_->setText(QString::fromStdString(viewer::CountLine(totals)));
                FitCountLine();
            }
        },
        countSums);
}

void CD_FindR::FinishCount() {
    if (countJob_) countJob_->Finish();
}

}  // namespace ruvaro::viewer
