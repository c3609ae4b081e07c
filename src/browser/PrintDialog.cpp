#include "browser/PrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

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
    dialog.setWindowTitle(QStringLiteral("打印"));
    // Only the page as shown: no selection, no page range of the program's.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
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
