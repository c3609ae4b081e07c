// The system print dialog, behind a seam that tests answer.
//
// In a normal run ChoosePrinter shows Qt's print dialog for the printer. A
// test installs an answer instead: it is handed the printer (to set it up,
// for example to print into a PDF file) and says whether the user printed.
#pragma once

#include <functional>

class QPrinter;
class QWidget;

namespace ruvaro::browser {

// True when the user confirmed the dialog; the printer then holds the choice.
bool ChoosePrinter(QPrinter* printer, QWidget* owner);

namespace printseam {
// Answers every print dialog from now on (an empty function: real dialogs again).
void SetAnswer(std::function<bool(QPrinter*)> answer);
// How many print dialogs were asked for since the answer was set.
int Asked();
}  // namespace printseam

}  // namespace ruvaro::browser
