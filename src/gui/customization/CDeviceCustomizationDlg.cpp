/*
 * Runs the device customization screen. The operator picks a logo, an XML configuration or both,
 * can turn the configuration into a per-device parameter sheet edited in an external spreadsheet
 * program, and Apply hands the job to the devices screen and starts the operation. The name rows
 * show the chosen files, and an empty row text is what marks a choice as absent. UpdateLayout
 * hides empty rows and moves the controls below them up. config_record, sheet_path, wifi_columns
 * and rows carry the sheet from OnModifyConfig through ReadAndCheckSheet into Submit, which also
 * reads mode, logo_path and source_config_path.
 */
#include "gui/customization/CDeviceCustomizationDlg.h"

#include "core/customization/ConfigXml.h"
#include "core/customization/CropGeometry.h"
#include "core/customization/ParamSheet.h"
#include "core/customization/SheetEditor.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/OperationStart.h"
#include "core/report/OperationReport.h"
#include "core/settings/AppSettings.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/FileBytes.h"
#include "core/util/LocalTime.h"
#include "core/util/ProgramFolders.h"
#include "core/util/RegularFile.h"
#include "gui/customization/CAvatarCropDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CColorLine.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinnedLook.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <tuple>

namespace provix {

namespace {

const QColor kHintGrey(181, 181, 190);
// The Select buttons carry a folder icon where their caption begins.
const QString kSelectLead(10, QLatin1Char(' '));
// The name rows carry a file icon where their text begins.
const QString kNameLead(6, QLatin1Char(' '));
// How often the sheet wait loop checks whether the editor process has ended, alongside any
// descriptor notifier.
constexpr int kSheetPollMs = 250;
// The export is far smaller; a sheet that cannot be read back is judged without it.
constexpr std::size_t kMaxExportedSheetBytes = 64u << 20;

// Controls that move up when the logo name row is hidden, and those below both rows.
constexpr int kBelowLogoRow[] = {CDeviceCustomizationDlg::FormatHint, CDeviceCustomizationDlg::ConfigLabel,
                                 CDeviceCustomizationDlg::ChooseConfigButton,
                                 CDeviceCustomizationDlg::ConfigRow, CDeviceCustomizationDlg::SheetHint};
// Controls in kBelowLogoRow move up only when the logo row is hidden; controls in kBelowBothRows
// move up one row for each hidden row.
constexpr int kBelowBothRows[] = {CDeviceCustomizationDlg::ImportHint, CDeviceCustomizationDlg::LowerLine,
                                  CDeviceCustomizationDlg::CancelButtonId,
                                  CDeviceCustomizationDlg::ApplyButtonId,
                                  CDeviceCustomizationDlg::WaitingLine};

}  // namespace

// Built at call time so Tr uses whatever language is loaded then. One entry reads "Image files
// (*.png *.jpg *.jpeg *.bmp)", and the entries are joined with ";;", the separator QFileDialog
// expects between filters.
QString CDeviceCustomizationDlg::LogoFilter() {
    // The names are translated; the patterns are the dialog's own syntax.
    const std::pair<const char*, const char*> kinds[] = {
        {"Image files", "*.png *.jpg *.jpeg *.bmp"},
        {"PNG files", "*.png"},
        {"JPEG files", "*.jpg *.jpeg"},
        {"BMP files", "*.bmp"},
    };
    QStringList filters;
    for (const auto& [name, patterns] : kinds)
        filters << Tr(name) + QStringLiteral(" (") + QString::fromUtf8(patterns) + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}
// Unlike the logo filter, this one is not translated.
const QString CDeviceCustomizationDlg::kConfigFilter = QStringLiteral("Files (*.xml)");

CDeviceCustomizationDlg::CDeviceCustomizationDlg(CSqlManagement& results_store,
                                                 TransferStarter& worker_starter, QWidget* parent)
    : CTDialog(parent), store(results_store), starter(&worker_starter) {
    Initialise();
}

CDeviceCustomizationDlg::~CDeviceCustomizationDlg() = default;

// Folders and the chooser are set before the controls are built. UpdateLayout runs last and reads
// the row texts, which start empty, so both rows begin hidden and the dialog starts at its
// shortest.
void CDeviceCustomizationDlg::Initialise() {
    // A dialog given a parent becomes a window of its own; this screen lives inside the main window.
    setWindowFlags(Qt::Widget);
    settings_folder = Folders().settings;
    work_folder = Folders().work;
    sheet_template = Folders().SheetTemplate();
    // A replaceable member. The default opens a file dialog in chooser_folder, which ChooseFile
    // sets just before the call, and returns an empty string on cancel.
    choose_file = [this](QWidget* owner, const QString& filter) {
        return QFileDialog::getOpenFileName(owner, QString(), chooser_folder, filter);
    };
    BuildControls();
    UpdateLayout();
}

CTStaticGdiplus* CDeviceCustomizationDlg::AddLabel(int id, const QString& text, int pixel_height, int weight,
                                                   const QColor& colour) {
    auto* label = new CTStaticGdiplus(this);
    label->SetText(text);
    StyleLabel(label, pixel_height, weight, colour);
    label->align_code = 5;
    controls[id] = label;
    return label;
}

CTButtonPicture* CDeviceCustomizationDlg::AddNameRow(int id, const std::string& image) {
    auto* row = new CTButtonPicture(this);
    const QString picture = Path(image);
    // The same picture serves all four states, so only the text colour changes on hover, turning
    // red.
    row->SetImages(picture, picture, picture, picture);
    row->font_face = kSkinFace;
    row->font_height = 17;
    row->font_weight = 400;
    row->text_color_normal = row->text_color_disabled = kSkinTextColour;
    row->text_color_hover = kSkinRed;
    row->align_code = 256;
    // The blanks clear the icon in the described face; wider stand-in faces need a little more.
    row->margin = 6;
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click opens the crop or the sheet; nothing else shows that the row takes one.
    row->setCursor(Qt::PointingHandCursor);
    controls[id] = row;
    return row;
}

QMenu* CDeviceCustomizationDlg::AddRowMenu(int row_id, void (CDeviceCustomizationDlg::*edit)(),
                                           void (CDeviceCustomizationDlg::*remove)()) {
    // Parented to the dialog, which owns it; the white background is set on the menu alone.
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; }"));
    // Each action's data keeps the English caption as its translation key, because the visible
    // text is overwritten when the menu is translated.
    for (const auto& [english, slot] : {std::pair{"Edit", edit}, std::pair{"Delete", remove}}) {
        QAction* action = menu->addAction(QString::fromUtf8(english));
        action->setData(QString::fromUtf8(english));
        connect(action, &QAction::triggered, this, slot);
    }
    // Translated when it opens, so a language read later still reaches it.
    connect(menu, &QMenu::aboutToShow, menu, [menu] {
        // Retranslates from the stored key, never from the last shown text, so switching language
        // twice still finds the key.
        for (QAction* action : menu->actions())
            action->setText(Tr(action->data().toString().toUtf8().constData()));
    });
    auto* row = static_cast<CTButtonPicture*>(controls.at(row_id));
    connect(row, &QWidget::customContextMenuRequested, menu,
            [menu, row](const QPoint& at) { menu->popup(row->mapToGlobal(at)); });
    menus[row_id] = menu;
    return menu;
}

