/*
 * Builds the frame shared by the template save and load dialogs. The constructor places every
 * control at fixed coordinates on a modal white frame and wires only cancel and close to reject. A
 * subclass then adds its row control, connects the confirm button itself and calls FinishLayout,
 * which rounds the frame and centres it on the owner's window.
 */
#include "gui/antitheft/TemplateDialogFrame.h"

#include "gui/devices/CNoteDlg.h"
#include "gui/ui/CColorLine.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinnedLook.h"

namespace provix {

TemplateDialogFrame::TemplateDialogFrame(const QString& title, int title_width, const QString& label,
                                         const QString& confirm, QWidget* owner)
    : CTDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(true);
    fill_background = true;
    background_color = Qt::white;
    setFixedSize(kWidth, kHeight);
    // A starting position only: FinishLayout replaces it whenever there is an owner widget.
    move(198, 200);

    title_label = new CTStaticGdiplus(this);
    title_label->SetText(title);
    StyleLabel(title_label, 17, 600, kSkinTextColour);
    title_label->setGeometry(16, 11, title_width, 18);

    close_button = new CTButtonPicture(this);
    StyleChildCloseButton(close_button);
    close_button->setGeometry(388, 12, 16, 16);

    row_label = new CTStaticGdiplus(this);
    row_label->SetText(label);
    StyleLabel(row_label, 17, 400, kSkinTextColour);
    // Ends where the row's control begins; the room to its left keeps wider fonts on one line.
    row_label->setGeometry(8, 59, 153, 18);
    row_label->align_code = 6;

    upper_line = new CColorLine(this);
    upper_line->color = kSkinLineColour;
    upper_line->setGeometry(0, 40, kWidth, 1);
    lower_line = new CColorLine(this);
    lower_line->color = kSkinLineColour;
    lower_line->setGeometry(0, 96, kWidth, 1);

    cancel_button = new CTButtonPicture(this);
    cancel_button->setText(QStringLiteral("Cancel"));
    StyleCancelButton(cancel_button);
    cancel_button->setGeometry(252, 112, 71, 27);
    confirm_button = new CTButtonPicture(this);
    confirm_button->setText(confirm);
    StyleApplyButton(confirm_button);
    confirm_button->setGeometry(332, 112, 67, 27);

    // The confirm button is left unconnected here, so it does nothing until the subclass connects
    // it.
    connect(cancel_button, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(close_button, &QAbstractButton::clicked, this, &QDialog::reject);
}

void TemplateDialogFrame::FinishLayout() {
    ApplyRoundedRegion(this, kWidth, kHeight);
    // Centres on the owner's top-level window rather than the owner widget; for an owner window at
    // (100,100) sized 817 by 540 the centre is (508,369), the frame's own centre is (209,75), so
    // the frame moves to (299,294).
    if (const QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->geometry();
        move(area.center() - rect().center());
    }
}

void TemplateDialogFrame::ShowNote(const QString& text) {
    CNoteDlg note(Tr("Note"), text, false, this);
    note.exec();
}

}  // namespace provix
