// Shared checks for the calc tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/Calculator.h"

namespace ruvaro::calc::test {

// The running result obeys what every step relies on: a sign node, at least
// one digit, no '0' at the top unless zero, zero is "+0" at scale 0, and no
// '0' at the bottom while there are fraction digits.
::testing::AssertionResult ResultInvariantsHold(const Calculator& calc);

// Runs bc (quiet, no line wrapping) on a script and returns what it printed.
std::string RunBc(const std::string& script);
// bc's output in lines, continued lines joined.
std::vector<std::string> Lines(const std::string& text);
// A number text in one form: no leading integer zeros, no trailing fraction
// zeros, no point without fraction, no sign on zero.
std::string Canonical(const std::string& text);

}  // namespace ruvaro::calc::test
