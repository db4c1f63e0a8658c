/*
 * Runs the adapter screen. The constructor lays out the controls, prepares the one-second scan
 * timer and the default list-error box, then RefreshAdapters fills the list and hands the chosen
 * adapter to the engine. A scan press checks the selection, takes the adapter lock, and starts the
 * engine's scan on a worker thread while a local event loop keeps the window painting. A capture
 * error restores the idle state at once; otherwise the timer ticks the ScanLoop until it stops,
 * and EndScan releases the lock, restores the button and emits ScanFinished.
 */
#include "gui/app/CSelectAdapterDlg.h"

#include "core/language/Translation.h"
#include "core/protocol/AdapterList.h"
#include "core/settings/AppSettings.h"
#include "core/util/Problem.h"
#include "gui/app/ScanEngine.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinResources.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

namespace provix {

namespace {

const QString kFace = QStringLiteral("Microsoft YaHei");

// All four states get one colour, so the label looks the same whatever its state.
void SetLabelColour(CTStaticGdiplus* label, const QColor& colour) {
    label->text_color_normal = label->text_color_hover = colour;
    label->text_color_pressed = label->text_color_disabled = colour;
}

}  // namespace

CSelectAdapterDlg::CSelectAdapterDlg(ScanEngine& scan_engine, QWidget* parent)
    : CTDialog(parent),
      engine(scan_engine),
      scan([this] { return engine.DeviceCount(); }, [this] { return engine.SendDiscover(); }) {
    // A dialog given a parent becomes a window of its own; this screen lives inside the main window.
    setWindowFlags(Qt::Widget);
    logo = new CTPicture(this);
    title_label = new CTStaticGdiplus(this);
    adapter_list = new CCustomComboBox(this);
    scan_button = new CTButtonPicture(this);
    wait_picture = new CTPicture(this);
    footer_label = new CTStaticGdiplus(this);
    title_label->SetText(QStringLiteral("Select Network Adapter"));
    scan_button->setText(QStringLiteral("Scan Devices"));

    TranslateWindow(this);

    setFixedSize(324, 288);
    fill_background = true;
    background_color = ToQColor(AppSettings().ChildBkColor);

    const SkinImagePaths& skin = SkinImages();
    logo->background_color = background_color;
    logo->Load(Path(skin.olvar_logo));
    logo->setGeometry(53, 16, 220, 48);
    // The logo's background matches the screen's so its edges blend in.
    logo->Draw();

    // Across the whole screen rather than 178 pixels: the fonts found on Linux run wider than the
    // face the layout was made for, and the title would wrap.
    title_label->setGeometry(8, 64, 308, 32);
    title_label->SetTextFont(kFace, 20, 500);
    SetLabelColour(title_label, QColor(128, 128, 128));
    title_label->align_code = 4;

    adapter_list->setGeometry(53, 120, 218, 24);
    // Its own font, heights and white background; the highlight and the borders stay the list's own
    // (blue and orange), not the template list's red.
    adapter_list->field_height = 24;
    adapter_list->item_height = 20;
    adapter_list->item_font = SkinFont(kFace, 16, 400);
    adapter_list->list_background = Qt::white;
    adapter_list->field_background = Qt::white;
    adapter_list->SetArrowImages(Path(skin.combox_down), Path(skin.combox_down), Path(skin.combox_down),
                                 Path(skin.combox_down));

    scan_button->setGeometry(53, 182, 218, 24);
    scan_button->SetImages(Path(skin.scan_btn_normal), Path(skin.scan_btn_over), Path(skin.scan_btn_down),
                           Path(skin.scan_btn_disable));
    scan_button->font_face = kFace;
    scan_button->font_height = 17;
    scan_button->font_weight = 400;
    connect(scan_button, &QAbstractButton::clicked, this, &CSelectAdapterDlg::OnScanDevices);

    // The spinner sits centred under the button, where the operator's eyes are after pressing it.
    wait_picture->background_color = background_color;
    wait_picture->Load(Path(skin.wait_search));
    const QSize spinner = wait_picture->size();
    // For a 32-pixel-wide spinner: 53 + (218 - 32) / 2 = 146.
    wait_picture->move(53 + (218 - spinner.width()) / 2, 214);
    wait_picture->hide();

    footer_label->setGeometry(8, 254, 309, 18);
    footer_label->SetTextFont(kFace, 15, 400);
    SetLabelColour(footer_label, QColor(180, 180, 180));
    footer_label->align_code = 4;
    footer_label->SetText(QStringLiteral("Provix %1").arg(QStringLiteral(PROVIX_VERSION)));

    // Configured but not started; it runs only after a scan has begun.
    scan_timer.setInterval(kScanPeriodMs);
    connect(&scan_timer, &QTimer::timeout, this, &CSelectAdapterDlg::OnScanTick);

    show_list_error = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);  // names an adapter
        box.exec();
    };

    RefreshAdapters();
}

