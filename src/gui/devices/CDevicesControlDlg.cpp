#include "gui/devices/CDevicesControlDlg.h"

#include "core/devices/CSqlManagement.h"
#include "core/language/Translation.h"
#include "core/settings/AppSettings.h"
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
    if (timers == nullptr) {
        own_timers = std::make_unique<QtMonitorTimers>();
        own_timers->fire = [this](int id) { monitor->OnTimer(id); };
        timers = own_timers.get();
    }
    grid_model = new DeviceGridTableModel(store, this);
    monitor = std::make_unique<OperationMonitor>(grid_model->Grid(), store, *timers);
    monitor->enable_controls = [this](bool enable) { EnableControls(enable); };
    BuildControls();
    ShowCounters();
}

CDevicesControlDlg::~CDevicesControlDlg() {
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
    resize(817, 492);

    customization_button = new CTButtonPicture(this);
    antitheft_button = new CTButtonPicture(this);
    const std::pair<CTButtonPicture*, const char*> operation_buttons[] = {
        {customization_button, "Device Customization"},
        {antitheft_button, "Anti-Theft Protection"},
    };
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
    change_button->SetImages(change_image, change_image, change_image, change_image);
    change_button->font_face = kFace;
    change_button->font_height = 17;
    change_button->font_weight = 500;
    change_button->text_color_normal = change_button->text_color_hover = kChangeTextColor;
    change_button->text_color_disabled = kChangeDisabledTextColor;
    change_button->setGeometry(723, 30, 48, 18);

    success_text_label =
        MakeLabel(this, TranslateControlText(QStringLiteral("Configuration successful: ")), 0);
    success_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    fail_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("devices, Failed:")), 0);
    fail_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    devices_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("devices")), 0);
    // Never shown; the ticked count is kept in it.
    online_text_label = MakeLabel(this, TranslateControlText(QStringLiteral("Online devices count:")), 0);
    ticked_count_label = MakeLabel(this, QStringLiteral("0"), 0);
    online_text_label->setGeometry(600, 63, 150, 18);
    ticked_count_label->setGeometry(750, 63, 30, 18);
    online_text_label->hide();
    ticked_count_label->hide();
    LayoutCounters();

    grid_view = new DeviceGridView(grid_model, DeviceGridLook::FromSettings(), this);
    // The page is 492 pixels high; the grid fills it below the counters.
    grid_view->setGeometry(22, 99, 782, 386);

    connect(grid_view, &DeviceGridView::GridClicked, this, &CDevicesControlDlg::OnGridClick);
    // Every grid change, counts included, ends with a header refresh.
    connect(grid_model, &QAbstractItemModel::headerDataChanged, this, &CDevicesControlDlg::ShowCounters);
    connect(grid_model, &QAbstractItemModel::modelReset, this, &CDevicesControlDlg::ShowCounters);
    connect(customization_button, &QAbstractButton::clicked, this,
            [this] { OnOperationButton(kCustomizationScreenId, customization_screen); });
    connect(antitheft_button, &QAbstractButton::clicked, this,
            [this] { OnOperationButton(kAntiTheftScreenId, antitheft_screen); });
    connect(change_button, &QAbstractButton::clicked, this, &CDevicesControlDlg::OnChange);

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
    adapter_label->SetText(QStringLiteral("NIC:") + text.left(kAdapterLabelChars));
    adapter_label->setToolTip(PlainToolTip(text));
}

void CDevicesControlDlg::RefreshList(bool rebuild, bool ascending, int column) {
    Grid().RefreshList(rebuild, ascending, column);
}

void CDevicesControlDlg::RebuildFromStore() {
    RefreshAdapterLabel();
    RefreshList(true, Grid().SortAscending(), kMacColumn);
}

void CDevicesControlDlg::EnableControls(bool enable) {
    for (QWidget* control :
         {static_cast<QWidget*>(antitheft_button), static_cast<QWidget*>(customization_button),
          static_cast<QWidget*>(grid_view), static_cast<QWidget*>(change_button)})
        control->setEnabled(enable);
}

bool CDevicesControlDlg::event(QEvent* event) {
    if (event->type() == WM_ANTITHEFT_START || event->type() == WM_CUSTOMIZE_START) {
        const auto* start = dynamic_cast<OperationStartEvent*>(event);
        monitor->OnOperationStarted(start != nullptr ? start->sender_screen : nullptr);
        return true;
    }
    return QWidget::event(event);
}

void CDevicesControlDlg::OnGridClick(int row, int column) {
    Grid().OnGridClick(row, column);
}

void CDevicesControlDlg::OnOperationButton(int screen_id, DeviceSelectionReceiver* receiver) {
    const SelectionQueue& queue = Grid().BuildSelectionQueue();
    if (queue.empty()) {
        CNoteDlg note(TranslateControlText(QStringLiteral("Note")),
                      TranslateControlText(QStringLiteral("Please select the devices!")), false, this);
        note.exec();
        return;
    }
    emit ShowScreenRequested(screen_id);
    // The operation screen gets its own copy; this screen keeps the queue for monitoring.
    if (receiver != nullptr)
        receiver->SetDevices(queue);
}

void CDevicesControlDlg::OnChange() {
    emit ChangeAdapterRequested();
    Grid().ClearTicks();
}

void CDevicesControlDlg::ShowCounters() {
    const DeviceGridModel& grid = Grid();
    success_count_label->SetText(QString::number(grid.SuccessCount()));
    fail_count_label->SetText(QString::number(grid.FailCount()));
    ticked_count_label->SetText(QString::number(grid.TickedCount()));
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
        const int width = metrics.horizontalAdvance(label->Text()) + 1;
        label->setGeometry(x, 63, width, 18);
        x += width;
        if (!label->Text().endsWith(QLatin1Char(' ')))
            x += metrics.horizontalAdvance(QLatin1Char(' '));
    }
}

}  // namespace provix