void CDeviceCustomizationDlg::BuildControls() {
    fill_background = true;
    background_color = Qt::white;

    AddLabel(Title, QStringLiteral("Device Customization"), 17, 600, kSkinTextColour);
    AddLabel(LogoLabel, QStringLiteral("Logo Customization"), 17, 400, kSkinTextColour);
    AddLabel(ConfigLabel, QStringLiteral("Default Configuration Modify"), 17, 400, kSkinTextColour);
    // Line breaks written as the language files write them, so each hint is one translation key.
    AddLabel(FormatHint, QStringLiteral("Supported formats: JPG, PNG, JPEG |\\nMaximum size: 10KB"), 16, 400,
             kHintGrey)
        ->align_code = 0;
    AddLabel(ImportHint, QStringLiteral("Import pre-configured file for batch\\ndeployment"), 16, 400,
             kHintGrey)
        ->align_code = 0;
    // The waiting line and the sheet hint start empty and hidden; ShowWaitingLine and
    // UpdateSheetHint fill and show them.
    AddLabel(WaitingLine, QString(), 14, 400, kSkinRed)->align_code = 0;
    controls.at(WaitingLine)->hide();
    AddLabel(SheetHint, QString(), 14, 400, kSkinRed)->align_code = 0;
    controls.at(SheetHint)->hide();
    for (int line : {UpperLine, LowerLine}) {
        auto* separator = new CColorLine(this);
        separator->color = QColor(235, 237, 237);
        controls[line] = separator;
    }

    const SkinImagePaths& skin = SkinImages();
    // Both Select buttons are built alike; their captions are set after translation, below.
    for (int id : {ChooseLogoButton, ChooseConfigButton}) {
        auto* button = new CTButtonPicture(this);
        const QString image = Path(skin.choose_btn_normal);
        button->SetImages(image, image, image, image);
        button->font_face = kSkinFace;
        button->font_height = 17;
        button->font_weight = 400;
        button->text_color_normal = button->text_color_disabled = kSkinTextColour;
        button->text_color_hover = kSkinRed;
        controls[id] = button;
    }
    AddNameRow(LogoRow, skin.btn_pic_file);
    AddNameRow(ConfigRow, skin.btn_ini_file);

    const ChildScreenButtons buttons = AddChildScreenButtons(this);
    controls[CloseButtonId] = buttons.close;
    controls[CancelButtonId] = buttons.cancel;
    controls[ApplyButtonId] = buttons.apply;

    TranslateWindow(this);
    // The blanks make room for the button's icon; the word itself is what gets translated.
    for (int id : {ChooseLogoButton, ChooseConfigButton})
        static_cast<CTButtonPicture*>(controls.at(id))->setText(kSelectLead + Tr("Select"));

    // The layout with both rows shown. UpdateLayout offsets from these rectangles on every call,
    // never from the current geometry, so repeated calls do not add up.
    full_layout = {
        {Title, {16, 11, 300, 18}},
        {CloseButtonId, {388, 12, 16, 16}},
        {UpperLine, {0, 40, 420, 1}},
        // The labels may reach the buttons: the fonts found here are wider than the described ones.
        {LogoLabel, {62, 59, 127, 18}},
        {ChooseLogoButton, {191, 56, 99, 28}},
        {LogoRow, {191, 86, 209, 28}},
        // Two lines of the hint need more than 28 pixels; nothing lies below them.
        {FormatHint, {191, 120, 225, 40}},
        {ConfigLabel, {16, 163, 173, 18}},
        {ChooseConfigButton, {191, 160, 99, 28}},
        {ConfigRow, {191, 190, 209, 28}},
        {ImportHint, {191, 224, 225, 40}},
        {LowerLine, {0, 268, 420, 1}},
        {CancelButtonId, {252, 284, 71, 27}},
        {ApplyButtonId, {332, 284, 67, 27}},
        {WaitingLine, {16, 284, 228, 27}},
        // Beside the configuration row it speaks of, in the column the labels leave free.
        {SheetHint, {16, 190, 170, 74}},
    };
    for (const auto& [id, rect] : full_layout)
        controls.at(id)->setGeometry(rect);
    // Fonts are fitted once, to the full-layout sizes; later moves change only positions.
    for (const auto& [id, height, weight] :
         {std::tuple{Title, 17, 600}, std::tuple{LogoLabel, 17, 400}, std::tuple{ConfigLabel, 17, 400},
          std::tuple{FormatHint, 16, 400}, std::tuple{ImportHint, 16, 400}})
        FitLabelFont(static_cast<CTStaticGdiplus*>(controls.at(id)), height, weight);
    // A starting geometry only; UpdateLayout resizes the dialog and centres it in its parent.
    setGeometry(QRect(QPoint(200, 142), QSize(kWidth, kFullHeight)));

    AddRowMenu(LogoRow, &CDeviceCustomizationDlg::OnEditLogo, &CDeviceCustomizationDlg::OnDeleteLogo);
    AddRowMenu(ConfigRow, &CDeviceCustomizationDlg::OnModifyConfig, &CDeviceCustomizationDlg::OnDeleteConfig);

    // Connects the clicked signal of the control with that id to a member slot; a click on a name
    // row edits its file.
    const auto clicked = [this](int id, void (CDeviceCustomizationDlg::*slot)()) {
        connect(static_cast<CTButtonPicture*>(controls.at(id)), &QAbstractButton::clicked, this, slot);
    };
    clicked(ChooseLogoButton, &CDeviceCustomizationDlg::OnChooseLogo);
    clicked(ChooseConfigButton, &CDeviceCustomizationDlg::OnChooseConfig);
    clicked(LogoRow, &CDeviceCustomizationDlg::OnEditLogo);
    clicked(ConfigRow, &CDeviceCustomizationDlg::OnModifyConfig);
    clicked(ApplyButtonId, &CDeviceCustomizationDlg::OnApply);
    clicked(CancelButtonId, &CDeviceCustomizationDlg::OnCancel);
    clicked(CloseButtonId, &CDeviceCustomizationDlg::OnCancel);
}

