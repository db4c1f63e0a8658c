/*
 * Drives the main window through a fixed tour and saves a PNG at each stop: the adapter screen, a
 * scan, the devices screen, ticked rows, the anti-theft form, a refused check, a template save and
 * load, an applied operation and its results, and the exit note. Each step ends by scheduling the
 * next on a single-shot timer owned by this object, so a pending step is dropped if the director
 * goes. Most timers wait kSettleMs before a picture. Modal dialogs are reached by arming a timer
 * before the call that opens them, so the timer fires inside the dialog's own event loop.
 */
#include "app/ScreenshotDirector.h"

#include "antitheft/CAntiTheftProtectionDlg.h"
#include "antitheft/CLoadTemplateDlg.h"
#include "antitheft/CSaveTemplateDlg.h"
#include "antitheft/TemplateActions.h"
#include "app/CApplicationDlg.h"
#include "app/CSelectAdapterDlg.h"
#include "devices/CDevicesControlDlg.h"
#include "ui/CCustomComboBox.h"
#include "ui/CTButtonPicture.h"
#include "ui/CTEditGdiplus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>

namespace provix {

namespace {

// Time for the window manager to map the window and for animations to reach a telling frame.
constexpr int kSettleMs = 1500;

// The only adapter of ./run --lab.
constexpr const char* kLabAdapter = "provix0 ";

// Rows ticked for the pictures; the screenshot script gives the lab's third device another lock
// code, so that one of them fails.
constexpr int kTickedRows[] = {2, 3, 5};
// Typed into both lock-code boxes, so the confirmation always matches.
constexpr const char* kLabLockCode = "lab-lock";
constexpr const char* kLabTemplate = "Lab AC";

// Monitoring ends by itself within 15 s; this only keeps a broken run from waiting for ever.
constexpr int kVerdictCheckMs = 250;
constexpr int kVerdictChecks = 120;

}  // namespace

ScreenshotDirector::ScreenshotDirector(CApplicationDlg& main_window, QString target)
    : window(main_window), folder(std::move(target)) {
    // The pictures' folder is created up front so that each later Save only has to write the file.
    QDir().mkpath(folder);
    // The scan's end, not a timer, leads to the devices pictures, because a scan takes as long as
    // the devices need to answer.
    connect(window.AdapterScreen(), &CSelectAdapterDlg::ScanFinished, this,
            [this] { QTimer::singleShot(kSettleMs, this, &ScreenshotDirector::AfterScan); });
    QTimer::singleShot(kSettleMs, this, [this] {
        Save(QStringLiteral("adapter-screen.png"));
        StartScan();
    });
}

std::unique_ptr<ScreenshotDirector> ScreenshotDirector::FromEnvironment(CApplicationDlg& window) {
    // An unset or empty variable gives no director, and the window runs untouched.
    const QString folder = qEnvironmentVariable("PROVIX_SCREENSHOTS");
    if (folder.isEmpty())
        return nullptr;
    return std::make_unique<ScreenshotDirector>(window, folder);
}

// The window and, when given, a dialog over it, composed as they stand on the screen.
void ScreenshotDirector::Save(const QString& name, QWidget* over) {
    QPixmap picture = window.grab();
    if (over != nullptr) {
        // Painting the dialog at its on-screen offset from the window, e.g. dialog at (400,300)
        // and window at (100,100) gives (300,200), reproduces what the operator sees.
        QPainter painter(&picture);
        painter.drawPixmap(over->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), over->grab());
    }
    const QString path = QDir(folder).filePath(name);
    if (!picture.save(path))
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    else
        std::fprintf(stderr, "screenshots: %s\n", qPrintable(path));
}

void ScreenshotDirector::StartScan() {
    // Pictures are taken in the lab only: a scan here must never put frames on a real network.
    if (window.AdapterScreen()->AdapterText().rfind(kLabAdapter, 0) != 0) {
        std::fprintf(stderr, "screenshots: the adapter is not the lab's %s; no scan\n", kLabAdapter);
        window.reject();
        return;
    }
    // A started scan is expected to clear ScanReady, so a still-ready screen right after the call
    // means the scan never began and the tour ends.
    window.AdapterScreen()->OnScanDevices();
    if (window.AdapterScreen()->ScanReady()) {
        std::fprintf(stderr, "screenshots: the scan did not start\n");
        window.reject();
        return;
    }
    QTimer::singleShot(kSettleMs, this, [this] { Save(QStringLiteral("scanning.png")); });
}

