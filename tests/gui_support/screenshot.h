#pragma once

#include <QString>

class QWidget;

namespace zuvek::test {

// When ZUVEK_SCREENSHOT_DIR is set (scripts/screenshot-screens sets it and runs the tests under
// Xvfb), saves what the screen shows of `window` there as `{name}.png`; otherwise does nothing.
// Returns false only when a picture was asked for and could not be saved.
bool save_screenshot(QWidget* window, const QString& name);

}  // namespace zuvek::test
