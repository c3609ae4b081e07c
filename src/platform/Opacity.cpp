// Window opacity and the opacity trackbar.
#include "platform/Opacity.h"

#include <QSlider>
#include <QVariant>
#include <QWidget>

namespace ruvaro::platform {
namespace {
constexpr const char* kAlphaProperty = "ruvaroAlpha";
}

void SetAlpha(QWidget* window, int alpha) {
    if (window == nullptr) return;
    QWidget* top = window->window();
    alpha = std::clamp(alpha, 0, 255);
    top->setProperty(kAlphaProperty, alpha);
    top->setWindowOpacity(alpha / 255.0);
}

int Alpha(const QWidget* window) {
    if (window == nullptr) return 255;
    const QVariant v = window->window()->property(kAlphaProperty);
    return v.isValid() ? v.toInt() : 255;
}

void SetUpOpacitySlider(QSlider* slider) {
    slider->setRange(kOpacityMin, kOpacityMax);
    slider->setValue(kOpacityStart);
    slider->setSingleStep(kOpacityStep);
    slider->setPageStep(kOpacityStep);
}

int OpacityWheelStep(int position, int delta) {
    if (delta == 0) return position;
    // The offset from the minimum is kept in 8 bits, as is the sum; the
    // trackbar then clamps a result below its range to the minimum.
    int offset = (position - kOpacityMin) & 0xFF;
    if (delta > 0)
        offset = (offset + 5) % 185;
    else
        offset = (offset + 180) % 185;
    const int next = (offset + kOpacityMin) & 0xFF;
    return std::clamp(next, kOpacityMin, kOpacityMax);
}

}  // namespace ruvaro::platform
