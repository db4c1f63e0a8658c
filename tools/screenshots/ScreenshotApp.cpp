#include "ScreenshotApp.h"

#include "ScreenshotDirector.h"

namespace provix {

void ScreenshotApp::MainWindowCreated(CApplicationDlg& window, CSqlManagement& store) {
    // Owned by the window; without PROVIX_SCREENSHOTS this is the plain program.
    ScreenshotDirector::FromEnvironment(window, store);
}

}  // namespace provix
