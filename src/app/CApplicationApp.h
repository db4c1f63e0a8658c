#pragma once

#include "app/ShutdownSignals.h"
#include "app/SingleInstanceLock.h"

#include <memory>
#include <string>

class QApplication;
class QDialog;

namespace provix {

// Brings the desktop program up in its fixed order, runs the main window for the life of the
// program and takes everything down again. Each step is a virtual hook so that the order and the
// single-instance rule can be checked without a display or an engine.
class CApplicationApp {
public:
    CApplicationApp();
    virtual ~CApplicationApp();
    CApplicationApp(const CApplicationApp&) = delete;
    CApplicationApp& operator=(const CApplicationApp&) = delete;

    // The whole start-up and the main window; the process's exit code. A second instance of the
    // same user ends here with 0 before it shows or creates anything.
    int InitInstance(int& argc, char** argv);

    // Runs the application's event loop for `window` and returns once the window is done (its
    // confirmed exit) or the loop is told to exit: hiding the window to the tray, or closing a note
    // while it is hidden, leaves the program running.
    static int RunWindowLoop(QDialog& window);

protected:
    // The steps, in the order InitInstance runs them.
    virtual void InitWindowFramework(int& argc, char** argv);
    // False, after telling the operator why, when the user's data folder cannot be made.
    virtual bool PrepareUserFolders();
    virtual void InitGraphics();
    virtual SingleInstanceLock::Result CreateInstanceLock();
    // A second start: asks the running instance to bring its window to the front.
    virtual void WakeRunningInstance();
    virtual void InitTranslation(const std::string& folder);
    virtual void ReadSettings();
    virtual void ComposeSkinPaths();
    virtual void ObtainTransmitManager();
    virtual void ObtainResultsStore();
    virtual int RunMainWindow();

    virtual std::string ProgramFolder();

private:
    std::unique_ptr<QApplication> application;
    std::unique_ptr<ShutdownSignals> shutdown_signals;
    std::unique_ptr<SingleInstanceLock> instance_lock;
    bool holds_instance_lock = false;
};

}  // namespace provix
