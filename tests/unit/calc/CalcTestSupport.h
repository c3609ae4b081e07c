// Shared checks for the calc tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "calc/Calculator.h"

namespace ruvaro::calc::test {

// The running result obeys what every step relies on: a sign node, at least
// one digit, no '0' at the top unless zero, zero is "+0" at scale 0, and no
// '0' at the bottom while there are fraction digits.
::testing::AssertionResult ResultInvariantsHold(const Calculator& calc);

}  // namespace ruvaro::calc::test
