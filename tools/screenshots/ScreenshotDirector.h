#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace provix {

class CAntiTheftProtectionDlg;
class CApplicationDlg;
class CDeviceCustomizationDlg;
class CDevicesControlDlg;
class CSqlManagement;

// Walks the real window through its screens and saves a picture of each, for the README's
// screenshots: the adapter screen, a running scan, the devices screen after the scan, with ticked
// rows, the anti-theft form (switch on and off, a failed check, saving and loading a template), the
// results of applying it to those rows, the customization screen (empty, with a logo and a
// configuration), the crop dialog on a large and a small logo, a sheet check, the results of the
// customization while its Wi-Fi values are verified and once the verification has ended, and the
// exit question. Switched on by
// PROVIX_SCREENSHOTS=<folder> in provix-screenshots (never in the shipped program); the program ends
// after the last picture.
class ScreenshotDirector : public QObject {
    Q_OBJECT

public:
    // A child of the window, so that it goes with it; `store` is the one the window's screens use.
    ScreenshotDirector(CApplicationDlg& window, CSqlManagement& store, QString folder);

    // Null unless PROVIX_SCREENSHOTS names a folder; else owned by the window.
    static ScreenshotDirector* FromEnvironment(CApplicationDlg& window, CSqlManagement& store);
    // Whether PROVIX_SCREENSHOTS names a folder.
    static bool Requested();

    // How long the verification after the customization waits for the lab's devices; a device that
    // never comes back is marked once it has passed.
    static constexpr std::chrono::seconds kVerifyWait{15};

private:
    void Save(const QString& name, QWidget* over = nullptr);
    void StartScan();
    void AfterScan();
    CDevicesControlDlg* DevicesScreen() const;
    void TickRows();
    CAntiTheftProtectionDlg* AntiTheftScreen() const;
    // Opens the anti-theft form on the ticked rows and fills it with the lab devices' lock code.
    void FillAntiTheft();
    void ShowAntiTheftCheck();
    void SaveAndLoadTemplate();
    void ApplyAntiTheft();
    // Runs `open` (which shows a modal dialog and returns when it ends); once the dialog is up,
    // `act` is given it.
    void WithNextModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act);
    // Waits while `busy` holds (the devices screen monitoring or verifying), saves `name`, then goes
    // on with `next`.
    void WaitThenSave(const std::function<bool()>& busy, int checks_left, const QString& name,
                      const std::function<void()>& next);
    CDeviceCustomizationDlg* CustomizationScreen() const;
    // Ticks the rows again and opens the customization screen on them with the lab's files at hand.
    void OpenCustomization();
    void ChooseLabLogo();
    void ChooseLabConfiguration();
    void ShowSmallCrop();
    void ShowSheetCheck();
    void ApplyCustomization();
    void AskToExit();

    CApplicationDlg& window;
    CSqlManagement& store;
    QString folder;
    // The lab's logo, configuration and sheet edits.
    QString lab_files;
};

}  // namespace provix
