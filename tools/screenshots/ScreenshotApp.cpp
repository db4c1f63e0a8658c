#include "ScreenshotApp.h"

#include "ScreenshotDirector.h"

namespace provix {

void ScreenshotApp::MainWindowCreated(CApplicationDlg& window, CSqlManagement& store) {
    // Owned by the window; without PROVIX_SCREENSHOTS this is the plain program.
    ScreenshotDirector::FromEnvironment(window, store);
}

std::chrono::milliseconds ScreenshotApp::VerifyWait() {
    // The lab's devices come back at once, or never: the verification's picture need not wait the
    // minutes a real device may take to restart.
    return ScreenshotDirector::Requested() ? ScreenshotDirector::kVerifyWait : CApplicationApp::VerifyWait();
}

}  // namespace provix
