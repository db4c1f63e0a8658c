/*
 * Asks for a template name and saves the form's current values under it in the form's template
 * file. A successful save ends the dialog with OK; a value the form must correct ends it rejected,
 * with RefusedField naming that field; other failures keep it open on the name box.
 */
#include "gui/antitheft/CSaveTemplateDlg.h"

#include "core/antitheft/TemplateActions.h"
#include "gui/antitheft/CAntiTheftProtectionDlg.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTEditGdiplus.h"

namespace provix {

CSaveTemplateDlg::CSaveTemplateDlg(CAntiTheftProtectionDlg& owner_form, QWidget* owner)
    : TemplateDialogFrame(QStringLiteral("Save Template"), 105, QStringLiteral("Template Name:"),
                          QStringLiteral("Save"), owner),
      form(owner_form) {
    name_box = new CTEditGdiplus(this);
    name_box->ApplyCommonEditLook();
    // An empty placeholder in grey, so the name box starts blank.
    name_box->SetPlaceholder(QString(), QColor(128, 128, 128));
    name_box->SetTypingLimit(32);
    name_box->setGeometry(163, 56, 180, 24);
    connect(confirm_button, &QAbstractButton::clicked, this, &CSaveTemplateDlg::OnSave);
    TranslateWindow(this);
    FinishLayout();
    name_box->setFocus();
}

void CSaveTemplateDlg::OnSave() {
    using enum TemplateSaveError;
    const TemplateSaveOutcome outcome =
        SaveTemplate(form.TemplatePath(), name_box->text().toStdString(), TemplateValuesOf(form.ReadInput()));
    if (outcome.error == None) {
        accept();
        return;
    }
    ShowNote(QString::fromStdString(outcome.message));
    // Closing here returns the operator to the form, where OnSaveTemplate focuses the refused
    // field.
    if (outcome.error == UnusableValue) {
        // The name is fine; the value is fixed in the form, where the focus goes.
        refused_field = outcome.focus;
        reject();
        return;
    }
    // A name already in use is cleared so a new one can be typed.
    if (outcome.error == DuplicateName)
        name_box->clear();
    name_box->setFocus();
}

}  // namespace provix
