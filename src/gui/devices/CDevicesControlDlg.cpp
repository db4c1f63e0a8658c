/*
 * Runs the devices page: a grid of devices with tick boxes, two buttons that pass the ticked
 * devices to the customization or anti-theft screen, result counters and a report button. When an
 * operation screen posts its start event, the page records the ticked devices, takes the report
 * book the event carries and tells the OperationMonitor. The monitor's callbacks disable the
 * controls during the operation, pass each device result to the book and call WriteReport at the
 * end. WriteReport saves a report and, if a verify engine is set, starts a VerificationRound that
 * a 250 ms timer steps; its results go to the grid and, at the end, are written into the same
 * report file. The timers come from the caller or are owned here. With a null store, no report is
 * written.
 */
#include "gui/devices/CDevicesControlDlg.h"

#include "core/customization/SheetEditor.h"
#include "core/devices/CSqlManagement.h"
#include "core/language/Translation.h"
#include "core/report/OperationReport.h"
#include "core/settings/AppSettings.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/LocalTime.h"
#include "core/util/ProgramFolders.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/DeviceGridLook.h"
#include "gui/devices/DeviceGridTableModel.h"
#include "gui/devices/DeviceGridView.h"
#include "gui/devices/DeviceSelectionReceiver.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/devices/QtMonitorTimers.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"

#include <QFontMetrics>

#include <algorithm>

namespace provix {

namespace {

const QString kFace = QStringLiteral("Microsoft YaHei");
const QColor kBlack(0, 0, 0);
const QColor kChangeTextColor(216, 34, 40);
// White, the default, vanishes on the button's pale tint; this grey reads like the other disabled texts.
const QColor kChangeDisabledTextColor(118, 118, 128);
// A verification step is short: a look at the answers, and a request when one is due.
constexpr int kVerifyStepMs = 250;
// The verified count stands apart from the verdict counts before it.
constexpr int kVerifiedGap = 16;

CTStaticGdiplus* MakeLabel(QWidget* parent, const QString& text, int weight) {
    auto* label = new CTStaticGdiplus(parent);
    label->SetTextFont(kFace, 17, weight);
    label->text_color_normal = label->text_color_hover = kBlack;
    label->text_color_pressed = label->text_color_disabled = kBlack;
    label->SetText(text);
    return label;
}

}  // namespace

CDevicesControlDlg::CDevicesControlDlg(CSqlManagement* results_store, MonitorTimers* monitor_timers,
                                       QWidget* parent)
    : QWidget(parent), store(results_store), timers(monitor_timers) {
    // Without timers from the caller, the page creates Qt ones and sends each firing to the
    // monitor; the lambda reads monitor when a timer fires, so it does not matter that the monitor
    // is made after this.
    if (timers == nullptr) {
        own_timers = std::make_unique<QtMonitorTimers>();
        own_timers->fire = [this](int id) { monitor->OnTimer(id); };
        timers = own_timers.get();
    }
    // The model is a child of this widget, and its grid is the one the monitor updates.
    grid_model = new DeviceGridTableModel(store, this);
    monitor = std::make_unique<OperationMonitor>(grid_model->Grid(), store, *timers);
    monitor->enable_controls = [this](bool enable) { EnableControls(enable); };
    monitor->result_seen = [this](const std::string& mac, DeviceResult result) {
        if (report_book)
            report_book->SeeResult(mac, result, LocalTimeNow());
    };
    monitor->finished = [this] { WriteReport(); };
    verify_timer.setInterval(kVerifyStepMs);
    connect(&verify_timer, &QTimer::timeout, this, &CDevicesControlDlg::OnVerifyTick);
    // The program's folders by default; SetReportFolders replaces them.
    report_work_folder = Folders().work;
    report_settings_folder = Folders().settings;
    BuildControls();
    ShowCounters();
}

CDevicesControlDlg::~CDevicesControlDlg() {
    // The timer and the round are stopped first, so no tick runs while the page is torn down.
    // Owned timers lose their callback and are killed, so none can fire into the monitor once it
    // is destroyed.
    verify_timer.stop();
    verification.reset();
    if (own_timers) {
        own_timers->fire = nullptr;
        for (int id :
             {OperationMonitor::kPollTimer, OperationMonitor::kCountTimer, OperationMonitor::kWatchTimer})
            own_timers->Kill(id);
    }
}

void CDevicesControlDlg::BuildControls() {
    const AppSettingsValues& settings = AppSettings();
    const SkinImagePaths& skin = SkinImages();

    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ToQColor(settings.ChildBkColor));
    setPalette(colours);
    // Every geometry below is in absolute pixels on this fixed-size page.
    resize(817, 492);