// Returns nullptr for an unknown id, where at() would throw.
QWidget* CDeviceCustomizationDlg::ControlWidget(int id) const {
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

// Only the two name rows have menus; any other id gives nullptr.
QMenu* CDeviceCustomizationDlg::RowMenu(int row_id) const {
    const auto found = menus.find(row_id);
    return found == menus.end() ? nullptr : found->second;
}

QString CDeviceCustomizationDlg::LogoRowText() const {
    return static_cast<CTButtonPicture*>(controls.at(LogoRow))->text();
}

QString CDeviceCustomizationDlg::ConfigRowText() const {
    return static_cast<CTButtonPicture*>(controls.at(ConfigRow))->text();
}

std::string CDeviceCustomizationDlg::WorkPath(const std::string& relative) const {
    // Plain concatenation: with work_folder "/w/", "ModifyXml/" gives "/w/ModifyXml/".
    return work_folder + relative;
}

void CDeviceCustomizationDlg::SetDevices(SelectionQueue queue) {
    // The queue's order is the device order that the sheet rows and Submit's mac list follow.
    selection_queue = std::move(queue);
}

void CDeviceCustomizationDlg::UpdateLayout() {
    QWidget* logo_row = controls.at(LogoRow);
    QWidget* config_row = controls.at(ConfigRow);
    const bool logo_shown = !LogoRowText().isEmpty();
    const bool config_shown = !ConfigRowText().isEmpty();
    logo_row->setVisible(logo_shown);
    config_row->setVisible(config_shown);
    // Counts the empty rows, from 0 to 2. With the logo row empty and the configuration row shown
    // it is 1: FormatHint and the configuration controls rise by one row, the lower controls also
    // by one row, and the height shrinks by one row.
    const int hidden = (logo_shown ? 0 : 1) + (config_shown ? 0 : 1);

    for (int id : kBelowLogoRow)
        controls.at(id)->setGeometry(full_layout.at(id).translated(0, logo_shown ? 0 : -kRowHeight));
    for (int id : kBelowBothRows)
        controls.at(id)->setGeometry(full_layout.at(id).translated(0, -kRowHeight * hidden));

    const int height = kFullHeight - kRowHeight * hidden;
    resize(kWidth, height);
    // The rounded outline is recut for the new height, or the old, taller shape would remain.
    ApplyRoundedRegion(this, kWidth, height);
    // The sheet hint depends on the configuration row's text, which may just have changed.
    UpdateSheetHint();
    // Recentred in the parent on each change of height, using integer halves of the spare space.
    if (const QWidget* owner = parentWidget())
        move((owner->width() - kWidth) / 2, (owner->height() - height) / 2);
}

void CDeviceCustomizationDlg::SetNameRow(int id, const std::string& path) {
    auto* row = static_cast<CTButtonPicture*>(controls.at(id));
    // An empty path clears both text and tooltip, which is how the row comes to count as unchosen.
    if (path.empty()) {
        row->setText(QString());
        row->setToolTip(QString());
    } else {
        const QFileInfo file(QString::fromStdString(path));
        // The row shows the lead blanks and the file name; the tooltip gives the absolute path.
        row->setText(kNameLead + file.fileName());
        row->setToolTip(PlainToolTip(file.absoluteFilePath()));
    }
    UpdateLayout();
}

int CDeviceCustomizationDlg::ShowNote(const QString& text, bool with_cancel) {
    CNoteDlg note(Tr("Note"), text, with_cancel, this);
    // Returns exec's result, QDialog::Accepted when the operator confirms.
    return note.exec();
}

QString CDeviceCustomizationDlg::RunCrop(const QString& path) {
    // Parented to the top-level window. This screen is hidden during the crop and shown again
    // after it, whatever the result. Crops are written under the work folder's ModifyPicture/.
    CAvatarCropDlg dialog(path, window(), WorkPath("ModifyPicture/"));
    hide();
    const bool applied = dialog.exec() == QDialog::Accepted;
    show();
    return applied ? dialog.ResultPath() : QString();
}

QString CDeviceCustomizationDlg::ChooseFile(FileKind kind, const QString& filter) {
    RecentFolders& folders = RecentFolders::ForThisRun();
    // Starts in the folder remembered for this kind during this run.
    chooser_folder = QString::fromStdString(folders.FolderFor(kind));
    const QString chosen = choose_file(this, filter);
    // The chosen path is handed to Remember even when it is empty after a cancel.
    folders.Remember(kind, chosen.toStdString());
    return chosen;
}

void CDeviceCustomizationDlg::OnChooseLogo() {
    const QString chosen = ChooseFile(FileKind::Logo, LogoFilter());
    if (chosen.isEmpty())
        return;
    // The image reader below would wait for good on a FIFO.
    if (const Problem readable = CheckReadableRegularFile(chosen.toStdString()); !readable.Passed()) {
        ShowNote(QString::fromStdString(readable.message), false);
        return;
    }
    // Set before any crop. If the crop is cancelled, CropLogo empties the row, and that empty row
    // is what Apply checks.
    logo_path = chosen.toStdString();
    // The header tells the size; a file it cannot tell is sent as it is.
    const QSize size = QImageReader(chosen).size();
    // An image wider or taller than the logo area must be cropped. An unreadable header gives an
    // invalid size, so the file is taken as chosen, and a cancelled crop returns with the row
    // emptied.
    if (size.isValid() && (size.width() > kLogoWidth || size.height() > kLogoHeight) && !CropLogo(chosen))
        return;
    SetNameRow(LogoRow, logo_path);
}

void CDeviceCustomizationDlg::OnEditLogo() {
    // Crops the current logo_path again, which may itself be an earlier crop; a cancel empties the
    // row.
    if (CropLogo(QString::fromStdString(logo_path)))
        SetNameRow(LogoRow, logo_path);
}

bool CDeviceCustomizationDlg::CropLogo(const QString& source) {
    const QString cropped = RunCrop(source);
    // A cancelled crop empties the row, so the logo no longer counts at Apply.
    if (cropped.isEmpty()) {
        SetNameRow(LogoRow, {});
        return false;
    }
    logo_path = cropped.toStdString();
    return true;
}

void CDeviceCustomizationDlg::OnDeleteLogo() {
    // Only the row is emptied; logo_path is kept but goes unused, since OnApply reads the row
    // text.
    SetNameRow(LogoRow, {});
}

void CDeviceCustomizationDlg::OnChooseConfig() {
    const QString chosen = ChooseFile(FileKind::Configuration, kConfigFilter);
    if (chosen.isEmpty())
        return;
    // Kept as the full path; the row shows only the file name.
    source_config_path = chosen.toStdString();
    SetNameRow(ConfigRow, source_config_path);
}

void CDeviceCustomizationDlg::OnDeleteConfig() {
    // Clearing sheet_path means Apply no longer reads a sheet, and the hint would reappear if a
    // configuration were chosen again.
    sheet_path.clear();
    SetNameRow(ConfigRow, {});
}

void CDeviceCustomizationDlg::OnModifyConfig() {
    const QString name = ConfigRowText();
    if (name.isEmpty()) {
        ShowNote(Tr("Please select the xml file"), false);
        return;
    }
    // The test is on the shown name and is case-sensitive: "a.XML" is refused.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.mid(dot) != QStringLiteral(".xml")) {
        ShowNote(Tr("Modify file is not .xml file!"), false);
        return;
    }
    if (ShowNote(Tr("Are you sure you want to modify configration?"), true) != QDialog::Accepted)
        return;

    // Reset before parsing so no field of an earlier file survives a parse.
    config_record = {};
    if (!ParseConfigXml(source_config_path, config_record)) {
        ShowNote(Tr("Analysis xml settting error?"), false);
        return;
    }
    const std::tm local = LocalTimeNow();
    // Reads each device's stored information by MAC for the export.
    const DeviceInfoLookup stored = [this](const std::string& mac) {
        ap_info_stu info;
        store.GetDeviceInfo(info, mac);
        return info;
    };
    const SheetExport sheet = ExportParamSheet(config_record, selection_queue, stored, local, sheet_template,
                                               WorkPath(kSheetFolder));
    // In force from the moment the export starts, whatever becomes of it.
    sheet_path = sheet.path;
    // The column layout the export chose; ReadParamSheet and CheckParamSheet read the sheet back
    // with it.
    wifi_columns = sheet.wifi_columns;
    UpdateSheetHint();
    if (!sheet.ok) {
        if (!sheet.message.empty())
            ShowNote(QString::fromStdString(sheet.message), false);
        ShowNote(Tr("Create excel fields Info error!"), false);
        return;
    }
    // The bytes as exported, at most 64 MiB (64 << 20), kept so the end judgement can compare the
    // edited file with them.
    exported_sheet = ReadFileBytes(sheet_path, kMaxExportedSheetBytes).value;
    OpenSheetAndWait();
}

