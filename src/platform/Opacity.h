// Window opacity and the opacity trackbar (the same in every window).
#pragma once

class QSlider;
class QWidget;

namespace ruvaro::platform {

inline constexpr int kOpacityMin = 75;
inline constexpr int kOpacityMax = 255;
inline constexpr int kOpacityStart = 200;
inline constexpr int kOpacityStep = 5;

// Applies an 8-bit alpha (0 invisible, 255 opaque) to a top-level window.
// Needs a compositing manager to be seen; the property is set regardless.
void SetAlpha(QWidget* window, int alpha);
// The alpha last applied to the window (255 when none was).
int Alpha(const QWidget* window);

// Range 75..255 at 200, line and page step 5.
void SetUpOpacitySlider(QSlider* slider);
// The slider position after one wheel step (delta > 0 up, < 0 down, 0 none):
// 5 a step on the grid, wrapping from 255 to 75 and from 75 to 255; the
// offset from 75 is held in 8 bits, and the trackbar clamps what falls below.
int OpacityWheelStep(int position, int delta);

}  // namespace ruvaro::platform