void ScreenshotDirector::AfterScan() {
    Save(QStringLiteral("devices-screen.png"));
    TickRows();
}

CDevicesControlDlg* ScreenshotDirector::DevicesScreen() const {
    return qobject_cast<CDevicesControlDlg*>(window.Screen(CApplicationDlg::kDevicesScreen));
}

void ScreenshotDirector::TickRows() {
    CDevicesControlDlg* devices = DevicesScreen();
    for (int row : kTickedRows) {
        // Every row is checked before any is clicked, so a short grid leaves no rows half-ticked.
        if (devices == nullptr || row > devices->Grid().RowCount()) {
            std::fprintf(stderr, "screenshots: too few devices to tick; no operation pictures\n");
            AskToExit();
            return;
        }
    }
    for (int row : kTickedRows)
        devices->Grid().OnGridClick(row, kTickColumn);
    QTimer::singleShot(kSettleMs, this, [this] {
        Save(QStringLiteral("devices-ticked.png"));
        FillAntiTheft();
    });
}

CAntiTheftProtectionDlg* ScreenshotDirector::AntiTheftScreen() const {
    return qobject_cast<CAntiTheftProtectionDlg*>(window.Screen(CApplicationDlg::kAntiTheftScreen));
}

void ScreenshotDirector::WithNextModal(const std::function<void()>& open,
                                       const std::function<void(QWidget*)>& act) {
    // Armed before open() because open() may not return until the dialog it shows has closed; the
    // timer then fires inside that dialog's loop and finds it as the active modal widget.
    QTimer::singleShot(kSettleMs, this, [act] { act(QApplication::activeModalWidget()); });
    open();
}

namespace {

void TypeInto(CAntiTheftProtectionDlg* form, AntiTheftField field, const char* text) {
    form->Box(field)->setFocus();
    form->Box(field)->setText(QString::fromUtf8(text));
}

void Press(QWidget* button) {
    if (auto* clickable = qobject_cast<QAbstractButton*>(button))
        clickable->click();
}

}  // namespace

void ScreenshotDirector::FillAntiTheft() {
    CAntiTheftProtectionDlg* form = AntiTheftScreen();
    if (form == nullptr) {
        std::fprintf(stderr, "screenshots: no anti-theft screen\n");
        AskToExit();
        return;
    }
    Press(DevicesScreen()->AntiTheftButton());
    TypeInto(form, AntiTheftField::LockCode, kLabLockCode);
    TypeInto(form, AntiTheftField::ConfirmLockCode, kLabLockCode);
    TypeInto(form, AntiTheftField::AcName, "lab-ac");
    TypeInto(form, AntiTheftField::PrimaryDns, "192.168.1.1");
    form->Box(AntiTheftField::LockCode)->setFocus();
    // The form is pictured filled, switched off and pictured again, then switched back on so the
    // later steps work on an enabled form.
    QTimer::singleShot(kSettleMs, this, [this, form] {
        Save(QStringLiteral("antitheft-form.png"));
        form->OnSwitch();
        QTimer::singleShot(kSettleMs, this, [this, form] {
            Save(QStringLiteral("antitheft-form-off.png"));
            form->OnSwitch();
            ShowAntiTheftCheck();
        });
    });
}

void ScreenshotDirector::ShowAntiTheftCheck() {
    CAntiTheftProtectionDlg* form = AntiTheftScreen();
    // An octet above 255 is not a valid address, so the apply is expected to stop at a note, which
    // is pictured and then dismissed.
    TypeInto(form, AntiTheftField::SecondaryDns, "8.8.4.256");
    WithNextModal([form] { form->OnApply(); },
                  [this, form](QWidget* note) {
                      Save(QStringLiteral("antitheft-check-note.png"), note);
                      if (auto* dialog = qobject_cast<QDialog*>(note))
                          dialog->reject();
                      TypeInto(form, AntiTheftField::SecondaryDns, "8.8.4.4");
                      // Deferred with a zero delay so the next step starts only after this handler
                      // and the dismissed note's loop have unwound.
                      QTimer::singleShot(0, this, &ScreenshotDirector::SaveAndLoadTemplate);
                  });
}

