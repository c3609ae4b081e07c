// Message boxes and the save dialog, behind one seam that tests answer.
//
// In a normal run these show Qt dialogs. A test switches the seam on and
// queues the answers (or file names) it expects to be asked for; an unexpected
// dialog, with nothing queued, is reported through the failure handler and
// answered with Cancel (No), so a test fails rather than hangs.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QWidget;

namespace ruvaro::platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Question, Error };

// Answers, numbered as the message box results of the key tables.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The application's title: the executable's base name ("MyPelmV1").
QString AppTitle();

// A message box with the given title; returns IDOK, IDCANCEL, IDYES or IDNO.
// defaultAnswer: the answer of the button Enter presses (IDNO for a question
// whose 否 is the default); 0: the toolkit's choice.
int MessageBox(QWidget* owner, const QString& text, const QString& title,
               Buttons buttons = Buttons::Ok, Icon icon = Icon::None, int defaultAnswer = 0);
// A message box titled with AppTitle(); Ok alone gets the exclamation icon.
int AppMessageBox(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::Warning,
                  QWidget* owner = nullptr, int defaultAnswer = 0);

// Every box's text and every notice is shown literally, never as markup,
// whatever it holds: a tape's own numbers, a file name, SQLite's words.
void SetLiteralText(QLabel* label, const QString& text);

// The save dialog, opened in folder (the home folder when empty) with
// defaultName in its name box. filters: e.g. {"网页文件 (*.html)", "文本文件 (*.txt)"}.
// Returns the chosen path (empty when cancelled or when nothing but spaces was
// typed), as TypedSavePath makes it of what the user typed; *selectedFilter
// receives the index of the filter in use. The caller adds an extension if it
// wants one, and asks before replacing a file.
QString SaveFileName(QWidget* owner, const QString& title, const QString& folder,
                     const QString& defaultName, const QStringList& filters,
                     int* selectedFilter = nullptr);

// The path a name typed into a save dialog stands for: the text without its
// leading and trailing spaces (full-width ones too), and the file's own name
// without them either; "~" for the home folder; an absolute path as it is,
// any other name in folder. Empty when nothing but spaces was typed.
QString TypedSavePath(const QString& folder, const QString& typed);

// The test seam. Its state lives once in the process (in the executable when
// a module is loaded into it).
namespace seam {
struct Shown {
    QString title;
    QString text;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    int defaultAnswer = 0;
};
// Switches the seam on: no real dialog is shown from now on.
void Enable(bool on = true);
bool Enabled();
void PushAnswer(int answer);
// What the user types into the name box of the next save dialog (a name, a
// relative or an absolute path), with the index of the filter chosen; the
// dialog makes a path of it in the folder it opened in. An empty text cancels.
void PushFileName(const QString& typed, int filterIndex = 0);
// Every save dialog opened through the seam, in order.
struct SaveShown {
    QString title;
    QString folder;  // the folder it opened in
    QString defaultName;
    QStringList filters;
};
const std::vector<SaveShown>& SaveLog();
// Called with a description when a dialog comes and nothing is queued.
void SetFailureHandler(std::function<void(const QString&)> handler);
// Every message box shown through the seam, in order.
const std::vector<Shown>& Log();
// Answers or names queued and not yet used.
int PendingAnswers();
int PendingFileNames();
void Reset();  // empties the queues and the log
}  // namespace seam

}  // namespace ruvaro::platform
