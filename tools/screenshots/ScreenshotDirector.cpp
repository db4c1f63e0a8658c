/*
 * Walks the running desktop program through its screens and saves a PNG of each step into the
 * folder named by PROVIX_SCREENSHOTS. The steps are a scan on the lab adapter, ticking rows, the
 * anti-theft form with its check and templates, and device customization with logo cropping, a
 * sheet check and verification. Each step is a member function that does its work, then schedules
 * the next through QTimer::singleShot, so the whole run is a chain of timer callbacks on the GUI
 * thread. Dialogs are handled by WithNextModal, and waits for busy screens are handled by
 * WaitThenSave. Any missing screen or failed preparation ends the chain through AskToExit, which
 * takes a last picture and closes the window.
 */
#include "ScreenshotDirector.h"

#include "core/antitheft/TemplateActions.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "core/devices/CSqlManagement.h"
#include "core/util/ProgramFolders.h"
#include "gui/antitheft/CAntiTheftProtectionDlg.h"
#include "gui/antitheft/CLoadTemplateDlg.h"
#include "gui/antitheft/CSaveTemplateDlg.h"
#include "gui/app/CApplicationDlg.h"
#include "gui/app/CSelectAdapterDlg.h"
#include "gui/customization/CAvatarCropDlg.h"
#include "gui/customization/CDeviceCustomizationDlg.h"
#include "gui/customization/CImagePreviewCtrl.h"
#include "gui/devices/CDevicesControlDlg.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTEditGdiplus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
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
// A lab of a batch's size sends the anti-theft command to every device, so that the results show
// counters of three and four digits.
constexpr int kWholeBatchFrom = 100;
// Typed into both lock-code boxes, again after a template load empties them.
constexpr const char* kLabLockCode = "lab-lock";
// Deleted before saving, then picked by name from the load dialog's list.
constexpr const char* kLabTemplate = "Lab AC";

// Monitoring ends by itself within 15 s, the verification once kVerifyWait has passed; the number of
// checks only keeps a broken run from waiting for ever.
constexpr int kBusyCheckMs = 250;
// 120 checks of 250 ms give up to 30 s, twice the 15 s the monitoring takes at most.
constexpr int kVerdictChecks = 120;
// Twice the verification wait, counted in 250 ms checks, so the limit scales with kVerifyWait.
constexpr int kVerificationChecks =
    static_cast<int>(2 * std::chrono::milliseconds(ScreenshotDirector::kVerifyWait).count() / kBusyCheckMs);

// The lab's configuration: one PPP WAN with a VLAN, a bridge WAN, dual band.
constexpr const char* kLabConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config Name="ROOT">
	<Dir Name="MIB_TABLE">
		<Value Name="GPON_PLOAM_PASSWD" Value="0123456789"/>
		<Value Name="LOID" Value="loid-0012"/>
		<Value Name="LOID_PASSWD" Value="lpass"/>
		<Value Name="SUSER_PASSWORD" Value="admin-lab"/>
		<Value Name="SSID" Value="Lab-5G"/>
		<Value Name="WLAN_WPA_PSK" Value="five5five5"/>
		<Value Name="WLAN1_SSID" Value="Lab-2G"/>
		<Value Name="WLAN1_WPA_PSK" Value="two2two2"/>
	</Dir>
	<Dir Name="ATM_VC_TBL">
		<Value Name="WanName" Value="1_INTERNET_R_VID_100"/>
		<Value Name="vid" Value="100"/>
		<Value Name="pppUser" Value="user_1"/>
		<Value Name="pppPasswd" Value="secret"/>
		<Value Name="ChannelMode" Value="2"/>
	</Dir>
	<Dir Name="ATM_VC_TBL">
		<Value Name="WanName" Value="2_TR069_B_VID_"/>
		<Value Name="vid" Value="0"/>
		<Value Name="ChannelMode" Value="1"/>
	</Dir>
</Config>
)";

