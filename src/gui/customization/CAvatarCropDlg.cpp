/*
 * Lays out a fixed-size, frameless, modal dialog around an image canvas. It loads the input
 * picture when first shown; on Apply it saves the crop under the output folder and accepts. Each
 * control is created into the id-keyed controls map, translated, and then placed from one table,
 * and ControlWidget and TitleText look controls up by id. Loading happens in the first showEvent,
 * guarded by the loaded flag, so hiding and showing the dialog again does not reload it.
 */
#include "gui/customization/CAvatarCropDlg.h"

#include "core/customization/CropGeometry.h"
#include "core/util/LocalTime.h"
#include "gui/customization/CImagePreviewCtrl.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CColorLine.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinnedLook.h"

#include <QApplication>
#include <QFileInfo>
#include <QShowEvent>

#include <ctime>

namespace provix {

namespace {

const QColor kHintGrey(181, 181, 190);

}  // namespace

CAvatarCropDlg::CAvatarCropDlg(const QString& input, QWidget* parent, const std::string& folder)
    : CTDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), input_path(input), output_folder(folder) {
    setWindowTitle(QStringLiteral("Image Cropping"));
    setModal(true);
    fill_background = true;
    background_color = Qt::white;
    drag_enabled = true;
    setFixedSize(kWidth, kHeight);

    AddLabel(Title, QStringLiteral("Image Cropping"), 17, 600, kSkinTextColour);
    AddLabel(
        Hint,
        // One translation key: the language files write the break the same way.
        QStringLiteral("Supports mouse dragging of the original image and the cropping area,\\nand supports "
                       "zooming in/out display via the scroll wheel."),
        16, 400, kHintGrey);
    // The two separators differ only by id; their positions come from the layout table below.
    for (int line : {UpperLine, LowerLine}) {
        auto* separator = new CColorLine(this);
        separator->color = QColor(235, 237, 237);
        controls[line] = separator;
    }
    canvas = new CImagePreviewCtrl(this);
    controls[CanvasId] = canvas;
    // Sizing the frame is new to the described dialog, so it is said on a line of its own.
    AddLabel(FrameHint,
             QStringLiteral("Ctrl+wheel or Fit sizes the frame; all of it is scaled to 229\u00d751."), 12,
             400, kHintGrey);
    auto* fit = new CTButtonPicture(this);
    fit->setText(QStringLiteral("Fit"));
    StyleCancelButton(fit);
    controls[FitButtonId] = fit;

    const ChildScreenButtons buttons = AddChildScreenButtons(this);
    controls[CloseButtonId] = buttons.close;
    controls[CancelButtonId] = buttons.cancel;
    controls[ApplyButtonId] = buttons.apply;
    TranslateWindow(this);

    // Rectangles in dialog pixels for the 420-wide dialog. Every control made above except Fit and
    // FrameHint is placed here, and at() throws if an id was never added.
    const std::pair<int, QRect> layout[] = {
        {Title, {16, 18, 358, 48}},           {CloseButtonId, {388, 18, 16, 16}},
        {UpperLine, {0, 64, 420, 1}},         {CanvasId, {16, 70, 387, 118}},
        {Hint, {16, 194, 387, 20}},           {LowerLine, {0, 232, 420, 1}},
        {CancelButtonId, {252, 242, 71, 27}}, {ApplyButtonId, {332, 242, 67, 27}},
    };
    for (const auto& [id, rect] : layout)
        controls.at(id)->setGeometry(rect);
    // The two hint lines need more than the 20 pixels of one.
    controls.at(Hint)->setGeometry(16, 194, 387, 36);
    // Called once the hint has its final 36-pixel height, with the same font values AddLabel was
    // given.
    FitLabelFont(static_cast<CTStaticGdiplus*>(controls.at(Hint)), 16, 400);
    // Left of Cancel, below the lower line, where the dialog has room.
    fit->setGeometry(16, 242, 48, 27);
    controls.at(FrameHint)->setGeometry(70, 237, 178, 36);

    connect(buttons.close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(buttons.cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(buttons.apply, &QAbstractButton::clicked, this, &CAvatarCropDlg::OnApply);
    // Fit goes straight to the canvas; the dialog keeps no frame state of its own.
    connect(fit, &QAbstractButton::clicked, canvas, &CImagePreviewCtrl::FitFrame);
    // Uses the same fixed size as setFixedSize, so the rounded outline matches the dialog.
    ApplyRoundedRegion(this, kWidth, kHeight);
    // Centres on the parent's top-level window. With that window centred at (960, 540) and this
    // rect's centre at (209, 137), the dialog moves to (751, 403).
    if (parent != nullptr)
        move(parent->window()->geometry().center() - rect().center());
}

CTStaticGdiplus* CAvatarCropDlg::AddLabel(int id, const QString& text, int pixel_height, int weight,
                                          const QColor& colour) {
    // Every label here gets align_code 0 and is stored under its id, replacing nothing since each
    // id is used once.
    auto* label = new CTStaticGdiplus(this);
    label->SetText(text);
    StyleLabel(label, pixel_height, weight, colour);
    label->align_code = 0;
    controls[id] = label;
    return label;
}

// Returns nullptr for an unknown id, where controls.at() would throw.
QWidget* CAvatarCropDlg::ControlWidget(int id) const {
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

QString CAvatarCropDlg::TitleText() const {
    // Relies on Title holding the CTStaticGdiplus that the constructor put there.
    return static_cast<CTStaticGdiplus*>(controls.at(Title))->Text();
}

void CAvatarCropDlg::showEvent(QShowEvent* event) {
    // The base handles the event first; the picture is loaded only on the first show.
    CTDialog::showEvent(event);
    if (!loaded)
        LoadInput();
}

bool CAvatarCropDlg::LoadInput() {
    // Set before the attempt, so a failed load is not retried on a later show. The canvas then
    // stays empty, and OnApply returns at its HasImage check.
    loaded = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = canvas->LoadPicture(input_path);
    // The wait cursor is restored before any note, so the note shows the normal cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        CNoteDlg note(
            Tr("Note"),
            Tr("Image loading failed!Please confirm that the file format is correct (supports PNG / JPG "
               "/ BMP)."),
            false, this);
        note.exec();
        return false;
    }
    // Only the file name is added, not its folder: "/home/u/a.png" gives the translated title
    // followed by " - [a.png]".
    static_cast<CTStaticGdiplus*>(controls.at(Title))
        ->SetText(Tr("Image Cropping") + QStringLiteral(" - [%1]").arg(QFileInfo(input_path).fileName()));
    return true;
}

void CAvatarCropDlg::OnApply() {
    // With no image, Apply does nothing and the dialog stays open.
    if (!canvas->HasImage())
        return;
    const std::tm local = LocalTimeNow();
    // CroppedLogoPath builds the name from the input path, the current local hour, minute and
    // second, and the output folder.
    const QString output = QString::fromStdString(
        CroppedLogoPath(input_path.toStdString(), local.tm_hour, local.tm_min, local.tm_sec, output_folder));
    QString why;
    // On failure, why receives the reason and the dialog stays open.
    if (!canvas->SaveCrop(output, why)) {
        // The operator would otherwise press Apply again and again with nothing happening.
        CNoteDlg note(
            Tr("Note"),
            Tr("The cropped image could not be saved:\\n%s")
                .replace(QStringLiteral("%s"), output + QStringLiteral(" (") + why + QStringLiteral(")")),
            false, this);
        note.exec();
        return;
    }
    // Set only after a successful save and before accept, so a caller that sees Accepted from exec
    // finds the path here.
    result_path = output;
    accept();
}

}  // namespace provix