    customization_button = new CTButtonPicture(this);
    antitheft_button = new CTButtonPicture(this);
    const std::pair<CTButtonPicture*, const char*> operation_buttons[] = {
        {customization_button, "Device Customization"},
        {antitheft_button, "Anti-Theft Protection"},
    };
    // Both operation buttons share the same images and white text in every state.
    for (const auto& [button, text] : operation_buttons) {
        button->setText(TranslateControlText(QString::fromUtf8(text)));
        button->SetImages(Path(skin.protection_btn_normal), Path(skin.protection_btn_over),
                          Path(skin.protection_btn_down), Path(skin.protection_btn_disable));
        button->font_face = kFace;
        button->font_height = 17;
        button->font_weight = 400;
        button->text_color_normal = button->text_color_hover = button->text_color_disabled =
            QColor(255, 255, 255);
    }
    customization_button->setGeometry(24, 24, 140, 24);
    antitheft_button->setGeometry(190, 24, 142, 24);

    adapter_label = MakeLabel(this, QString(), 500);
    adapter_label->setGeometry(480, 30, 243, 36);

    change_button = new CTButtonPicture(this);
    change_button->setText(TranslateControlText(QStringLiteral("Change")));
    const QString change_image = Path(skin.change_btn_normal);
    // One image serves all four states, so only the text colour shows that the button is disabled.
    change_button->SetImages(change_image, change_image, change_image, change_image);
    change_button->font_face = kFace;
    change_button->font_height = 17;
    change_button->font_weight = 500;
    change_button->text_color_normal = change_button->text_color_hover = kChangeTextColor;
    change_button->text_color_disabled = kChangeDisabledTextColor;
    change_button->setGeometry(723, 30, 48, 18);

    open_report_button = new CTButtonPicture(this);
    open_report_button->setText(TranslateControlText(QStringLiteral("Open report")));
    open_report_button->SetImages(Path(skin.protection_btn_normal), Path(skin.protection_btn_over),
                                  Path(skin.protection_btn_down), Path(skin.protection_btn_disable));
    open_report_button->font_face = kFace;
    open_report_button->font_height = 17;
    open_report_button->font_weight = 400;
    open_report_button->text_color_normal = open_report_button->text_color_hover =
        open_report_button->text_color_disabled = QColor(255, 255, 255);
    open_report_button->setGeometry(358, 24, 110, 24);
    // Nothing to open before the first operation has ended.
    open_report_button->setEnabled(false);

