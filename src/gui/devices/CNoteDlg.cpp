/*
 * Builds the program's modal message box: a frameless dialog with a title, a read-only note, and
 * an Ok button plus an optional Cancel. The constructor measures how tall the note lays out, then
 * sets the dialog's height and every control below the note from that. exec() looks at two static
 * test answers in order before showing anything: first the one-shot next_answer, which it
 * consumes, then answer_hook, which stays until it is replaced. Only when neither is set does the
 * dialog actually show. Ok accepts, while Cancel and the close button reject.
 */
#include "gui/devices/CNoteDlg.h"

#include "core/language/Translation.h"
#include "core/settings/AppSettings.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CColorLine.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinResources.h"

#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace provix {

namespace {

const QString kFace = QStringLiteral("Microsoft YaHei");
const QColor kTextColor(68, 68, 79);
const QColor kRed(216, 34, 40);
const QColor kLineColor(235, 238, 237);
constexpr int kWidth = 415;
constexpr int kHeight = 162;
const QRect kNoteArea(65, 49, 320, 60);
// Beyond this the note scrolls instead of growing further.
constexpr int kMostExtraHeight = 420;

}  // namespace

// Shared by every CNoteDlg. next_answer serves a single exec() and is then cleared; answer_hook
// answers every exec() until an empty function replaces it.
std::optional<int> CNoteDlg::next_answer;
std::function<int(const CNoteDlg&)> CNoteDlg::answer_hook;

