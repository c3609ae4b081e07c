#include "browser/PrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

#include "platform/Ending.h"

namespace ruvaro::browser {

namespace {

struct PrintSeam {
    std::function<bool(QPrinter*)> answer;
    int asked = 0;
};

PrintSeam& Seam() {
    static PrintSeam seam;
    return seam;
}

}  // namespace

bool ChoosePrinter(QPrinter* printer, QWidget* owner) {
    PrintSeam& seam = Seam();
    if (seam.answer) {
        ++seam.asked;
        return seam.answer(printer);
    }
    QPrintDialog dialog(printer, owner);
    // Modal to the viewer alone; counted as the program's other boxes, so
    // that the program's end waits until it has closed.
    if (owner != nullptr) dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(QStringLiteral("打印"));
    // Only the page as shown: no selection, no page range of the program's.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return platform::RunModal(dialog) == QDialog::Accepted;
}

namespace printseam {
void SetAnswer(std::function<bool(QPrinter*)> answer) {
    Seam().answer = std::move(answer);
    Seam().asked = 0;
}
int Asked() {
    return Seam().asked;
}
}  // namespace printseam

}  // namespace ruvaro::browser
