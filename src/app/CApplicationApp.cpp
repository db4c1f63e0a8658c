#include "app/CApplicationApp.h"

#include "app/InstanceWaker.h"
#include "core/capture/CaptureOpener.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/language/Translation.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/OperationStart.h"
#include "core/settings/AppSettings.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/FileDescriptor.h"
#include "core/util/ProgramFolders.h"
#include "core/verify/WifiVerification.h"
#include "gui/app/CApplicationDlg.h"
#include "gui/app/NoticeRelay.h"
#include "gui/app/ScanEngine.h"
#include "gui/devices/CDevicesControlDlg.h"
#include "gui/ui/SkinResources.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace provix {

namespace {

// Tooltips of the window's buttons appear after half a second.
class ShellStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// --help and --version are answered before the window system is reached: they print and end the
// program without a window, a display or any of the program's files.
void AnswerInformationOptions(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        asked = asked || arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?" ||
                arg == "-v" || arg == "--version";
    }
    if (!asked)
        return;
    QCoreApplication information(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Provix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROVIX_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Scans an Ethernet segment for access points and optical network terminals and "
                       "provisions them: anti-theft command, logo and configuration files."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Prints the help or the version and ends the program.
    parser.process(information);
}

}  // namespace

CApplicationApp::CApplicationApp() = default;

CApplicationApp::~CApplicationApp() = default;

int CApplicationApp::InitInstance(int& argc, char** argv) {
    AnswerInformationOptions(argc, argv);
    // Sockets, common controls and COM need no preparation here; the rest keeps its order.
    RaiseDescriptorLimit();
    InitWindowFramework(argc, argv);
    if (!PrepareUserFolders())
        return 1;
    InitGraphics();
    switch (CreateInstanceLock()) {
        case SingleInstanceLock::Result::Acquired:
            break;
        case SingleInstanceLock::Result::HeldElsewhere:
            WakeRunningInstance();
            return 0;
        case SingleInstanceLock::Result::Unavailable:
            // Better to run unguarded than to refuse work over a lock file.
            break;
    }
    InitTranslation(ProgramFolder());
    ReadSettings();
    ComposeSkinPaths();
    // The engine writes to the store: the store comes first and goes last.
    ObtainResultsStore();
    ObtainTransmitManager();
    return RunMainWindow();
}

void CApplicationApp::InitWindowFramework(int& argc, char** argv) {
    application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Provix"));
    QApplication::setApplicationVersion(QStringLiteral(PROVIX_VERSION));
    QApplication::setStyle(new ShellStyle);
    // Before the results store exists, so that no stop signal can leave "data.db" behind.
    shutdown_signals = std::make_unique<ShutdownSignals>();
    // A capture helper still starting when the program quits is not waited for.
    quitting = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    SetCaptureStartStop(quitting.Get());
    QObject::connect(application.get(), &QCoreApplication::aboutToQuit, [fd = quitting.Get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    });
}

bool CApplicationApp::PrepareUserFolders() {
    const FolderPreparation prepared = PrepareProgramFolders();
    if (prepared.Ready())
        return true;
    QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(prepared.message),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // names a folder
    box.exec();
    return false;
}

void CApplicationApp::InitGraphics() {
    InstallSkinFontSubstitutions();
}

SingleInstanceLock::Result CApplicationApp::CreateInstanceLock() {
    const LockLocation where = SingleInstanceLockLocation(std::getenv("XDG_RUNTIME_DIR"), getuid());
    instance_lock = std::make_unique<SingleInstanceLock>(where.path, where.in_shared_tmp);
    const SingleInstanceLock::Result result = instance_lock->Acquire();
    if (result == SingleInstanceLock::Result::Unavailable)
        PROVIX_LOG_ERROR("single-instance lock unavailable: %s", instance_lock->Error().c_str());
    holds_instance_lock = result == SingleInstanceLock::Result::Acquired;
    return result;
}

