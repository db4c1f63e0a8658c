/*
 * Builds the anti-theft screen from controls kept in a map keyed by control id, places them by
 * fixed rectangles recorded in full_layout, and switches between a full and a short layout as
 * switch_on changes. Construction runs BuildControls (create, translate, place) before
 * UpdateSwitchLayout, which reads full_layout and every control through at() and so needs both
 * filled. Apply runs in a fixed order: read the boxes, validate, build the command, ask, take the
 * adapter, post the start event, switch to the devices screen and only then start the operation.
 * The template dialogs run modally with this screen hidden and write back into its boxes.
 */
#include "gui/antitheft/CAntiTheftProtectionDlg.h"

#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/OperationStart.h"
#include "core/report/OperationReport.h"
#include "core/settings/AppSettings.h"
#include "core/util/ProgramFolders.h"
#include "gui/antitheft/CLoadTemplateDlg.h"
#include "gui/antitheft/CSaveTemplateDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CColorLine.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTEditGdiplus.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinnedLook.h"

#include <QShowEvent>

namespace provix {

namespace {

const QColor kMarkRed(240, 58, 58);
const QColor kOptionalGrey(181, 181, 190);
const QColor kPlaceholderGrey(128, 128, 128);

// The rows the switch governs: shown with the switch on, hidden with it off.
constexpr int kSwitchedRows[] = {
    CAntiTheftProtectionDlg::ConfirmLabel,      CAntiTheftProtectionDlg::ConfirmBox,
    CAntiTheftProtectionDlg::ConfirmMark,       CAntiTheftProtectionDlg::AcNameMark,
    CAntiTheftProtectionDlg::AcNameLabel,       CAntiTheftProtectionDlg::AcNameBox,
    CAntiTheftProtectionDlg::PrimaryDnsLabel,   CAntiTheftProtectionDlg::PrimaryDnsBox,
    CAntiTheftProtectionDlg::SecondaryDnsLabel, CAntiTheftProtectionDlg::SecondaryDnsBox,
};

// Where the switch-off layout puts the controls it moves up (x and size stay).
struct ShortPlace {
    // A Control value; every id listed here also needs an entry in full_layout, because
    // UpdateSwitchLayout looks it up with at().
    int id;
    // The y used only while the switch is off.
    int top;
};
// Only the top moves; x, width and height come from full_layout. For example Cancel and Apply go
// from 386 to 244, and the window shrinks from kFullHeight 426 to kShortHeight 278.
constexpr ShortPlace kShortLayout[] = {
    {CAntiTheftProtectionDlg::Description, 124},    {CAntiTheftProtectionDlg::SwitchLabel, 199},
    {CAntiTheftProtectionDlg::SwitchButtonId, 201}, {CAntiTheftProtectionDlg::LowerLine, 231},
    {CAntiTheftProtectionDlg::CancelButtonId, 244}, {CAntiTheftProtectionDlg::ApplyButtonId, 244},
};

// Field labels end where their box begins; they take the room to their left so that the wider
// fonts found here do not wrap them.
QRect LabelRect(int right, int y, int height) {
    // The label starts at x 8 and ends at right; with right 151 that is 143 pixels wide, leaving a
    // 12-pixel gap before the boxes at x 163.
    return QRect(8, y, right - 8, height);
}

// QString::toStdString yields UTF-8, which is what AntiTheftInput carries.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

CAntiTheftProtectionDlg::CAntiTheftProtectionDlg(CSqlManagement& results_store,
                                                 TransferStarter& worker_starter, QWidget* parent)
    : CTDialog(parent), store(results_store), starter(&worker_starter) {
    // Runs in the constructor, so every control exists before the caller can use Box or
    // ControlWidget.
    Initialise();
}

void CAntiTheftProtectionDlg::Initialise() {
    // A dialog given a parent becomes a window of its own; this screen lives inside the main window.
    setWindowFlags(Qt::Widget);
    // Set before any setter call, so a later SetTemplatePath overrides it.
    template_path = Folders().TemplateFile();
    BuildControls();
    // Needs PlaceControls to have filled full_layout first; a missing id makes at() throw
    // std::out_of_range.
    UpdateSwitchLayout();
}

CAntiTheftProtectionDlg::~CAntiTheftProtectionDlg() = default;

CTStaticGdiplus* CAntiTheftProtectionDlg::AddLabel(int id, const QString& text, int pixel_height, int weight,
                                                   const QColor& colour, int align_code) {
    // Parented to the dialog, which owns and deletes it; the controls map only holds the pointer,
    // and reusing an id replaces the map entry.
    auto* label = new CTStaticGdiplus(this);
    label->SetText(text);
    StyleLabel(label, pixel_height, weight, colour);
    label->align_code = align_code;
    controls[id] = label;
    return label;
}

CTEditGdiplus* CAntiTheftProtectionDlg::AddBox(int id, int limit, bool with_placeholder) {
    auto* box = new CTEditGdiplus(this);
    box->ApplyCommonEditLook();
    // The callers pass 32 for the codes and AC name and 15 for the DNS boxes, the length of a
    // dotted address such as 255.255.255.255.
    box->SetTypingLimit(limit);
    if (with_placeholder) {
        box->SetPlaceholder(QString::fromUtf8(kDnsPlaceholder), kPlaceholderGrey);
        // Never visited, the box reads as its placeholder: an untouched DNS means "no server".
        box->ShowPlaceholderIfEmpty();
    }
    controls[id] = box;
    return box;
}

void CAntiTheftProtectionDlg::BuildControls() {
    fill_background = true;
    background_color = Qt::white;
    AddTexts();
    AddButtons();
    AddBox(LockCodeBox, 32, false);
    AddBox(ConfirmBox, 32, false);
    AddBox(AcNameBox, 32, false);
    AddBox(PrimaryDnsBox, 15, true);
    AddBox(SecondaryDnsBox, 15, true);

    // Translation changes the label texts, and PlaceControls measures them, so this order matters.
    TranslateWindow(this);
    // Placed once translated: the marks follow where their label's text begins.
    PlaceControls();
    // A provisional geometry; UpdateSwitchLayout then resizes it and, when there is a parent,
    // centres it.
    setGeometry(QRect(QPoint(198, 57), QSize(kWidth, kFullHeight)));
}

void CAntiTheftProtectionDlg::AddTexts() {
    AddLabel(Title, QStringLiteral("Anti-Theft Protection"), 17, 600, kSkinTextColour);
    AddLabel(Description,
             // Line breaks written as the language files write them, so the text is one translation key.
             QStringLiteral("Used to bind the device to the\\nnetwork. If the password is incorrect,\\nthe "
                            "configuration will not take effect\\neven if parameters are delivered."),
             16, 400, kSkinTextColour, 0);
    AddLabel(SwitchLabel, QStringLiteral("Anti-Theft Protection:"), 17, 400, kSkinTextColour, 6);
    AddLabel(EnableLabel, QStringLiteral("Enable"), 17, 400, kSkinTextColour)->hide();
    AddLabel(LockCodeLabel, QStringLiteral("Lock Code "), 17, 400, kSkinTextColour, 6);
    AddLabel(ConfirmLabel, QStringLiteral("Confirm Lock Code "), 17, 400, kSkinTextColour, 6);
    AddLabel(AcNameLabel, QStringLiteral("AC Name"), 17, 400, kSkinTextColour, 6);
    AddLabel(PrimaryDnsLabel, QStringLiteral("Primary DNS"), 17, 400, kSkinTextColour, 6);
    AddLabel(SecondaryDnsLabel, QStringLiteral("Secondary DNS"), 17, 400, kSkinTextColour, 6);
    // Only the three required fields get a red mark; the DNS rows get a grey "(optional)" instead.
    for (int mark : {LockCodeMark, ConfirmMark, AcNameMark})
        AddLabel(mark, QStringLiteral("*"), 16, 400, kMarkRed, 4);
    for (int optional : {PrimaryOptional, SecondaryOptional})
        AddLabel(optional, QStringLiteral("(optional)"), 16, 400, kOptionalGrey);

    for (int line : {UpperLine, LowerLine}) {
        auto* separator = new CColorLine(this);
        separator->color = kSkinLineColour;
        controls[line] = separator;
    }
}

void CAntiTheftProtectionDlg::AddButtons() {
    const SkinImagePaths& skin = SkinImages();
    auto* apply = new CTButtonPicture(this);
    apply->setText(QStringLiteral("Apply"));
    StyleApplyButton(apply);
    auto* cancel = new CTButtonPicture(this);
    cancel->setText(QStringLiteral("Cancel"));
    StyleCancelButton(cancel);
    auto* close = new CTButtonPicture(this);
    // The close button gets no text, and its click is wired below to the same slot as Cancel.
    StyleChildCloseButton(close);
    auto* switch_button = new CTButtonPicture(this);
    controls[ApplyButtonId] = apply;
    controls[CancelButtonId] = cancel;
    controls[CloseButtonId] = close;
    controls[SwitchButtonId] = switch_button;
    const QString template_image = Path(skin.btn_template);
    for (const auto& [id, caption] : {std::pair{LoadTemplateButton, "Load template"},
                                      std::pair{SaveTemplateButton, "Save as template"}}) {
        auto* button = new CTButtonPicture(this);
        button->setText(QString::fromUtf8(caption));
        // One image for all four states, so hovering shows only through text_color_hover.
        button->SetImages(template_image, template_image, template_image, template_image);
        button->text_color_normal = button->text_color_disabled = kSkinRed;
        button->text_color_hover = QColor(180, 15, 0);
        button->font_face = kSkinFace;
        button->font_height = 17;
        button->font_weight = 400;
        controls[id] = button;
    }

    connect(apply, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::OnApply);
    connect(cancel, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::OnCancel);
    connect(close, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::OnCancel);
    connect(switch_button, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::OnSwitch);
    // The cast is needed because controls stores QWidget*, while connecting clicked needs a button
    // sender.
    connect(static_cast<CTButtonPicture*>(controls.at(LoadTemplateButton)), &QAbstractButton::clicked, this,
            &CAntiTheftProtectionDlg::OnLoadTemplate);
    connect(static_cast<CTButtonPicture*>(controls.at(SaveTemplateButton)), &QAbstractButton::clicked, this,
            &CAntiTheftProtectionDlg::OnSaveTemplate);
}

void CAntiTheftProtectionDlg::PlaceControls() {
    // Assigning replaces the whole map; it lists one rectangle for each of the 27 controls
    // created, and every one is applied below.
    full_layout = {
        {Title, {22, 11, 144, 18}},
        {CloseButtonId, {388, 12, 16, 16}},
        {UpperLine, {0, 39, 420, 1}},
        {LowerLine, {0, 370, 420, 1}},
        {LoadTemplateButton, {160, 48, 108, 24}},
        {SaveTemplateButton, {280, 48, 124, 24}},
        {LockCodeMark, {80, 93, 7, 7}},
        {LockCodeLabel, LabelRect(151, 91, 18)},
        {LockCodeBox, {163, 88, 180, 24}},
        {ConfirmMark, {30, 129, 7, 7}},
        {ConfirmLabel, LabelRect(151, 127, 18)},
        {ConfirmBox, {163, 124, 180, 24}},
        // Wider and taller than the box above it: its lines are fixed and the fonts found here run
        // wider, so a 180 by 56 block would wrap them and cut the last off.
        {Description, {163, 154, 245, 68}},
        {SwitchLabel, LabelRect(151, 224, 18)},
        {EnableLabel, {200, 224, 60, 18}},
        {SwitchButtonId, {163, 226, 28, 16}},
        {AcNameLabel, LabelRect(151, 261, 18)},
        {AcNameBox, {163, 258, 180, 24}},
        {AcNameMark, {86, 263, 7, 7}},
        {PrimaryDnsLabel, LabelRect(151, 297, 18)},
        {PrimaryDnsBox, {163, 294, 180, 24}},
        {PrimaryOptional, {349, 297, 67, 18}},
        {SecondaryDnsLabel, LabelRect(151, 333, 18)},
        {SecondaryDnsBox, {163, 330, 180, 24}},
        {SecondaryOptional, {349, 333, 67, 18}},
        {CancelButtonId, {252, 386, 71, 27}},
        {ApplyButtonId, {332, 386, 67, 27}},
    };
    for (const auto& [id, rect] : full_layout)
        controls.at(id)->setGeometry(rect);
    // The marks sit just left of their label's text, wherever the font ends it.
    for (const auto& [mark, label] :
         {std::pair{LockCodeMark, LockCodeLabel}, std::pair{ConfirmMark, ConfirmLabel},
          std::pair{AcNameMark, AcNameLabel}}) {
        auto* text = static_cast<CTStaticGdiplus*>(controls.at(label));
        // The labels end at x 151 (their LabelRect right edge), so this is where the text begins
        // once measured in the label's own font.
        const int text_left = 151 - text->fontMetrics().horizontalAdvance(text->Text());
        QRect& rect = full_layout[mark];
        // For example, a text 70 pixels wide begins at 81; the mark, 7 wide, moves to min(80, 81 -
        // 7 - 1) = 73, and it is never pushed past x 0. The stored rect changes too, so later
        // layouts keep the moved position.
        rect.moveLeft(std::max(0, std::min(rect.left(), text_left - rect.width() - 1)));
        controls.at(mark)->setGeometry(rect);
    }
}

QWidget* CAntiTheftProtectionDlg::ControlWidget(int id) const {
    const auto found = controls.find(id);
    // Returns null for an unknown id, where the other lookups here use at() and would throw.
    return found == controls.end() ? nullptr : found->second;
}

CTEditGdiplus* CAntiTheftProtectionDlg::Box(AntiTheftField field) const {
    switch (field) {
        case AntiTheftField::LockCode:
            return static_cast<CTEditGdiplus*>(controls.at(LockCodeBox));
        case AntiTheftField::ConfirmLockCode:
            return static_cast<CTEditGdiplus*>(controls.at(ConfirmBox));
        case AntiTheftField::AcName:
            return static_cast<CTEditGdiplus*>(controls.at(AcNameBox));
        case AntiTheftField::PrimaryDns:
            return static_cast<CTEditGdiplus*>(controls.at(PrimaryDnsBox));
        case AntiTheftField::SecondaryDns:
            return static_cast<CTEditGdiplus*>(controls.at(SecondaryDnsBox));
        case AntiTheftField::None:
            break;
    }
    // AntiTheftField::None, which validation and the save dialog use for "no field to focus", maps
    // to null; callers check for it.
    return nullptr;
}

void CAntiTheftProtectionDlg::SetDevices(SelectionQueue selection_queue) {
    // Replaces any earlier selection and keeps only each device's MAC.
    devices.clear();
    for (const mac_stu& device : selection_queue)
        devices.push_back(device.mac);
    Box(AntiTheftField::LockCode)->setFocus();
}

AntiTheftInput CAntiTheftProtectionDlg::ReadInput() const {
    using enum AntiTheftField;
    AntiTheftInput input;
    // The text is read as the box holds it, so an untouched DNS box gives whatever its placeholder
    // handling leaves there.
    input.lock_code = Utf8(Box(LockCode)->text());
    input.confirm_lock_code = Utf8(Box(ConfirmLockCode)->text());
    input.switch_on = switch_on;
    input.ac_name = Utf8(Box(AcName)->text());
    input.primary_dns = Utf8(Box(PrimaryDns)->text());
    input.secondary_dns = Utf8(Box(SecondaryDns)->text());
    return input;
}

void CAntiTheftProtectionDlg::LoadValues(const TemplateValues& values) {
    using enum AntiTheftField;
    // The template is merged into the current values, so whatever it does not set keeps what the
    // boxes hold now.
    const AntiTheftInput input = ApplyTemplateValues(ReadInput(), values);
    // The layout is not redrawn here; OnLoadTemplate calls UpdateSwitchLayout once the dialog is
    // accepted.
    switch_on = input.switch_on;
    // Pointers into input, which lives until the loop ends.
    const std::pair<AntiTheftField, const std::string*> texts[] = {
        {LockCode, &input.lock_code},
        {ConfirmLockCode, &input.confirm_lock_code},
        {AcName, &input.ac_name},
        {PrimaryDns, &input.primary_dns},
        {SecondaryDns, &input.secondary_dns},
    };
    for (const auto& [field, text] : texts) {
        Box(field)->setText(QString::fromStdString(*text));
        Box(field)->ClearPlaceholderShowing();
    }
}

void CAntiTheftProtectionDlg::UpdateSwitchLayout() {
    // Both pictures come from the skin's image paths.
    const QString image = Path(switch_on ? SkinImages().btn_switch_on : SkinImages().btn_switch_off);
    auto* switch_button = static_cast<CTButtonPicture*>(controls.at(SwitchButtonId));
    // Without its pictures the switch must still show which way it stands.
    switch_button->plain_caption = switch_on ? Tr("On") : Tr("Off");
    switch_button->SetImages(image, image, image, image);

    for (int id : kSwitchedRows)
        controls.at(id)->setVisible(switch_on);
    for (const ShortPlace& place : kShortLayout) {
        // Always starts from the full-layout rectangle, so switching any number of times never
        // adds up offsets.
        QRect rect = full_layout.at(place.id);
        if (!switch_on)
            rect.moveTop(place.top);
        controls.at(place.id)->setGeometry(rect);
    }

    const int height = switch_on ? kFullHeight : kShortHeight;
    resize(kWidth, height);
    ApplyRoundedRegion(this, kWidth, height);
    if (const QWidget* owner = parentWidget())
        move((owner->width() - kWidth) / 2, (owner->height() - height) / 2);
    Box(AntiTheftField::LockCode)->setFocus();
}

void CAntiTheftProtectionDlg::showEvent(QShowEvent* event) {
    CTDialog::showEvent(event);
    // The base handler runs first, and the focus is set again every time the screen is shown.
    Box(AntiTheftField::LockCode)->setFocus();
}

void CAntiTheftProtectionDlg::OnSwitch() {
    switch_on = !switch_on;
    UpdateSwitchLayout();
}

void CAntiTheftProtectionDlg::OnCancel() {
    // The boxes keep their values, so coming back later shows them as left.
    emit ShowScreenRequested(kDevicesScreenId);
}

void CAntiTheftProtectionDlg::ShowNote(const QString& text) {
    CNoteDlg note(Tr("Note"), text, false, this);
    note.exec();
}

void CAntiTheftProtectionDlg::OnApply() {
    const AntiTheftInput input = ReadInput();
    // Validation failure shows the message and focuses the field it names, if any; nothing is
    // sent.
    const AntiTheftCheck check = ValidateAntiTheftInput(input);
    if (!check.Passed()) {
        ShowNote(QString::fromStdString(check.message));
        if (CTEditGdiplus* box = Box(check.focus))
            box->setFocus();
        return;
    }
    // Built before the question, so that a command too long to send is refused with nothing sent.
    std::string command;
    const AntiTheftCheck built = BuildAntiTheftCommand(input, command);
    if (!built.Passed()) {
        ShowNote(QString::fromStdString(built.message));
        return;
    }

    // Only an accepted answer goes on; closing the note any other way leaves the screen as it is.
    CNoteDlg confirm(Tr("Note"), Tr("Are you sure you want to apply configuration?"), true, this);
    if (confirm.exec() != QDialog::Accepted)
        return;
    // Before the devices screen takes over: a refused operation leaves the operator here.
    if (const Problem taken = starter->TakeAdapter(); !taken.Passed()) {
        ShowNote(QString::fromStdString(taken.message));
        return;
    }
    // Shared ownership lets the report outlive this call once it is posted with the start event.
    auto report = std::make_shared<OperationReportBook>(kAntiTheftOperation, KIND_JSON);
    report->SetAntiTheft(input);
    PostOperationStart(devices_screen, WM_ANTITHEFT_START, this, report);
    // The screen switches before the command is sent, so the devices screen is showing when the
    // operation starts.
    emit ShowScreenRequested(kDevicesScreenId);
    SendAntiTheftCommand(command);
}

void CAntiTheftProtectionDlg::SendAntiTheftCommand(const std::string& command) {
    OperationPayload payload;
    payload.kind = KIND_JSON;
    payload.command = command;
    // The start of an operation writes no daily log, so the store's records need no log folder.
    StoreRecords records(store);
    StartOperation(records, *starter, devices, payload);
}

bool CAntiTheftProtectionDlg::RunHidden(QDialog& dialog) {
    hide();
    // The screen is shown again whether the dialog was accepted or not.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    show();
    return accepted;
}

void CAntiTheftProtectionDlg::OnLoadTemplate() {
    CLoadTemplateDlg dialog(*this, window());
    // Only a loaded template changes switch_on, so only then is the layout redrawn.
    if (RunHidden(dialog))
        UpdateSwitchLayout();
}

void CAntiTheftProtectionDlg::OnSaveTemplate() {
    CSaveTemplateDlg dialog(*this, window());
    // Cancelling or a refused value both end up here; the dialog reports which form field, if any,
    // to focus.
    RunHidden(dialog);
    if (CTEditGdiplus* box = Box(dialog.RefusedField()))
        box->setFocus();
}

}  // namespace provix