// True only if the file opens and every byte is written; an existing file is truncated first.
bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A logo wider than the device's logo area, so that it needs cropping.
QImage LabLogo() {
    // 600 px wide and 100 px high, the width that makes the crop dialog start out with a large
    // logo.
    QImage logo(600, 100, QImage::Format_RGB32);
    QPainter painter(&logo);
    QLinearGradient ground(0, 0, 600, 0);
    ground.setColorAt(0, QColor(20, 60, 140));
    ground.setColorAt(1, QColor(200, 40, 60));
    painter.fillRect(logo.rect(), ground);
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("PROVIX LAB"));
    return logo;
}

// The sheet as the operator saves it: every row its own PPP account; with `broken`, a VLAN ID
// out of range on the second row.
bool WriteLabSheetEdit(CSqlManagement& store, const std::string& config_path, const SelectionQueue& devices,
                       const std::string& target, bool broken) {
    // Each failing step returns false at once, leaving whatever part of the sheet was already
    // written at target.
    para_info_stu config;
    if (!ParseConfigXml(config_path, config))
        return false;
    // Device details come from the results store by MAC, as the export needs them per sheet row.
    const DeviceInfoLookup stored = [&store](const std::string& mac) {
        ap_info_stu info;
        store.GetDeviceInfo(info, mac);
        return info;
    };
    if (!ExportParamSheetTo(config, devices, stored, Folders().SheetTemplate(), target).ok)
        return false;
    CWorkbook book;
    if (!book.Load(target).Passed())
        return false;
    // Found by scanning the header cells of row 0 in the first 64 columns; the last matching
    // header wins.
    int user_column = 0;
    int vid_column = 0;
    for (int column = 0; column < 64; ++column) {
        const std::string header = book.ReadStr(0, column);
        if (header == "pppUser1")
            user_column = column;
        if (header == "vid1")
            vid_column = column;
    }
    // Row 0 holds the headers, so row r is the r-th device; without `broken` the VLAN IDs run 101,
    // 102, 103…, and with it row 2 gets 5000.
    for (int row = 1; row <= static_cast<int>(devices.size()); ++row) {
        book.WriteStr(row, user_column, "lab-user-" + std::to_string(row));
        book.WriteStr(row, vid_column, broken && row == 2 ? "5000" : std::to_string(100 + row));
    }
    return book.Save(target).Passed();
}

}  // namespace

// The window is the QObject parent, so the director lives exactly as long as the window.
ScreenshotDirector::ScreenshotDirector(CApplicationDlg& main_window, CSqlManagement& results_store,
                                       QString target)
    : QObject(&main_window), window(main_window), store(results_store), folder(std::move(target)) {
    // The target folder is created before any picture is saved into it.
    QDir().mkpath(folder);
    // Connected before the scan starts so that ScanFinished cannot be missed; AfterScan runs a
    // settle time after it.
    connect(window.AdapterScreen(), &CSelectAdapterDlg::ScanFinished, this,
            [this] { QTimer::singleShot(kSettleMs, this, &ScreenshotDirector::AfterScan); });
    // The first picture waits for the window to be mapped, then the scan begins.
    QTimer::singleShot(kSettleMs, this, [this] {
        Save(QStringLiteral("adapter-screen.png"));
        StartScan();
    });
}

// Returns nullptr and changes nothing when the variable is unset or empty; otherwise the window
// takes ownership of the new director.
ScreenshotDirector* ScreenshotDirector::FromEnvironment(CApplicationDlg& window, CSqlManagement& store) {
    if (!Requested())
        return nullptr;
    return new ScreenshotDirector(window, store, qEnvironmentVariable("PROVIX_SCREENSHOTS"));
}

// Only a non-empty PROVIX_SCREENSHOTS counts as a request.
bool ScreenshotDirector::Requested() {
    return !qEnvironmentVariableIsEmpty("PROVIX_SCREENSHOTS");
}

