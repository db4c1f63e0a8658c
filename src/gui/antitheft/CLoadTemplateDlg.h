#pragma once

#include "core/antitheft/TemplateStore.h"
#include "gui/antitheft/TemplateDialogFrame.h"

#include <QTimer>

#include <string>
#include <vector>

class QMenu;

namespace provix {

class CAntiTheftProtectionDlg;
class CCustomComboBox;

// Lists the saved templates, loads one into the form (ending with OK) and deletes them.
class CLoadTemplateDlg : public TemplateDialogFrame {
    Q_OBJECT

public:
    static constexpr int kDeleteButtonPeriodMs = 100;

    CLoadTemplateDlg(CAntiTheftProtectionDlg& form, QWidget* owner);

    CCustomComboBox* TemplateList() const { return template_list; }
    CTButtonPicture* DeleteButton() const { return delete_button; }
    QMenu* ListMenu() const { return list_menu; }

public slots:
    void OnLoad();
    // The list's "Edit": loads the entry shown in the list, and does nothing without one.
    void OnEdit();
    void OnDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateDeleteButton();
    // The selected entry's name as the file stores it (bytes that need not be UTF-8); empty for none.
    std::string SelectedName() const;

    CAntiTheftProtectionDlg& form;
    TemplateStore store;
    // The list's names as stored, entry by entry.
    std::vector<std::string> stored_names;
    CCustomComboBox* template_list;
    CTButtonPicture* delete_button;
    QMenu* list_menu;
    QTimer delete_button_timer;
};

}  // namespace provix