    // These five labels form the result sentence that LayoutCounters places.
    success_text_label =
        MakeLabel(this, TranslateControlText(QStringLiteral("Configuration successful: ")), 0);
    success_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    fail_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("devices, Failed:")), 0);
    fail_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    devices_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("devices")), 0);
    // Never shown; the ticked count is kept in it.
    online_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("Online devices count:")), 0);
    ticked_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    verified_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("Verified:")), 0);
    verified_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    online_text_label->setGeometry(600, 63, 150, 18);
    ticked_count_label->setGeometry(750, 63, 30, 18);
    online_text_label->hide();
    ticked_count_label->hide();
    LayoutCounters();

    grid_view = new DeviceGridView(grid_model, DeviceGridLook::FromSettings(), this);
    // The page is 492 pixels high; the grid fills it below the counters.
    grid_view->setGeometry(22, 99, 782, 386);

    // A grid click goes straight to the grid model.
    connect(grid_view, &DeviceGridView::GridClicked, this, &CDevicesControlDlg::OnGridClick);
    // Every grid change, counts included, ends with a header refresh.
    connect(grid_model, &QAbstractItemModel::headerDataChanged, this, &CDevicesControlDlg::ShowCounters);
    connect(grid_model, &QAbstractItemModel::modelReset, this, &CDevicesControlDlg::ShowCounters);
    // The lambdas read the screen pointers when clicked, so SetOperationScreens can be called
    // after construction.
    connect(customization_button, &QAbstractButton::clicked, this,
            [this] { OnOperationButton(kCustomizationScreenId, customization_screen); });
    connect(antitheft_button, &QAbstractButton::clicked, this,
            [this] { OnOperationButton(kAntiTheftScreenId, antitheft_screen); });
    connect(change_button, &QAbstractButton::clicked, this, &CDevicesControlDlg::OnChange);
    connect(open_report_button, &QAbstractButton::clicked, this, &CDevicesControlDlg::OnOpenReport);

    RefreshAdapterLabel();
}

void CDevicesControlDlg::SetOperationScreens(DeviceSelectionReceiver* customization,
                                             DeviceSelectionReceiver* antitheft) {
    customization_screen = customization;
    antitheft_screen = antitheft;
}

DeviceGridModel& CDevicesControlDlg::Grid() {
    return grid_model->Grid();
}

void CDevicesControlDlg::SetAdapterText(const std::string& text) {
    adapter_text = text;
    RefreshAdapterLabel();
}

void CDevicesControlDlg::RefreshAdapterLabel() {
    const QString text = QString::fromStdString(adapter_text);
    // At most kAdapterLabelChars characters follow "NIC:"; the full text is in the tooltip.
    adapter_label->SetText(QStringLiteral("NIC:") + text.left(kAdapterLabelChars));
    adapter_label->setToolTip(PlainToolTip(text));
}

void CDevicesControlDlg::RefreshList(bool rebuild, bool ascending, int column) {
    Grid().RefreshList(rebuild, ascending, column);
}

void CDevicesControlDlg::RebuildFromStore() {
    // Verification results belong to the old rows, so they are dropped before the rebuild; the
    // current sort direction is kept, and the rows are sorted on the MAC column.
    StopVerification();
    RefreshAdapterLabel();
    RefreshList(true, Grid().SortAscending(), kMacColumn);
}

void CDevicesControlDlg::EnableControls(bool enable) {
    for (QWidget* control :
         {static_cast<QWidget*>(antitheft_button), static_cast<QWidget*>(customization_button),
          static_cast<QWidget*>(grid_view), static_cast<QWidget*>(change_button)})
        control->setEnabled(enable);
    // The report button follows the others, but only once a report has been written.
    open_report_button->setEnabled(enable && !last_report.empty());
}

void CDevicesControlDlg::SetReportFolders(std::string work, std::string settings) {
    report_work_folder = std::move(work);
    report_settings_folder = std::move(settings);
}

void CDevicesControlDlg::WriteReport() {
    // The book is taken out first, so a second finished call finds none and does nothing. It is
    // then kept for verification, which rewrites the file at verified_report.
    const std::shared_ptr<OperationReportBook> book = std::move(report_book);
    report_book.reset();
    if (!book || store == nullptr)
        return;
    SaveReport(*book);
    verified_book = book;
    verified_report = last_report;
    StartVerification();
}

void CDevicesControlDlg::SaveReport(const OperationReportBook& book) {
    // The report covers the devices ticked at the start and every stored device in MAC order. On
    // success its path becomes last_report for Open report; otherwise the operator is shown why.
    const HandoverReport report = book.Build(operated, StoredDevices());
    const std::string path = DefaultReportPath(report_work_folder, LocalTimeNow(), report.operation);
    const Problem problem = SaveOperationReport(report, path, ReportSecretsSetting(report_settings_folder));
    if (problem.Passed()) {
        last_report = path;
        return;
    }
    CNoteDlg note(TranslateControlText(QStringLiteral("Note")),
                  TranslateControlText(QStringLiteral("The report could not be written:")) +
                      QStringLiteral("\n") + QString::fromStdString(problem.message),
                  false, this);
    note.exec();
}