void CDeviceCustomizationDlg::OpenSheetAndWait() {
    // The file's state before launch, compared with its state once the editor ends.
    const SheetFileState before = ReadSheetFileState(sheet_path);
    CSheetEditorProcess process;
    SheetEditorCommand command;
    const Problem failure =
        StartSheetEditor(sheet_path, settings_folder, XdgFolders::FromEnvironment(), process, command);
    if (!failure.Passed()) {
        ShowNote(QString::fromStdString(failure.message), false);
        ShowNote(Tr("Unable to open excel file!"), false);
        return;
    }
    const auto started = std::chrono::steady_clock::now();

    // The rest of the program keeps running while the operator edits; only this screen waits, and
    // says so: the spreadsheet window may be behind this one.
    waiting_for_sheet = true;
    setEnabled(false);
    ShowWaitingLine(true);
    QEventLoop loop;
    // Quits the loop once the process has finished; both the notifier and the timer call it.
    const auto check = [&process, &loop] {
        if (process.Finished())
            loop.quit();
    };
    std::unique_ptr<QSocketNotifier> notifier;
    // The notifier is made only when the process offers a descriptor; otherwise the timer alone
    // wakes the loop, at most 250 ms late.
    if (process.PollFd() >= 0) {
        notifier = std::make_unique<QSocketNotifier>(process.PollFd(), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, &loop, check);
    }
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(kSheetPollMs);
    // A quit of the program ends every event loop, this one included; the program is then left open.
    if (!process.Finished())
        loop.exec();
    poll.stop();
    // If the editor has not ended, the loop stopped for another reason; the screen is re-enabled,
    // but nothing is judged or noted.
    const bool ended = process.Finished();
    waiting_for_sheet = false;
    ShowWaitingLine(false);
    setEnabled(true);
    if (!ended)
        return;
    // The main window is brought back to the front once the editor has ended.
    window()->raise();
    window()->activateWindow();

    const auto ran =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The verdict draws on the exit status, the running time, the file state before and after, and
    // the exported bytes.
    const SheetEditorEnd end = JudgeSheetEditorEnd(process.ExitStatus(), ran, before,
                                                   ReadSheetFileState(sheet_path), exported_sheet);
    // A diagnostic line is logged only when the judgement yields one.
    if (const std::string line = SheetEditorEndDiagnostic(end, process.ExitStatus(), ran, command.argv);
        !line.empty())
        PROVIX_LOG_ERROR("%s", line.c_str());
    // The sheet stays in force either way, so the operator can open it again from the row.
    if (const std::string note = SheetEditorEndNote(end); !note.empty())
        ShowNote(QString::fromStdString(note), false);
}

