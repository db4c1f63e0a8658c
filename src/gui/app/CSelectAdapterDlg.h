#pragma once

#include "core/protocol/AdapterLock.h"
#include "core/protocol/DeviceScan.h"
#include "core/protocol/ScanLoop.h"
#include "gui/ui/CTDialog.h"

#include <QTimer>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace provix {

class CCustomComboBox;
class CTButtonPicture;
class CTPicture;
class CTStaticGdiplus;
class ScanEngine;
struct Problem;

// The first screen: the computer's adapters, the one chosen, and the scan that fills the results
// store. The scan runs on a one-second timer that ticks a ScanLoop; then ScanFinished is emitted.
class CSelectAdapterDlg : public CTDialog {
    Q_OBJECT

public:
    static constexpr int kScanPeriodMs = 1000;

    CSelectAdapterDlg(ScanEngine& engine, QWidget* parent);

    // Refills the list and chooses the adapter used last, or the first one.
    void RefreshAdapters();

    bool ScanReady() const { return !scan.Scanning(); }
    int ScanTicks() const { return scan.Ticks(); }
    const std::string& AdapterText() const { return adapter_text; }
    const QTimer& ScanTimer() const { return scan_timer; }

    CCustomComboBox* AdapterList() const { return adapter_list; }
    CTButtonPicture* ScanButton() const { return scan_button; }
    CTPicture* WaitPicture() const { return wait_picture; }

    // Shows the system message box for a capture library that cannot list its devices; tests
    // replace it to see the text.
    std::function<void(const QString&)> show_list_error;

signals:
    // Just before the scan's request goes out: whatever has the engine's answers gives them back.
    void ScanStarting();
    void ScanFinished();

public slots:
    void OnScanDevices();
    // One tick of the scan timer.
    void OnScanTick();

private:
    void EndScan();
    // Takes the chosen adapter for the scan; false, after a note naming the program that holds it,
    // when another one does.
    bool TakeAdapter();
    void ReportListError(const std::string& list_error);
    void ReportCaptureError(const Problem& error);
    // Starts the scan on a thread of its own and keeps the window's events going until it has: the
    // first capture of an adapter starts the capture helper, which may take up to its deadline.
    ScanStart BeginScanAside(int selected);

    ScanEngine& engine;
    std::string adapter_text;
    // The system names of the listed adapters, in the list's order.
    std::vector<std::string> adapter_names;
    ScanLoop scan;
    QTimer scan_timer;
    // Held while the scan runs: another program's scan or operation on the adapter would take its
    // answers, and ours would fail its transfers.
    AdapterLock scan_lock;

    CTPicture* logo;
    CTStaticGdiplus* title_label;
    CCustomComboBox* adapter_list;
    CTButtonPicture* scan_button;
    CTPicture* wait_picture;
    CTStaticGdiplus* footer_label;
    // The thread that starts a scan; joined before the screen goes, so it never outlives the engine.
    std::jthread beginning;
};

}  // namespace provix
