// The view's loading bar: shown once the first screen is there and a long
// page has been coming in for a while, with the rows so far; gone when the
// page is complete.
#include "browser/LoadingBar.h"

#include <QTimer>

#include "browser/WebBrowser.h"

namespace ruvaro::browser {

void CWebBrowser2::SetRowTotal(int generation, std::size_t rows) {
    if (generation != generation_) return;
    rowTotal_ = rows;
    rowTotalKnown_ = true;
    UpdateBar();
}

QWidget* CWebBrowser2::LoadingBar() const {
    return bar_;
}
QString CWebBrowser2::LoadingText() const {
    return bar_->Text();
}

void CWebBrowser2::UpdateBar() {
    // Shown once the first screen is there and the page has been coming in
    // for a while; gone when it is complete.
    const bool loading = generation_ > 0 && loaded_ != generation_ && !broken_;
    if (!loading || barDelay_->isActive()) {
        if (!loading) bar_->hide();
        return;
    }
    const std::size_t rows = rowTotalKnown_ ? std::min(rowsWritten_, rowTotal_) : rowsWritten_;
    bar_->Set(rows, rowTotal_, rowTotalKnown_);
    if (!bar_->isVisible()) {
        PlaceOverlays();
        bar_->show();
    }
}

}  // namespace ruvaro::browser