// The window and, when given, a dialog over it, composed as they stand on the screen.
void ScreenshotDirector::Save(const QString& name, QWidget* over) {
    // The dialog's grab is drawn at its offset from the window; a dialog at global (500, 300) over
    // a window at (400, 200) lands at (100, 100).
    QPixmap picture = window.grab();
    if (over != nullptr) {
        QPainter painter(&picture);
        painter.drawPixmap(over->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), over->grab());
    }
    // Success and failure are both reported on stderr; a failed save does not stop the run.
    const QString path = QDir(folder).filePath(name);
    if (!picture.save(path))
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    else
        std::fprintf(stderr, "screenshots: %s\n", qPrintable(path));
}

// The adapter text must start with kLabAdapter, trailing space included, or the window is rejected
// and no scan runs.
void ScreenshotDirector::StartScan() {
    // Pictures are taken in the lab only: a scan here must never put frames on a real network.
    if (window.AdapterScreen()->AdapterText().rfind(kLabAdapter, 0) != 0) {
        std::fprintf(stderr, "screenshots: the adapter is not the lab's %s; no scan\n", kLabAdapter);
        window.reject();
        return;
    }
    window.AdapterScreen()->OnScanDevices();
    // Still being ready after OnScanDevices means no scan began, and ScanFinished would never
    // come.
    if (window.AdapterScreen()->ScanReady()) {
        std::fprintf(stderr, "screenshots: the scan did not start\n");
        window.reject();
        return;
    }
    QTimer::singleShot(kSettleMs, this, [this] { Save(QStringLiteral("scanning.png")); });
}

// Reached only through the ScanFinished connection made in the constructor.
void ScreenshotDirector::AfterScan() {
    Save(QStringLiteral("devices-screen.png"));
    TickRows();
}

CDevicesControlDlg* ScreenshotDirector::DevicesScreen() const {
    return qobject_cast<CDevicesControlDlg*>(window.Screen(CApplicationDlg::kDevicesScreen));
}

// All three rows are checked against the row count before any is clicked, so a short list ticks
// nothing.
void ScreenshotDirector::TickRows() {
    CDevicesControlDlg* devices = DevicesScreen();
    for (int row : kTickedRows) {
        if (devices == nullptr || row > devices->Grid().RowCount()) {
            std::fprintf(stderr, "screenshots: too few devices to tick; no operation pictures\n");
            AskToExit();
            return;
        }
    }
    // A batch-sized grid gets one click on row 0's tick cell instead of clicks on the three rows.
    if (devices->Grid().RowCount() >= kWholeBatchFrom) {
        devices->Grid().OnGridClick(0, kTickColumn);
    } else {
        for (int row : kTickedRows)
            devices->Grid().OnGridClick(row, kTickColumn);
    }
    QTimer::singleShot(kSettleMs, this, [this] {
        Save(QStringLiteral("devices-ticked.png"));
        FillAntiTheft();
    });
}

CAntiTheftProtectionDlg* ScreenshotDirector::AntiTheftScreen() const {
    return qobject_cast<CAntiTheftProtectionDlg*>(window.Screen(CApplicationDlg::kAntiTheftScreen));
}

// The timer is set before open(), because open() may run the dialog's own event loop and return
// only once it closes. The timer fires inside that loop and hands act whatever modal widget is
// active then, possibly nullptr.
void ScreenshotDirector::WithNextModal(const std::function<void()>& open,
                                       const std::function<void(QWidget*)>& act) {
    QTimer::singleShot(kSettleMs, this, [act] { act(QApplication::activeModalWidget()); });
    open();
}

namespace {

// Focus is moved first so the box is drawn as the one being edited.
void TypeInto(CAntiTheftProtectionDlg* form, AntiTheftField field, const char* text) {
    form->Box(field)->setFocus();
    form->Box(field)->setText(QString::fromUtf8(text));
}

// Widgets that are not QAbstractButton are ignored without a message.
void Press(QWidget* button) {
    if (auto* clickable = qobject_cast<QAbstractButton*>(button))
        clickable->click();
}

}  // namespace

