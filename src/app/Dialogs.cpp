// The two small dialogs of the program.
#include "AppResources.h"
#include "app/AboutDlg.h"
#include "app/MSeOp.h"
#include "platform/MessageBox.h"

namespace ruvaro::app {

CMSeOp::CMSeOp(QWidget* parent) : platform::Dialog(res::KeepClearTemplate(), parent) {}

void CMSeOp::OnClose() {
    EndDialog(platform::IDOK);
}

CAboutDlg::CAboutDlg(QWidget* parent) : platform::Dialog(res::AboutTemplate(), parent) {}

}  // namespace ruvaro::app
