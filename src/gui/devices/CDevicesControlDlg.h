#pragma once

#include "core/devices/DeviceGridModel.h"
#include "core/devices/OperationMonitor.h"
#include "core/verify/VerificationRound.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace provix {

class CSheetEditorProcess;
class CSqlManagement;
class CTButtonPicture;
class OperationReportBook;
class CTStaticGdiplus;
class DeviceGridTableModel;
class DeviceGridView;
class DeviceSelectionReceiver;
class MonitorTimers;
class QtMonitorTimers;

// The devices screen: the grid of scanned devices with their ticks and status icons, the success
// and failure counters, the adapter label, and the two operation buttons. While an operation
// runs it disables itself and follows the devices' results in the store on three timers.
class CDevicesControlDlg : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScreenId = 161;
    static constexpr int kCustomizationScreenId = 162;
    static constexpr int kAntiTheftScreenId = 163;
    static constexpr int kAdapterLabelChars = 70;

    // On the given store (not owned) and, when timers is not null, on those timers instead of the
    // event loop's.
    CDevicesControlDlg(CSqlManagement* store, MonitorTimers* timers, QWidget* parent = nullptr);
    ~CDevicesControlDlg() override;

    // The operation screens that receive a copy of the ticked devices; either may be null.
    void SetOperationScreens(DeviceSelectionReceiver* customization, DeviceSelectionReceiver* antitheft);

    // The display text of the adapter the last scan ran on; the label shows it from now on.
    void SetAdapterText(const std::string& text);
    // "NIC:" and the start of the adapter's text; the whole text as the tooltip.
    void RefreshAdapterLabel();
    void RefreshList(bool rebuild, bool ascending, int column);
    // Turns the buttons and the grid on or off.
    void EnableControls(bool enable);

    // Where the reports go (Reports/ below work, "" for the working directory) and the folder whose
    // Setting.ini may ask for secrets; the program's folders unless set.
    void SetReportFolders(std::string work, std::string settings);
    // The last report written; empty before the first.
    const std::string& LastReport() const { return last_report; }

    // The engine a customization's verification asks; without one no verification runs. `wait` is how
    // long devices may take to come back with their new values.
    void SetVerifyEngine(VerifyEngine engine, std::chrono::milliseconds wait = kDefaultVerifyWait);
    // Ends a running verification where it stands (a new scan or operation begins); the marks go.
    void StopVerification();
    bool IsVerifying() const { return verification != nullptr; }

    DeviceGridModel& Grid();
    DeviceGridView* View() const { return grid_view; }
    OperationMonitor& Monitor() { return *monitor; }
    CTButtonPicture* CustomizationButton() const { return customization_button; }
    CTButtonPicture* AntiTheftButton() const { return antitheft_button; }
    CTButtonPicture* ChangeButton() const { return change_button; }
    CTButtonPicture* OpenReportButton() const { return open_report_button; }
    CTStaticGdiplus* AdapterLabel() const { return adapter_label; }
    CTStaticGdiplus* SuccessCountLabel() const { return success_count_label; }
    CTStaticGdiplus* FailCountLabel() const { return fail_count_label; }
    CTStaticGdiplus* TickedCountLabel() const { return ticked_count_label; }
    CTStaticGdiplus* VerifiedCountLabel() const { return verified_count_label; }

public slots:
    // After a scan: the adapter label, then the grid rebuilt from the store sorted by MAC.
    void RebuildFromStore();

signals:
    // The operator wants another adapter: the main window refreshes the adapter list and shows it.
    void ChangeAdapterRequested();
    // Switch the main window to screen id (162 customization, 163 anti-theft).
    void ShowScreenRequested(int id);

protected:
    bool event(QEvent* event) override;

private:
    void BuildControls();
    void OnGridClick(int row, int column);
    void OnOperationButton(int screen_id, DeviceSelectionReceiver* receiver);
    void OnChange();
    void ShowCounters();
    void LayoutCounters();
    // The operation's report, once its monitoring has ended; a failure is a note, never more.
    void WriteReport();
    void OnOpenReport();
    // Once a customization that set Wi-Fi values has been monitored to its end: each device that applied
    // it is asked again until it carries them, the grid marking it as it goes.
    void StartVerification();
    void OnVerifyTick();
    void SaveReport(const OperationReportBook& book);
    std::vector<ap_info_stu> StoredDevices();

    CSqlManagement* store;
    std::string adapter_text;
    std::unique_ptr<QtMonitorTimers> own_timers;
    MonitorTimers* timers;
    DeviceGridTableModel* grid_model = nullptr;
    std::unique_ptr<OperationMonitor> monitor;
    DeviceSelectionReceiver* customization_screen = nullptr;
    DeviceSelectionReceiver* antitheft_screen = nullptr;

    CTButtonPicture* customization_button = nullptr;
    CTButtonPicture* antitheft_button = nullptr;
    CTStaticGdiplus* adapter_label = nullptr;
    CTButtonPicture* change_button = nullptr;
    CTButtonPicture* open_report_button = nullptr;
    CTStaticGdiplus* success_text_label = nullptr;
    CTStaticGdiplus* success_count_label = nullptr;
    CTStaticGdiplus* fail_text_label = nullptr;
    CTStaticGdiplus* fail_count_label = nullptr;
    CTStaticGdiplus* devices_text_label = nullptr;
    CTStaticGdiplus* online_text_label = nullptr;
    CTStaticGdiplus* ticked_count_label = nullptr;
    CTStaticGdiplus* verified_text_label = nullptr;
    CTStaticGdiplus* verified_count_label = nullptr;
    DeviceGridView* grid_view = nullptr;

    // The operation being monitored: what it sent and to whom.
    std::shared_ptr<OperationReportBook> report_book;
    std::vector<std::string> operated;
    std::string report_work_folder;
    std::string report_settings_folder;
    std::string last_report;
    // The verification of the last operation; its book is kept to write the report again with it.
    std::optional<VerifyEngine> verify_engine;
    std::chrono::milliseconds verify_wait = kDefaultVerifyWait;
    std::unique_ptr<VerificationRound> verification;
    std::shared_ptr<OperationReportBook> verified_book;
    std::string verified_report;
    QTimer verify_timer;
    std::size_t shown_verified = 0;
    // Programs showing a report; each is collected once it has ended.
    std::vector<std::unique_ptr<CSheetEditorProcess>> report_viewers;
};

}  // namespace provix
