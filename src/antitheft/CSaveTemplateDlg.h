#pragma once

#include "antitheft/TemplateDialogFrame.h"

namespace provix {

class CAntiTheftProtectionDlg;
class CTEditGdiplus;

// Saves the form's switch, AC name and DNS boxes (never the lock code) as a new named template.
class CSaveTemplateDlg : public TemplateDialogFrame {
    Q_OBJECT

public:
    CSaveTemplateDlg(CAntiTheftProtectionDlg& form, QWidget* owner);

    CTEditGdiplus* NameBox() const { return name_box; }

public slots:
    void OnSave();

private:
    CAntiTheftProtectionDlg& form;
    CTEditGdiplus* name_box;
};

}  // namespace provix