std::vector<ap_info_stu> CDevicesControlDlg::StoredDevices() {
    std::vector<ap_info_stu> stored;
    int count = 0;
    int successes = 0;
    int failures = 0;
    // The counts are discarded; with no store the list is empty.
    if (store != nullptr)
        store->QueryDevices(stored, count, successes, failures, true, kSortByMac);
    return stored;
}

void CDevicesControlDlg::SetVerifyEngine(VerifyEngine engine, std::chrono::milliseconds wait) {
    verify_engine = std::move(engine);
    verify_wait = wait;
}

void CDevicesControlDlg::StartVerification() {
    // Nothing starts without an engine and a book.
    if (!verify_engine || !verified_book)
        return;
    const std::vector<VerifyDevice> devices = verified_book->VerifyDevices(operated, StoredDevices());
    const bool something_to_check =
        std::any_of(devices.begin(), devices.end(),
                    [](const VerifyDevice& device) { return device.succeeded && !device.sent.Empty(); });
    // With no device that both succeeded and was sent something, the book is dropped and the
    // report stays as first written. For example, two failed devices and one success with nothing
    // sent give no round.
    if (!something_to_check) {
        verified_book.reset();
        return;
    }
    verification = std::make_unique<VerificationRound>(*verify_engine, devices, verify_wait,
                                                       VerificationRound::Clock::now());
    // The grid shows the round's starting results at once; ticks then update it.
    shown_verified = 0;
    Grid().ShowVerification(verification->Results());
    verify_timer.start();
}

void CDevicesControlDlg::OnVerifyTick() {
    if (!verification) {
        verify_timer.stop();
        return;
    }
    // Suppose the verified count stays at 2 over several ticks: nothing is redrawn. When it
    // reaches 3, the grid is refreshed and shown_verified becomes 3. The final tick always
    // refreshes.
    const bool running = verification->Step(VerificationRound::Clock::now());
    // The grid changes only when a device has turned verified (or back), and at the end.
    if (running && verification->VerifiedCount() == shown_verified)
        return;
    shown_verified = verification->VerifiedCount();
    const std::vector<DeviceVerification> results = verification->Results();
    Grid().ShowVerification(results);
    if (running)
        return;
    verify_timer.stop();
    verification.reset();
    // The book is taken out so the rewrite below happens only once for this round.
    const std::shared_ptr<OperationReportBook> book = std::move(verified_book);
    verified_book.reset();
    // The report written when the monitoring ended is written again with the verification.
    if (book && !verified_report.empty()) {
        book->SetVerification(results);
        SaveOperationReport(book->Build(operated, StoredDevices()), verified_report,
                            ReportSecretsSetting(report_settings_folder));
    }
}

void CDevicesControlDlg::StopVerification() {
    verify_timer.stop();
    verification.reset();
    verified_book.reset();
    // The grid drops its verification marks, which hides the verified counter at the next layout.
    Grid().ClearVerification();
}

void CDevicesControlDlg::OnOpenReport() {
    // Viewers whose process has ended are removed, so the list holds only running ones, and
    // several reports can stay open at once.
    std::erase_if(report_viewers,
                  [](const std::unique_ptr<CSheetEditorProcess>& viewer) { return viewer->Finished(); });
    auto viewer = std::make_unique<CSheetEditorProcess>();
    // The program is chosen for last_report from the settings folder and the XDG folders, as a CSV
    // file.
    const SheetEditorCommand command =
        ChooseSheetEditor(last_report, report_settings_folder, XdgFolders::FromEnvironment(), kCsvMimeType);
    if (const Problem started = viewer->Start(command.argv); !started.Passed()) {
        PROVIX_LOG_ERROR("the report %s was not opened: %s", last_report.c_str(), started.LogText().c_str());
        CNoteDlg note(TranslateControlText(QStringLiteral("Note")),
                      TranslateControlText(QStringLiteral("Unable to open the report!")), false, this);
        note.exec();
        return;
    }
    report_viewers.push_back(std::move(viewer));
}