void CApplicationApp::WakeRunningInstance() {
    constexpr int kWakeTimeoutMs = 2000;
    // A running instance too busy or too old to answer is no reason to say anything: it still runs.
    InstanceWaker::WakeRunning(InstanceWaker::SocketPathFor(QString::fromStdString(instance_lock->Path())),
                               kWakeTimeoutMs);
}

void CApplicationApp::InitTranslation(const std::string& folder) {
    InitLanguage(folder);
}

void CApplicationApp::ReadSettings() {
    LoadSettings();
}

void CApplicationApp::ComposeSkinPaths() {
    LoadSkinPaths();
    // Said once here rather than by each control that falls back to its plain look.
    const std::vector<std::string> missing = MissingSkinFiles(SkinImages());
    if (!missing.empty()) {
        std::string names;
        for (const std::string& path : missing)
            names += (names.empty() ? "" : ", ") + path;
        PROVIX_LOG_ERROR("%zu skin images missing, their controls are drawn plain: %s", missing.size(),
                         names.c_str());
    }
}

void CApplicationApp::ObtainResultsStore() {
    CSqlManagement::SetOpenFailureHandler([](const std::string& text) {
        QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    results_store = MakeResultsStore(Folders().data + "data.db");
}

std::unique_ptr<CSqlManagement> CApplicationApp::MakeResultsStore(const std::string& path) {
    return std::make_unique<CSqlManagement>(path);
}

void CApplicationApp::ObtainTransmitManager() {
    device_records = std::make_unique<StoreRecords>(*results_store, Folders().work);
    transmit_manager = std::make_unique<AcTransmitManage>(*device_records);
}

int CApplicationApp::RunMainWindow() {
    AcTransmitManage& manager = *transmit_manager;
    EngineScan engine(manager, *results_store);
    EngineTransferStarter starter(manager);
    CApplicationDlg window(engine, *results_store, starter);
    NoticeRelay* relay = new NoticeRelay(&window, [&manager] {
        return manager.RunningTransfers() > 0 ? manager.AdapterName() : std::string();
    });
    // An operation holds its adapter until its transfers have ended.
    QTimer adapter_release;
    QObject::connect(&adapter_release, &QTimer::timeout, [&starter] { starter.ReleaseAdapterWhenIdle(); });
    adapter_release.start(NoticeRelay::kPollMs);
    InstanceWaker waker;
    if (holds_instance_lock &&
        waker.Listen(InstanceWaker::SocketPathFor(QString::fromStdString(instance_lock->Path())))) {
        QObject::connect(&waker, &InstanceWaker::WakeRequested, &window, &CApplicationDlg::OnShowUtility);
    }
    if (auto* devices = static_cast<CDevicesControlDlg*>(window.Screen(CApplicationDlg::kDevicesScreen)))
        devices->SetVerifyEngine(EngineVerify(manager), VerifyWait());
    relay->device_changed = [&window](const std::string& mac) {
        if (auto* devices = static_cast<CDevicesControlDlg*>(window.Screen(CApplicationDlg::kDevicesScreen)))
            devices->Monitor().RecheckDevice(mac);
    };
    MainWindowCreated(window, *results_store);
    return RunWindowLoop(window);
}

void CApplicationApp::MainWindowCreated(CApplicationDlg& /*window*/, CSqlManagement& /*store*/) {}

std::chrono::milliseconds CApplicationApp::VerifyWait() {
    return kDefaultVerifyWait;
}

int CApplicationApp::RunWindowLoop(QDialog& window) {
    // Not the window's own exec(): hiding a dialog ends its loop, and the window hides to the tray.
    // Nor may the last visible window's closing end the program, since that may be a note shown
    // while the window is in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    const QMetaObject::Connection ending = QObject::connect(
        &window, &QDialog::finished, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    window.show();
    const int status = QApplication::exec();
    QObject::disconnect(ending);
    return status;
}

std::string CApplicationApp::ProgramFolder() {
    return Folders().resources;
}

}  // namespace provix