// With no owner the parent is whatever window is active at construction, and that can be null when
// none is active.
CNoteDlg::CNoteDlg(const QString& title_text, const QString& note_text, bool with_cancel, QWidget* owner)
    : CTDialog(owner != nullptr ? owner : QApplication::activeWindow(), Qt::Dialog | Qt::FramelessWindowHint),
      title(title_text),
      note(note_text),
      show_cancel(with_cancel) {
    setModal(true);
    setWindowTitle(title);

    fill_background = true;
    background_color = QColor(248, 248, 248);
    drag_enabled = true;

    title_label = new CTStaticGdiplus(this);
    close_button = new CTButtonPicture(this);
    title_line = new CColorLine(this);
    note_view = new QTextEdit(this);
    bottom_line = new CColorLine(this);
    cancel_button = new CTButtonPicture(this);
    ok_button = new CTButtonPicture(this);

    title_label->setGeometry(16, 11, 105, 18);
    close_button->setGeometry(388, 12, 16, 16);
    title_line->setGeometry(0, 35, 420, 1);
    title_line->color = kLineColor;
    bottom_line->color = kLineColor;
    bottom_line->hide();

    title_label->SetTextFont(kFace, 17, 600);
    title_label->text_color_normal = title_label->text_color_hover = kTextColor;
    title_label->text_color_pressed = title_label->text_color_disabled = kTextColor;
    title_label->SetText(title);

    note_view->setReadOnly(true);
    note_view->setFrameShape(QFrame::NoFrame);
    note_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    note_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    note_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    note_view->setFont(SkinFont(kFace, 17, 400));
    QPalette note_palette = note_view->palette();
    // A transparent base, together with the viewport not filling itself, lets the dialog's own
    // background show behind the note.
    note_palette.setColor(QPalette::Base, Qt::transparent);
    note_palette.setColor(QPalette::Text, kTextColor);
    note_view->setPalette(note_palette);
    note_view->viewport()->setAutoFillBackground(false);
    // A zero margin keeps the text flush with the note area and makes the view agree with the
    // measurement below, which also uses margin 0.
    note_view->document()->setDocumentMargin(0);
    note_view->setPlainText(note);

    // A long command or error text makes the dialog taller rather than being cut off; a short one
    // stays centred in the usual area.
    // Measured on a copy: the view lays its own document out at its current width, which is not the
    // note area's until the view is placed (and differs between window systems before it is shown).
    QTextDocument measure;
    // The copy gets the view's font, margin and text, so its height is the height the view will
    // need at the note area's width.
    measure.setDefaultFont(note_view->font());
    measure.setDocumentMargin(0);
    measure.setPlainText(note);
    measure.setTextWidth(kNoteArea.width());
    // needed is rounded up so no partial line is cut. Examples: needed 40 gives extra
    // clamp(-20,0,420) = 0 and height 162; needed 100 gives extra 40 and height 202; needed 600
    // gives extra 420 and height 582.
    const int needed = static_cast<int>(std::ceil(measure.size().height()));
    const int extra = std::clamp(needed - kNoteArea.height(), 0, kMostExtraHeight);
    const int height = kHeight + extra;
    setFixedSize(kWidth, height);
    if (extra > 0) {
        note_view->setGeometry(kNoteArea.adjusted(0, 0, 0, extra));
    } else {
        // A short note is centred inside the 60-pixel area. For needed 40, top = 49 + (60-40)/2 =
        // 59 and the view is 40 high.
        const int top = kNoteArea.top() + (kNoteArea.height() - needed) / 2;
        note_view->setGeometry(kNoteArea.left(), top, kNoteArea.width(), needed);
    }
    // This is true only once extra has hit its 420 cap. For needed 600, 600 > 60 + 420, so the
    // note scrolls; below the cap the view is always tall enough.
    note_view->setVerticalScrollBarPolicy(needed > kNoteArea.height() + extra ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
    // The line and both buttons move down by extra so they stay under the grown note area.
    bottom_line->setGeometry(0, 116 + extra, 420, 1);
    cancel_button->setGeometry(252, 128 + extra, 71, 27);
    ok_button->setGeometry(332, 128 + extra, 67, 27);

    const SkinImagePaths& skin = SkinImages();
    ok_button->setText(TranslateControlText(QStringLiteral("Ok")));
    ok_button->SetImages(Path(skin.apply_btn_normal), Path(skin.apply_btn_over), Path(skin.apply_btn_down),
                         Path(skin.apply_btn_disable));
    ok_button->font_face = kFace;
    ok_button->font_height = 17;
    ok_button->font_weight = 400;

    close_button->plain_caption = QStringLiteral("\u00d7");
    close_button->SetImages(Path(skin.btn_child_close2), Path(skin.btn_child_close2),
                            Path(skin.btn_child_close2), Path(skin.btn_child_close2));

    cancel_button->setText(TranslateControlText(QStringLiteral("Cancel")));
    cancel_button->SetImages(Path(skin.cancel_btn_normal), Path(skin.cancel_btn_over),
                             Path(skin.cancel_btn_down), Path(skin.cancel_btn_normal));
    cancel_button->text_color_normal = kTextColor;
    cancel_button->text_color_hover = kRed;
    cancel_button->text_color_disabled = kTextColor;
    cancel_button->font_face = kFace;
    cancel_button->font_height = 17;
    cancel_button->font_weight = 400;
    cancel_button->setVisible(show_cancel);

    connect(ok_button, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(close_button, &QAbstractButton::clicked, this, &QDialog::reject);

    // This uses the computed height, not kHeight, so the rounded shape covers the grown dialog.
    ApplyRoundedRegion(this, kWidth, height);
    ok_button->setFocus();
}

int CNoteDlg::exec() {
    // The one-shot answer wins over the hook. It is reset before returning, so the following
    // exec() falls through to the hook or to the real dialog.
    if (next_answer) {
        const int answer = *next_answer;
        next_answer.reset();
        // setResult keeps result() in line with the returned value for callers that read it
        // afterwards.
        setResult(answer);
        return answer;
    }
    if (answer_hook) {
        const int answer = answer_hook(*this);
        setResult(answer);
        return answer;
    }
    // Reached only when no test answer is set; this shows the dialog and blocks until Ok, Cancel
    // or close ends it.
    return CTDialog::exec();
}

void CNoteDlg::SetNextAnswer(int answer) {
    next_answer = answer;
}

void CNoteDlg::ClearNextAnswer() {
    next_answer.reset();
}

void CNoteDlg::SetAnswerHook(std::function<int(const CNoteDlg&)> answer) {
    answer_hook = std::move(answer);
}

}  // namespace provix