// The devices screen is not checked for nullptr here; TickRows already found it.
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
    // Focus returns to the lock code so that the picture shows that box active.
    form->Box(AntiTheftField::LockCode)->setFocus();
    // The switch is turned off for one picture and back on before the check, so the form is
    // applied with protection on.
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
    // An octet of 256 makes the apply's check refuse the form and show its note.
    TypeInto(form, AntiTheftField::SecondaryDns, "8.8.4.256");
    WithNextModal([form] { form->OnApply(); },
                  [this, form](QWidget* note) {
                      Save(QStringLiteral("antitheft-check-note.png"), note);
                      if (auto* dialog = qobject_cast<QDialog*>(note))
                          dialog->reject();
                      TypeInto(form, AntiTheftField::SecondaryDns, "8.8.4.4");
                      // Queued rather than called, so the template steps start only after this
                      // callback and the apply have returned.
                      QTimer::singleShot(0, this, &ScreenshotDirector::SaveAndLoadTemplate);
                  });
}

// The steps below run in order because each open() returns only after its dialog is closed by act.
void ScreenshotDirector::SaveAndLoadTemplate() {
    CAntiTheftProtectionDlg* form = AntiTheftScreen();
    // A name left by an earlier run would be refused as a duplicate.
    DeleteTemplate(form->TemplatePath(), kLabTemplate);
    WithNextModal([form] { form->OnSaveTemplate(); },
                  [this](QWidget* dialog) {
                      auto* save = qobject_cast<CSaveTemplateDlg*>(dialog);
                      if (save == nullptr)
                          return;
                      save->NameBox()->setText(QString::fromUtf8(kLabTemplate));
                      Save(QStringLiteral("template-save.png"), save);
                      save->OnSave();
                  });
    WithNextModal([form] { form->OnLoadTemplate(); },
                  [this](QWidget* dialog) {
                      auto* load = qobject_cast<CLoadTemplateDlg*>(dialog);
                      if (load == nullptr)
                          return;
                      CCustomComboBox* list = load->TemplateList();
                      // Every matching item is selected in turn, so the last entry named
                      // kLabTemplate ends up current.
                      for (int i = 0; i < list->Items().Count(); ++i) {
                          if (list->GetItemText(i) == QString::fromUtf8(kLabTemplate))
                              list->SetCurrentIndex(i);
                      }
                      // The picture waits two periods of the load dialog's delete-button timing
                      // before it is taken and the template loaded.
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

// The confirmation question is accepted, then the devices screen is polled until monitoring ends.
void ScreenshotDirector::ApplyAntiTheft() {
    CAntiTheftProtectionDlg* form = AntiTheftScreen();
    WithNextModal([form] { form->OnApply(); },
                  [](QWidget* question) {
                      if (auto* dialog = qobject_cast<QDialog*>(question))
                          dialog->accept();
                  });
    WaitThenSave([this] { return DevicesScreen()->Monitor().IsMonitoring(); }, kVerdictChecks,
                 QStringLiteral("devices-results.png"), [this] { OpenCustomization(); });
}

// Polls busy every 250 ms through chained timers, with no loop blocking the GUI. With checks_left
// 120 there are up to 121 polls. If it is still busy after the last one, the run logs that and
// takes the picture anyway, so next always runs.
void ScreenshotDirector::WaitThenSave(const std::function<bool()>& busy, int checks_left, const QString& name,
                                      const std::function<void()>& next) {
    QTimer::singleShot(kBusyCheckMs, this, [this, busy, checks_left, name, next] {
        if (busy()) {
            if (checks_left > 0) {
                WaitThenSave(busy, checks_left - 1, name, next);
                return;
            }
            std::fprintf(stderr, "screenshots: the devices screen is still busy for %s\n", qPrintable(name));
        }
        QTimer::singleShot(kSettleMs, this, [this, name, next] {
            Save(name);
            next();
        });
    });
}

CDeviceCustomizationDlg* ScreenshotDirector::CustomizationScreen() const {
    return qobject_cast<CDeviceCustomizationDlg*>(window.Screen(CApplicationDlg::kCustomizationScreen));
}

// Prepares the files the customization screen will pick, then opens that screen with the lab's
// rows ticked.
void ScreenshotDirector::OpenCustomization() {
    CDeviceCustomizationDlg* screen = CustomizationScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screenshots: no customization screen\n");
        AskToExit();
        return;
    }
    lab_files = QDir(folder).filePath(QStringLiteral("lab-files"));
    QDir().mkpath(lab_files);
    const QString logo = lab_files + QStringLiteral("/brand-logo.png");
    const QString config = lab_files + QStringLiteral("/lab-config.xml");
    // A script that copies the prepared edit.xlsx over the sheet path it gets as its first
    // argument.
    const QString editor = lab_files + QStringLiteral("/sheet-editor.sh");
    // The sheet program of the pictures puts the prepared edit in place, as an operator saving it.
    const bool ready =
        LabLogo().save(logo) && WriteFileBytes(config, kLabConfig) &&
        WriteFileBytes(editor, ("#!/bin/sh\ncp '" + lab_files + "/edit.xlsx' \"$1\"\n").toUtf8()) &&
        QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
        WriteFileBytes(lab_files + QStringLiteral("/Setting.ini"),
                       ("[Program]\nSheetEditor=\"" + editor + "\" %f\n").toUtf8());
    // The && chain stops at the first failed write, so one failure skips the remaining files.
    if (!ready) {
        std::fprintf(stderr, "screenshots: cannot write the lab's files in %s\n", qPrintable(lab_files));
        AskToExit();
        return;
    }
    // The trailing slash is part of the folder string the screen expects, where the Setting.ini
    // above is read.
    screen->SetSettingsFolder(lab_files.toStdString() + "/");
    // Replaces the file dialog: the configuration filter gets the lab XML, every other filter gets
    // the logo.
    screen->SetFileChooser([logo, config](QWidget*, const QString& filter) {
        return filter == CDeviceCustomizationDlg::kConfigFilter ? config : logo;
    });

    CDevicesControlDlg* devices = DevicesScreen();
    for (int row : kTickedRows)
        devices->Grid().OnGridClick(row, kTickColumn);
    Press(devices->CustomizationButton());
    QTimer::singleShot(kSettleMs, this, [this] {
        Save(QStringLiteral("customization-empty.png"));
        ChooseLabLogo();
    });
}

// The crop dialog is captured twice, as it opens and after FitFrame, before the crop is applied.
void ScreenshotDirector::ChooseLabLogo() {
    CDeviceCustomizationDlg* screen = CustomizationScreen();
    WithNextModal([screen] { screen->OnChooseLogo(); },
                  [this](QWidget* dialog) {
                      Save(QStringLiteral("crop-large.png"), dialog);
                      if (auto* crop = qobject_cast<CAvatarCropDlg*>(dialog)) {
                          // The wide logo fitted whole rather than cut.
                          crop->Canvas()->FitFrame();
                          Save(QStringLiteral("crop-fitted.png"), dialog);
                          crop->OnApply();
                      }
                  });
    // Queued with 0 ms so the configuration step starts once the logo dialog's open() has
    // returned.
    QTimer::singleShot(0, this, &ScreenshotDirector::ChooseLabConfiguration);
}

void ScreenshotDirector::ChooseLabConfiguration() {
    CDeviceCustomizationDlg* screen = CustomizationScreen();
    // The file chooser answers at once, so no modal dialog is involved here.
    screen->OnChooseConfig();
    // Before the sheet is opened: the line saying how to give each device its own values shows.
    Save(QStringLiteral("customization-both.png"));
    // The broken edit is written before the sheet is opened; the editor script then copies it into
    // place, putting VLAN 5000 on row 2.
    if (!WriteLabSheetEdit(store, screen->SourceConfigPath(), screen->Devices(),
                           lab_files.toStdString() + "/edit.xlsx", true))
        std::fprintf(stderr, "screenshots: cannot prepare the lab's sheet\n");
    WithNextModal([screen] { screen->OnModifyConfig(); },
                  [](QWidget* question) {
                      if (auto* dialog = qobject_cast<QDialog*>(question))
                          dialog->accept();
                  });
    // The small crop follows after the sheet program has run and its question has been accepted.
    QTimer::singleShot(kSettleMs, this, &ScreenshotDirector::ShowSmallCrop);
}

// The logo is already cropped to fit by now, so this dialog opens with the small version.
void ScreenshotDirector::ShowSmallCrop() {
    CDeviceCustomizationDlg* screen = CustomizationScreen();
    // The cropped logo fits the logo area: the dialog shows it as it will be sent.
    WithNextModal([screen] { screen->OnEditLogo(); },
                  [this](QWidget* dialog) {
                      Save(QStringLiteral("crop-small.png"), dialog);
                      if (auto* crop = qobject_cast<CAvatarCropDlg*>(dialog))
                          crop->OnApply();
                  });
    QTimer::singleShot(0, this, &ScreenshotDirector::ShowSheetCheck);
}

// Inside act, a timer is set before the question is accepted; that timer fires while the check's
// message is modal.
void ScreenshotDirector::ShowSheetCheck() {
    CDeviceCustomizationDlg* screen = CustomizationScreen();
    WithNextModal([screen] { screen->OnApply(); },
                  [this, screen](QWidget* question) {
                      // After the question comes the check's message about the sheet's second row.
                      QTimer::singleShot(kSettleMs, this, [this, screen] {
                          // The check's message is captured, the sheet is rewritten without the
                          // bad VLAN, and the message is dismissed.
                          QWidget* note = QApplication::activeModalWidget();
                          Save(QStringLiteral("customization-sheet-check.png"), note);
                          // The operator corrects the sheet in the program it reopens.
                          WriteLabSheetEdit(store, screen->SourceConfigPath(), screen->Devices(),
                                            lab_files.toStdString() + "/edit.xlsx", false);
                          if (auto* dialog = qobject_cast<QDialog*>(note))
                              dialog->reject();
                      });
                      if (auto* dialog = qobject_cast<QDialog*>(question))
                          dialog->accept();
                  });
    // By then the corrected sheet is in place, so this second apply passes the check.
    QTimer::singleShot(kSettleMs, this, &ScreenshotDirector::ApplyCustomization);
}

// Two waits in a row: first until monitoring stops, then until the verification that follows it is
// done.
void ScreenshotDirector::ApplyCustomization() {
    CDeviceCustomizationDlg* screen = CustomizationScreen();
    WithNextModal([screen] { screen->OnApply(); },
                  [](QWidget* question) {
                      if (auto* dialog = qobject_cast<QDialog*>(question))
                          dialog->accept();
                  });
    // The verification starts as the monitoring ends: the results show it under way, then its marks.
    WaitThenSave([this] { return DevicesScreen()->Monitor().IsMonitoring(); }, kVerdictChecks,
                 QStringLiteral("customization-results.png"),
                 [this] {
                     WaitThenSave([this] { return DevicesScreen()->IsVerifying(); }, kVerificationChecks,
                                  QStringLiteral("customization-verified.png"), [this] { AskToExit(); });
                 });
}

// The timer is set before OnClose, so a note that OnClose shows modally can still be captured and
// dismissed.
void ScreenshotDirector::AskToExit() {
    QTimer::singleShot(kSettleMs, this, [this] {
        QWidget* note = QApplication::activeModalWidget();
        // The window itself is not drawn over itself; Save then captures the window alone.
        if (note == &window)
            note = nullptr;
        Save(QStringLiteral("note-dialog.png"), note);
        if (auto* dialog = qobject_cast<QDialog*>(note))
            dialog->reject();
        // Queued so the window is rejected only after the note's reject has taken effect.
        QTimer::singleShot(0, &window, &QDialog::reject);
    });
    window.OnClose();
}

}  // namespace provix
