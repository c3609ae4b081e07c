// The keep/clear prompt shown at start: Enter keeps the last run's data,
// Esc clears it.
#pragma once

#include "platform/Dialog.h"

namespace ruvaro::app {

class CMSeOp : public platform::Dialog {
    Q_OBJECT
public:
    explicit CMSeOp(QWidget* parent = nullptr);
};

}  // namespace ruvaro::app