void ScreenshotDirector::SaveAndLoadTemplate() {
    CAntiTheftProtectionDlg* form = AntiTheftScreen();
    // A name left by an earlier run would be refused as a duplicate.
    std::string ignored;
    // Any failure is ignored: a missing template is the usual case and needs nothing removed.
    DeleteTemplate(form->TemplatePath(), kLabTemplate, ignored);
    WithNextModal([form] { form->OnSaveTemplate(); },
                  [this](QWidget* dialog) {
                      auto* save = qobject_cast<CSaveTemplateDlg*>(dialog);
                      if (save == nullptr)
                          return;
                      save->NameBox()->setText(QString::fromUtf8(kLabTemplate));
                      Save(QStringLiteral("template-save.png"), save);
                      save->OnSave();
                  });
    // Armed only after the previous call returns, so when the save dialog runs modally the load
    // dialog is opened after it has closed.
    WithNextModal([form] { form->OnLoadTemplate(); },
                  [this](QWidget* dialog) {
                      auto* load = qobject_cast<CLoadTemplateDlg*>(dialog);
                      if (load == nullptr)
                          return;
                      CCustomComboBox* list = load->TemplateList();
                      // Every item is compared, so if the name appeared twice the last match would
                      // be chosen.
                      for (int i = 0; i < list->Items().Count(); ++i) {
                          if (list->GetItemText(i) == QString::fromUtf8(kLabTemplate))
                              list->SetCurrentIndex(i);
                      }
                      // Waits two of the delete button's periods so the load dialog has finished
                      // them before it is pictured and used.
                      QTimer::singleShot(2 * CLoadTemplateDlg::kDeleteButtonPeriodMs, this, [this, load] {
                          Save(QStringLiteral("template-load.png"), load);
                          load->OnLoad();
                      });
                  });
    // Loading empties both lock codes.
    TypeInto(form, AntiTheftField::LockCode, kLabLockCode);
    TypeInto(form, AntiTheftField::ConfirmLockCode, kLabLockCode);
    QTimer::singleShot(kSettleMs, this, &ScreenshotDirector::ApplyAntiTheft);
}

void ScreenshotDirector::ApplyAntiTheft() {
    CAntiTheftProtectionDlg* form = AntiTheftScreen();
    WithNextModal([form] { form->OnApply(); },
                  [](QWidget* question) {
                      if (auto* dialog = qobject_cast<QDialog*>(question))
                          dialog->accept();
                  });
    WaitForVerdicts(kVerdictChecks);
}

void ScreenshotDirector::WaitForVerdicts(int checks_left) {
    // Polls every kVerdictCheckMs and counts down: 120 checks at 250 ms give about 30 s, twice the
    // 15 s monitoring limit. Once the count is spent the results are pictured anyway, after a
    // warning.
    QTimer::singleShot(kVerdictCheckMs, this, [this, checks_left] {
        if (DevicesScreen()->Monitor().IsMonitoring()) {
            if (checks_left > 0) {
                WaitForVerdicts(checks_left - 1);
                return;
            }
            std::fprintf(stderr, "screenshots: the operation is still being monitored\n");
        }
        QTimer::singleShot(kSettleMs, this, [this] {
            Save(QStringLiteral("devices-results.png"));
            AskToExit();
        });
    });
}

void ScreenshotDirector::AskToExit() {
    // Armed before OnClose, which may show a confirmation note modally; after kSettleMs that note
    // is pictured over the window and dismissed.
    QTimer::singleShot(kSettleMs, this, [this] {
        QWidget* note = QApplication::activeModalWidget();
        // When no separate note is open, the window itself can be the active modal widget; it is
        // then pictured alone rather than painted over itself.
        if (note == &window)
            note = nullptr;
        Save(QStringLiteral("note-dialog.png"), note);
        if (auto* dialog = qobject_cast<QDialog*>(note))
            dialog->reject();
        // Rejecting the window on the next turn of the loop, after the note's loop has ended, ends
        // the main window's run and so the program.
        QTimer::singleShot(0, &window, &QDialog::reject);
    });
    window.OnClose();
}

}  // namespace provix
