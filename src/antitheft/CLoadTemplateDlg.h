/*
 * Declares a template dialog frame that keeps its own TemplateStore, a combo box of template names
 * with a context menu, and a delete button beside a QTimer and UpdateDeleteButton. The form it
 * fills is held by reference and supplied at construction.
 */
#pragma once

#include "antitheft/TemplateDialogFrame.h"
#include "antitheft/TemplateStore.h"

#include <QTimer>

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
    void OnDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateDeleteButton();

    // Held by reference: the form passed to the constructor must outlive this dialog.
    CAntiTheftProtectionDlg& form;
    TemplateStore store;
    CCustomComboBox* template_list;
    CTButtonPicture* delete_button;
    QMenu* list_menu;
    QTimer delete_button_timer;
};

}  // namespace provix
