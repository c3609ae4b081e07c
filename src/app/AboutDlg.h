// The About box.
#pragma once

#include "platform/Dialog.h"

namespace ruvaro::app {

class CAboutDlg : public platform::Dialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace ruvaro::app
