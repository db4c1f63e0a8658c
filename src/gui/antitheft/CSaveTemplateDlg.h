#pragma once

#include "core/antitheft/AntiTheftCommand.h"
#include "gui/antitheft/TemplateDialogFrame.h"

namespace provix {

class CAntiTheftProtectionDlg;
class CTEditGdiplus;

// Saves the form's switch, AC name and DNS boxes (never the lock code) as a new named template.
class CSaveTemplateDlg : public TemplateDialogFrame {
    Q_OBJECT

public:
    CSaveTemplateDlg(CAntiTheftProtectionDlg& form, QWidget* owner);

    CTEditGdiplus* NameBox() const { return name_box; }
    // The form's box whose value the file could not keep, once a save was refused for it.
    AntiTheftField RefusedField() const { return refused_field; }

public slots:
    void OnSave();

private:
    CAntiTheftProtectionDlg& form;
    CTEditGdiplus* name_box;
    AntiTheftField refused_field = AntiTheftField::None;
};

}  // namespace provix