bool CDevicesControlDlg::event(QEvent* event) {
    if (event->type() == WM_ANTITHEFT_START || event->type() == WM_CUSTOMIZE_START) {
        // Only an OperationStartEvent with a sender screen resets the operation: it stops any
        // verification, takes the report book and records the grid's current selection as the
        // operated devices. The monitor is told in every case, with a null sender otherwise.
        const auto* start = dynamic_cast<OperationStartEvent*>(event);
        if (start != nullptr && start->sender_screen != nullptr) {
            StopVerification();
            report_book = start->report;
            operated.clear();
            for (const mac_stu& device : Grid().Selection())
                operated.push_back(device.mac);
        }
        monitor->OnOperationStarted(start != nullptr ? start->sender_screen : nullptr);
        // Returning true marks the event as handled, so it goes no further.
        return true;
    }
    return QWidget::event(event);
}

void CDevicesControlDlg::OnGridClick(int row, int column) {
    Grid().OnGridClick(row, column);
}

void CDevicesControlDlg::OnOperationButton(int screen_id, DeviceSelectionReceiver* receiver) {
    const SelectionQueue& queue = Grid().BuildSelectionQueue();
    // With nothing ticked, a note is shown and the page stays.
    if (queue.empty()) {
        CNoteDlg note(TranslateControlText(QStringLiteral("Note")),
                      TranslateControlText(QStringLiteral("Please select the devices!")), false, this);
        note.exec();
        return;
    }
    // The screen switch is requested before the receiver gets the queue.
    emit ShowScreenRequested(screen_id);
    // The operation screen gets its own copy; this screen keeps the queue for monitoring.
    if (receiver != nullptr)
        receiver->SetDevices(queue);
}

void CDevicesControlDlg::OnChange() {
    emit ChangeAdapterRequested();
    // After the request for another adapter, every tick is cleared.
    Grid().ClearTicks();
}

void CDevicesControlDlg::ShowCounters() {
    const DeviceGridModel& grid = Grid();
    success_count_label->SetText(QString::number(grid.SuccessCount()));
    fail_count_label->SetText(QString::number(grid.FailCount()));
    ticked_count_label->SetText(QString::number(grid.TickedCount()));
    verified_count_label->SetText(QString::number(grid.VerifiedCount()));
    // Widths depend on the numbers just set, so the row is laid out again.
    LayoutCounters();
}

void CDevicesControlDlg::LayoutCounters() {
    // Each text, the counts included, takes the width it is drawn in and the next one follows a space
    // later (unless the text ends in one), so "1000 devices, Failed: 0 devices" reads right at any
    // count and in any language.
    CTStaticGdiplus* const row[] = {success_text_label, success_count_label, fail_text_label,
                                    fail_count_label, devices_text_label};
    int x = 26;
    for (CTStaticGdiplus* label : row) {
        const QFontMetrics metrics(label->TextFont());
        // For example, with a 7-pixel space and "Failed:" 60 pixels wide, the label gets 61 pixels
        // and the next one starts 68 pixels later.
        const int width = metrics.horizontalAdvance(label->Text()) + 1;
        label->setGeometry(x, 63, width, 18);
        x += width;
        if (!label->Text().endsWith(QLatin1Char(' ')))
            x += metrics.horizontalAdvance(QLatin1Char(' '));
    }
    // Only after a verification, whose devices it counts.
    const bool verified_shown = Grid().HasVerification();
    // The verified pair is placed after a 16-pixel gap even while hidden, so it appears in place
    // once shown.
    x += kVerifiedGap;
    for (CTStaticGdiplus* label : {verified_text_label, verified_count_label}) {
        const QFontMetrics metrics(label->TextFont());
        const int width = metrics.horizontalAdvance(label->Text()) + 1;
        label->setGeometry(x, 63, width, 18);
        label->setVisible(verified_shown);
        x += width + metrics.horizontalAdvance(QLatin1Char(' '));
    }
}

}  // namespace provix