void CDeviceCustomizationDlg::ShowWaitingLine(bool waiting) {
    auto* line = static_cast<CTStaticGdiplus*>(controls.at(WaitingLine));
    // The text and its font are refreshed on each call, so a language change reaches it.
    line->SetText(waiting ? Tr("Waiting for the batch sheet to be closed\u2026") : QString());
    FitLabelFont(line, 14, 400);
    line->setVisible(waiting);
    // The hint is hidden while waiting, so it is recomputed with the new waiting state.
    UpdateSheetHint();
}

void CDeviceCustomizationDlg::UpdateSheetHint() {
    auto* hint = static_cast<CTStaticGdiplus*>(controls.at(SheetHint));
    // Shown only when a configuration is chosen, no sheet is in force and no wait runs.
    const bool shown = !ConfigRowText().isEmpty() && sheet_path.empty() && !waiting_for_sheet;
    hint->SetText(shown
                      ? Tr("The same configuration goes to every device. Click its name to give each device "
                           "its own values.")
                      : QString());
    hint->setVisible(shown);
}

bool CDeviceCustomizationDlg::ReadAndCheckSheet() {
    // MACs are listed in selection order so the sheet's rows pair with the devices.
    std::vector<std::string> macs;
    for (const mac_stu& device : selection_queue)
        macs.push_back(device.mac);
    std::vector<para_info_stu> read;
    const Problem paired = ReadParamSheet(sheet_path, config_record, macs, wifi_columns, read);
    if (!paired.Passed()) {
        // The note offers Cancel, but its result is not read; a pairing failure simply stops
        // Apply.
        ShowNote(QString::fromStdString(paired.message), true);
        return false;
    }
    const Problem check = CheckParamSheet(read, config_record, wifi_columns);
    if (check.Passed()) {
        // rows is replaced only when the sheet passes, so a failed read leaves the earlier rows.
        rows = std::move(read);
        return true;
    }
    ShowNote(QString::fromStdString(check.message), false);
    // The operator corrects the sheet, then applies again.
    OpenSheetAndWait();
    return false;
}