void CSelectAdapterDlg::RefreshAdapters() {
    // The list and adapter_names are rebuilt together in one order, so a list index also indexes
    // adapter_names.
    const std::vector<local_adapter_stu> adapters = engine.Adapters();
    adapter_list->ResetItems();
    adapter_names.clear();
    for (const local_adapter_stu& adapter : adapters) {
        adapter_list->AddItem(QString::fromStdString(AdapterDisplayText(adapter)));
        adapter_names.push_back(adapter.name);
    }
    // With no adapters nothing is chosen and the engine is told of none.
    if (adapters.empty())
        return;

    int selected = -1;
    // Matches on display text; with duplicates the first match wins.
    if (!adapter_text.empty()) {
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            if (AdapterDisplayText(adapters[i]) == adapter_text) {
                selected = static_cast<int>(i);
                break;
            }
        }
    }
    // No remembered adapter, or it has gone: the first one is chosen and its text remembered.
    if (selected < 0) {
        selected = 0;
        adapter_text = AdapterDisplayText(adapters.front());
    }
    adapter_list->SetCurrentIndex(selected);

    std::string list_error;
    engine.ChooseAdapter(adapters[static_cast<std::size_t>(selected)], list_error);
    ReportListError(list_error);
}

void CSelectAdapterDlg::OnScanDevices() {
    // A press while a scan runs is ignored.
    if (scan.Scanning())
        return;
    // No selection: after the note, the list is reread in case an adapter has appeared since.
    if (adapter_list->CurrentIndex() < 0) {
        CNoteDlg note(Tr("Note"), Tr("Ensure the computer's NIC is enabled!"), false, window());
        note.exec();
        RefreshAdapters();
        return;
    }
    // A false result has already shown its note.
    if (!TakeAdapter())
        return;

    scan_timer.stop();
    wait_picture->show();
    wait_picture->Draw();
    // Started before the worker, so Scanning is already true and any press during the nested loop
    // is ignored.
    scan.Start();
    scan_button->setEnabled(false);
    scan_button->setText(QStringLiteral("Scanning for devices"));

    emit ScanStarting();
    // The nested event loop in BeginScanAside can let this screen be deleted or the application
    // begin closing; then nothing of this object is touched.
    const QPointer<CSelectAdapterDlg> alive(this);
    const ScanStart start = BeginScanAside(adapter_list->CurrentIndex());
    if (!alive || QCoreApplication::closingDown())
        return;
    // The remembered text changes only when the engine reports it used an adapter.
    if (start.adapter_used)
        adapter_text = start.adapter_text;
    ReportListError(start.list_error);
    if (!start.capture_error.message.empty()) {
        // Nothing was sent and nothing can arrive: waiting out the count rule would only end in an
        // empty list that hides the real problem.
        scan_timer.stop();
        wait_picture->Stop();
        wait_picture->hide();
        // Undoes Start without ending the scan, so ScanFinished is not emitted.
        scan.Cancel();
        scan_lock.Release();
        scan_button->setEnabled(true);
        scan_button->setText(QStringLiteral("Scan Devices"));
        ReportCaptureError(start.capture_error);
        return;
    }
    // The first tick comes one scan period later.
    scan_timer.start();
}

ScanStart CSelectAdapterDlg::BeginScanAside(int selected) {
    ScanStart start;
    QEventLoop waiting;
    // start and waiting are locals of this frame; the join before returning keeps the thread from
    // outliving them.
    beginning = std::jthread([this, selected, &start, &waiting] {
        start = engine.BeginScan(selected);
        // Queued, so quit runs on the window's thread; if it is posted before exec begins, it
        // waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input is held back meanwhile: the screen is in its scanning state, and nothing else may start.
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // Joining ensures the worker has finished writing start before it is read.
    beginning.join();
    return start;
}

void CSelectAdapterDlg::OnScanTick() {
    if (!scan.Scanning())
        return;
    // Any step other than Continue ends the scan.
    if (scan.Tick() != ScanLoop::Step::Continue)
        EndScan();
}

bool CSelectAdapterDlg::TakeAdapter() {
    const auto selected = static_cast<std::size_t>(adapter_list->CurrentIndex());
    // The caller has already rejected a negative index; an index past adapter_names lets the scan
    // go on without a lock.
    if (selected >= adapter_names.size())
        return true;
    Result<AdapterLock> lock = AdapterLock::Take(adapter_names[selected]);
    if (!lock.Passed()) {
        CNoteDlg note(Tr("Note"), QString::fromStdString(lock.problem.message), false, window());
        note.exec();
        return false;
    }
    // Held until EndScan, or the capture-error path in OnScanDevices, releases it.
    scan_lock = std::move(lock.value);
    return true;
}

void CSelectAdapterDlg::EndScan() {
    // Released first, so the adapter is free before the screen reports the scan done.
    scan_lock.Release();
    scan_timer.stop();
    wait_picture->Stop();
    wait_picture->hide();
    scan_button->setEnabled(true);
    scan_button->setText(QStringLiteral("Scan Devices"));
    // Emitted last, once the screen is idle again, since the main window switches screens on it.
    emit ScanFinished();
}

void CSelectAdapterDlg::ReportListError(const std::string& list_error) {
    // An empty show_list_error makes this do nothing.
    if (!list_error.empty() && show_list_error)
        show_list_error(QString::fromStdString(list_error));
}

void CSelectAdapterDlg::ReportCaptureError(const Problem& error) {
    // A Rights cause picks the permission wording; any other cause gets the cannot-be-opened
    // wording, followed by the problem's message.
    QString text = (error.cause == ProblemCause::Rights ? Tr("No permission to capture here:")
                                                        : Tr("The adapter cannot be opened:")) +
                   QStringLiteral(" ") + QString::fromStdString(error.message);
    // The fix part is added only when the problem carries one, on lines of its own.
    if (!error.fix.empty())
        text += QStringLiteral("\n") + Tr("To fix it:") + QStringLiteral("\n") +
                QString::fromStdString(error.fix);
    CNoteDlg note(Tr("Note"), text, false, window());
    note.exec();
}

}  // namespace provix
