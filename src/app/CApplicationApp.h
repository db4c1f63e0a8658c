#pragma once

#include "app/ShutdownSignals.h"
#include "app/SingleInstanceLock.h"
#include "core/util/FileDescriptor.h"

#include <chrono>
#include <memory>
#include <string>

class QApplication;
class QDialog;

namespace provix {

class AcTransmitManage;
class CApplicationDlg;
class CSqlManagement;
class StoreRecords;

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
    virtual void ObtainResultsStore();
    // The results store at `path`; a test puts one of its own here.
    virtual std::unique_ptr<CSqlManagement> MakeResultsStore(const std::string& path);
    virtual void ObtainTransmitManager();
    virtual int RunMainWindow();
    // The main window and its screens exist and its event loop is about to run. Nothing here; a
    // program built on this one (the screenshot tour) drives the window from this point.
    virtual void MainWindowCreated(CApplicationDlg& window, CSqlManagement& store);
    // How long the devices screen's verification waits for devices to come back after a
    // customization: kDefaultVerifyWait, time for a real device to restart.
    virtual std::chrono::milliseconds VerifyWait();

    virtual std::string ProgramFolder();

private:
    // Members go in the reverse order. The lock goes last: held until the store is gone, so that a
    // start while the engine still stops its workers cannot make a "data.db" that this store deletes.
    std::unique_ptr<SingleInstanceLock> instance_lock;
    bool holds_instance_lock = false;
    // After the application object, as they always have: the engine (its threads stopped and joined)
    // before the store it writes to.
    std::unique_ptr<CSqlManagement> results_store;
    std::unique_ptr<StoreRecords> device_records;
    std::unique_ptr<AcTransmitManage> transmit_manager;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<ShutdownSignals> shutdown_signals;
    FileDescriptor quitting;  // readable once the program quits
};

}  // namespace provix
