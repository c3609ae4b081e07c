// A number box's own context menu, answered the way a user would: once it
// shows, its Paste is chosen and the menu closes.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace ruvaro::test {

// In delayMs, chooses Paste on the menu then showing (if it is enabled) and
// sets *pasted.
inline void ChoosePasteSoon(bool* pasted, int delayMs = 300) {
    QTimer::singleShot(delayMs, [pasted] {
        QWidget* menu = QApplication::activePopupWidget();
        if (menu == nullptr) return;
        for (QAction* action : menu->actions()) {
            if (action->text().startsWith(QLineEdit::tr("&Paste")) && action->isEnabled()) {
                action->trigger();
                *pasted = true;
            }
        }
        menu->close();
    });
}

}  // namespace ruvaro::test
