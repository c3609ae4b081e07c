// The program's place in the system, by job: folders, the single-instance
// lock, the desktop's helpers, the process's set-up.
#pragma once

#include "platform/DesktopCalculator.h"
#include "platform/Folders.h"
#include "platform/ProcessSetUp.h"
#include "platform/SingleInstance.h"
