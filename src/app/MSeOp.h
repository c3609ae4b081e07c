// The keep/clear prompt shown at start: Enter keeps the last run's data,
// Esc clears it.
#pragma once

#include "platform/Dialog.h"

namespace ruvaro::app {

class CMSeOp : public platform::Dialog {
    Q_OBJECT
public:
    explicit CMSeOp(QWidget* parent = nullptr);

protected:
    // The prompt has no close box; a close that still comes from the window
    // manager keeps the data, the answer that loses nothing.
    void OnClose() override;
};

}  // namespace ruvaro::app
