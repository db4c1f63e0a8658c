#pragma once

#include "app/CApplicationApp.h"

namespace provix {

// The desktop program with the screenshot director on its main window (PROVIX_SCREENSHOTS set):
// the same start-up, engine and store, and one step more once the window exists.
class ScreenshotApp : public CApplicationApp {
protected:
    void MainWindowCreated(CApplicationDlg& window, CSqlManagement& store) override;
    std::chrono::milliseconds VerifyWait() override;
};

}  // namespace provix