void CDeviceCustomizationDlg::OnApply() {
    // The choice comes from the row texts, not from the stored paths, so a row emptied by a
    // cancelled crop or a delete counts as nothing chosen.
    const bool logo = !LogoRowText().isEmpty();
    const bool config = !ConfigRowText().isEmpty();
    const char* question = nullptr;
    if (logo && config) {
        mode = LogoAndConfig;
        question = "Are you sure you want to submit logo and configration?";
    } else if (config) {
        mode = ConfigOnly;
        question = "Are you sure you want to submit configration?";
    } else if (logo) {
        mode = LogoOnly;
        question = "Are you sure you want to submit logo?";
    } else {
        ShowNote(Tr("Please choose xml or logo info!"), false);
        return;
    }
    // The question is passed to Tr as its English key.
    if (ShowNote(Tr(question), true) != QDialog::Accepted)
        return;
    // The sheet is read only when a configuration is part of the job and a sheet is in force.
    if (mode != LogoOnly && !sheet_path.empty() && !ReadAndCheckSheet())
        return;
    Submit();
}

void CDeviceCustomizationDlg::Submit() {
    // Before the devices screen takes over: a refused operation leaves the operator here.
    if (const Problem taken = starter->TakeAdapter(); !taken.Passed()) {
        ShowNote(QString::fromStdString(taken.message), false);
        return;
    }
    // In selection order, matching the index of rows.
    std::vector<std::string> macs;
    for (const mac_stu& device : selection_queue)
        macs.push_back(device.mac);
    const bool sheet_in_force = !sheet_path.empty();
    // Filled below as each device's request is made; the devices screen writes its report at the end.
    auto report = std::make_shared<OperationReportBook>(kCustomizeOperation, mode);
    report->SetConfigFile(source_config_path);
    report->SetLogoFile(mode == ConfigOnly ? std::string() : logo_path);
    // Rows are paired by index up to the shorter of the two lists; extra rows or devices get no
    // sheet entry.
    if (sheet_in_force && mode != LogoOnly)
        for (std::size_t i = 0; i < macs.size() && i < rows.size(); ++i)
            report->SetSheetRow(macs[i], rows[i]);
    // The devices screen gets the start event and is shown before the operation starts.
    PostOperationStart(devices_screen, WM_CUSTOMIZE_START, this, report);
    emit ShowScreenRequested(kDevicesScreenId);

    OperationPayload payload;
    payload.kind = mode;
    payload.logo_path = logo_path;
    const std::string folder = WorkPath("ModifyXml/");
    bool told = false;
    // Captures locals such as folder, told and sheet_in_force by reference, so it can only be
    // called while Submit is still running.
    payload.prepare = [&](std::size_t index, const std::string& mac, transmit_param_stu& request) {
        // A logo alone needs no configuration; with none ever chosen there is nothing to copy.
        if (mode == LogoOnly && source_config_path.empty())
            return true;
        // A device with no sheet row at its index gets a default row.
        const para_info_stu row = index < rows.size() ? rows[index] : para_info_stu{};
        const DeviceXml file =
            MakeDeviceXml(mac, row, sheet_in_force, source_config_path, config_record.dualBand, folder);
        request.para_path = file.path;
        // With a logo alone, a failed configuration file still lets the device go ahead; otherwise
        // this device fails.
        if (file.ok || mode == LogoOnly)
            return true;
        // One note for the run: the same cause would otherwise ask once per device.
        if (!told)
            ShowNote(QString::fromStdString(file.message), false);
        // Set after the first failure, so later devices fail without another note.
        told = true;
        return false;
    };
    // The start of an operation writes no daily log, so the store's records need no log folder.
    report->Watch(payload);
    StoreRecords records(store);
    // Runs with the selected MACs and the payload; prepare is called per device through it.
    StartOperation(records, *starter, macs, payload);
}

void CDeviceCustomizationDlg::OnCancel() {
    // Returns to the devices screen without clearing any choice, so the screen opens again as it
    // was left.
    emit ShowScreenRequested(kDevicesScreenId);
}

}  // namespace provix
