#pragma once

#include "gui/ui/CTDialog.h"

#include <QString>

namespace provix {

class CColorLine;
class CTButtonPicture;
class CTStaticGdiplus;

// What the save and load dialogs share: a 420 by 152 white frame with a title, a close button, one
// labelled row between two lines, and "Cancel" beside a confirming button. Cancel and close end it
// with the cancel result.
class TemplateDialogFrame : public CTDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 152;

    CTButtonPicture* ConfirmButton() const { return confirm_button; }
    CTButtonPicture* CancelButton() const { return cancel_button; }
    CTButtonPicture* CloseButton() const { return close_button; }

protected:
    // The texts are English; the dialog translates them once its controls are in.
    TemplateDialogFrame(const QString& title, int title_width, const QString& label, const QString& confirm,
                        QWidget* owner);
    // Rounds and centres the frame on its owner; call once the controls are in.
    void FinishLayout();
    void ShowNote(const QString& text);

    CTStaticGdiplus* title_label;
    CTStaticGdiplus* row_label;
    CTButtonPicture* close_button;
    CColorLine* upper_line;
    CColorLine* lower_line;
    CTButtonPicture* cancel_button;
    CTButtonPicture* confirm_button;
};

}  // namespace provix
