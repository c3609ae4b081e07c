// A dialog built from a template, with controls reached by id, data exchange
// and a message filter in front of its controls.
//
// Subclasses override OnInitDialog, DoDataExchange, PreTranslateMessage and the
// handlers (OnCommand for clicks and menu commands, OnKillFocus, OnMouseWheel,
// OnClose, OnOK, OnCancel). The filter sees every key press and release, right
// button press and mouse move aimed at the dialog or its controls, before the
// widget does, and decides by PreTranslateMessage's result.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QString>
#include <functional>

#include "platform/Message.h"
#include "platform/Template.h"

class QMenuBar;
class QAction;
class QPushButton;
class QWheelEvent;

namespace ruvaro::platform {

class Dialog;

// The direction and bindings of one UpdateData call.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}
    bool Saving() const { return save_; }
    // Control text <-> member string.
    void Text(int id, QString& member);
    // Control <-> int member (combo box: current index; slider: position).
    void Value(int id, int& member);

private:
    Dialog& dialog_;
    bool save_;
};

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(const DialogTemplate& tmpl, QWidget* parent = nullptr);
    ~Dialog() override;

    const DialogTemplate& Template() const { return template_; }

    // Modal run: builds the controls, runs OnInitDialog, shows the dialog and
    // waits until EndDialog. Returns the code given to EndDialog.
    int DoModal();
    // Modeless: builds the controls and runs OnInitDialog; shows the dialog
    // when the template is visible. False when it was created already.
    bool Create();
    bool Created() const { return created_; }
    // Of a dialog in DoModal: its place among the modal runs open (1 for the
    // first), whether its own loop runs yet, and that loop's level; 0 and
    // false outside DoModal.
    int ModalDepth() const { return modalDepth_; }
    bool ModalLoopRunning() const { return loopLevel_ > 0; }
    int ModalLoopLevel() const { return loopLevel_; }
    void EndDialog(int result);

    // Controls by id (the first control with that id); null when there is none.
    QWidget* Item(int id) const;
    template <typename T>
    T* ItemAs(int id) const {
        return qobject_cast<T*>(Item(id));
    }
    // The control id of a widget or of the control it is part of;
    // kDialogSelfId, kUnnamedControlId or kForeignWidgetId where it has none.
    int ControlId(const QWidget* widget) const;
    // Every control of the template, in tab order (those with id -1 included).
    const std::vector<QWidget*>& Controls() const { return controls_; }

    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    // Selection of an edit control (caret when start == end).
    void GetSel(int id, int& start, int& end) const;
    void SetSel(int id, int start, int end, bool noScroll = true);
    // Radio buttons and check boxes.
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    // UpdateData(true): controls -> members; UpdateData(false): members -> controls.
    bool UpdateData(bool saveAndValidate = true);

    // Dialog units -> pixels, with the template font's base units.
    int DluToPixelsX(int dlu) const;
    int DluToPixelsY(int dlu) const;
    int BaseUnitX() const { return baseX_; }
    int BaseUnitY() const { return baseY_; }
    // Centres the dialog on the screen it is on (or its parent).
    void CenterWindow();
    // Replaces a placeholder control by a widget that takes its area and id.
    void ReplaceControl(int id, QWidget* widget);
    // Puts a widget (and its children) under this dialog's message filter.
    void WatchWidget(QWidget* widget);
    QMenuBar* MenuBar() const { return menuBar_; }
    // The menu action of a command id, or null.
    QAction* MenuAction(int commandId) const;

    // Runs the message through PreTranslateMessage as the filter does; tests
    // and the filter use it alike.
    Translate Filter(const Message& message) { return PreTranslateMessage(message); }

protected:
    // Runs in Create before the controls are built (work that shows other
    // windows first and need not wait for this one's widgets).
    virtual void OnPreCreate() {}
    virtual bool OnInitDialog() { return true; }  // true: focus to the first tab stop
    virtual void DoDataExchange(DataExchange& /*dx*/) {}
    virtual Translate PreTranslateMessage(const Message& /*message*/) { return Translate::PassOn; }
    // A click of a button, a radio's click, a menu command, a combo box's
    // change of selection: the control's or command's id.
    virtual void OnCommand(int /*id*/) {}
    // A control lost the keyboard focus (after the focus moved).
    virtual void OnKillFocus(int /*id*/) {}
    // A vertical wheel step anywhere over the dialog, except over a control
    // that took a placeholder's place; delta as the wheel gave it.
    virtual void OnMouseWheel(int /*delta*/) {}
    // A trackbar moved (dragged, clicked, keys, set by code) or was released.
    virtual void OnSliderChanged(int /*id*/, int /*position*/) {}
    virtual void OnSliderReleased(int /*id*/, int /*position*/) {}
    // The close box, Alt+F4 or the window manager's close: default OnCancel.
    // Windows whose template has no close box get none from the window
    // manager either, but a close may still be asked for by other means.
    virtual void OnClose() { OnCancel(); }
    virtual void OnOK() { EndDialog(1); }
    virtual void OnCancel() { EndDialog(2); }

    // Qt overrides that route into the handlers above.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int result) override;
    void reject() override;
    void accept() override;

private:
    friend class DataExchange;
    void Build();
    QWidget* MakeControl(const ControlTemplate& ct);
    void BuildMenu(const MenuTemplate& menu);
    void FitTextHeights();
    // A resizable dialog's controls moved and stretched to its new size.
    void LayOutResized();
    bool FilterEvent(QWidget* widget, QEvent* event);
    bool FilterWheel(QWidget* widget, QWheelEvent* event);
    // A control added in a placeholder's place (the browser view) scrolls
    // with the wheel itself; every other part of the dialog passes it on.
    bool KeepsOwnWheel(int id) const;
    // The template's default push button, shown and enabled, or null.
    QPushButton* DefaultButton() const;

    // The widget property holding a control's id.
    static constexpr const char* kIdProperty = "ruvaroControlId";

    const DialogTemplate& template_;
    std::vector<QWidget*> controls_;
    std::vector<int> ids_;
    QMenuBar* menuBar_ = nullptr;
    std::vector<std::pair<int, QAction*>> actions_;
    int baseX_ = 0;
    int baseY_ = 0;
    int menuHeight_ = 0;
    QSize laidOut_;      // the size the controls are placed for
    QRect normalPlace_;  // a resizable window's frame place and size before it was maximised
    bool built_ = false;
    bool created_ = false;
    bool modal_ = false;
    int modalDepth_ = 0;
    int loopLevel_ = 0;
    // Set while a key event is delivered without the dialog's key handling.
    bool noDialogKeys_ = false;
    bool redispatching_ = false;
    bool swallowContextMenu_ = false;
};

// The height a text control needs so that its font's line is not cut (its
// frame and margins included); 0 for a control that shows no text line.
int TextHeightNeeded(const QWidget* widget);

// Fonts named by the templates, mapped to what a Linux desktop has.
QFont TemplateFont(const char* face, int pointSize);

// The program's icon, shown by the templates' icon controls.
void SetProgramIcon(const QIcon& icon);
QIcon ProgramIcon();

}  // namespace ruvaro::platform
