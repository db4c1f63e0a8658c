#include "gui/antitheft/CLoadTemplateDlg.h"

#include "core/antitheft/TemplateActions.h"
#include "core/settings/AppSettings.h"
#include "core/util/Utf8Text.h"
#include "gui/antitheft/CAntiTheftProtectionDlg.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinResources.h"
#include "gui/ui/SkinnedLook.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace provix {

namespace {

// A name from a file written in another code page is shown as that code page's letters would
// most likely read; the entry keeps its stored bytes all the same.
QString DisplayName(const std::string& name) {
    return QString::fromStdString(IsValidUtf8(name) ? name : Cp1252ToUtf8(name));
}

}  // namespace

CLoadTemplateDlg::CLoadTemplateDlg(CAntiTheftProtectionDlg& owner_form, QWidget* owner)
    : TemplateDialogFrame(QStringLiteral("Load Template"), 106, QStringLiteral("Select Template:"),
                          QStringLiteral("Load"), owner),
      form(owner_form) {
    // The list starts 8 pixels further right than the save dialog's box; the label ends there too.
    row_label->setGeometry(8, 59, 161, 18);

    template_list = new CCustomComboBox(this);
    template_list->setGeometry(171, 59, 180, 24);
    template_list->field_height = 24;
    template_list->item_height = 20;
    template_list->icon_size = QSize(16, 16);
    template_list->item_font = SkinFont(kSkinFace, 16, 400);
    template_list->highlight_background = QColor(251, 232, 233);
    template_list->highlight_text = kSkinRed;
    template_list->border_active = kSkinRed;
    template_list->border_normal = QColor(180, 180, 180);
    const SkinImagePaths& skin = SkinImages();
    const QString arrow = Path(skin.combox_down);
    template_list->SetArrowImages(arrow, arrow, arrow, arrow);
    template_list->installEventFilter(this);

    delete_button = new CTButtonPicture(this);
    delete_button->plain_caption = QStringLiteral("\u00d7");
    delete_button->SetImages(Path(skin.btn_close_normal), Path(skin.btn_close_over),
                             Path(skin.btn_close_down), Path(skin.btn_close_normal));
    delete_button->setGeometry(357, 62, 24, 24);
    delete_button->hide();

    list_menu = new QMenu(this);
    list_menu->setStyleSheet(QStringLiteral("QMenu { background: white; }"));
    // What "Edit" offers is loading the entry under the pointer into the form, where it is edited.
    list_menu->addAction(QStringLiteral("Edit"), this, &CLoadTemplateDlg::OnEdit);

    connect(confirm_button, &QAbstractButton::clicked, this, &CLoadTemplateDlg::OnLoad);
    connect(delete_button, &QAbstractButton::clicked, this, &CLoadTemplateDlg::OnDelete);
    TranslateWindow(this);
    TranslateMenu(list_menu);
    FinishLayout();

    if (const Problem loaded = store.Load(form.TemplatePath()); !loaded.Passed()) {
        ShowNote(QString::fromStdString(loaded.message));
    } else {
        for (const std::string& name : store.SectionNames()) {
            stored_names.push_back(name);
            const int index = template_list->AddItem(DisplayName(name));
            if (name == form.lastTemplateName)
                template_list->SetCurrentIndex(index);
        }
    }

    delete_button_timer.setInterval(kDeleteButtonPeriodMs);
    connect(&delete_button_timer, &QTimer::timeout, this, &CLoadTemplateDlg::UpdateDeleteButton);
    delete_button_timer.start();
}

void CLoadTemplateDlg::UpdateDeleteButton() {
    delete_button->setVisible(template_list->CurrentIndex() >= 0);
}

void CLoadTemplateDlg::OnDelete() {
    const int index = template_list->CurrentIndex();
    const TemplateDeleteOutcome outcome = DeleteTemplate(form.TemplatePath(), SelectedName());
    // A name the file no longer holds (deleted elsewhere meanwhile) leaves the list like a deleted one.
    if (outcome.error != TemplateDeleteError::None && outcome.error != TemplateDeleteError::MissingName) {
        // Left in the list: the file still holds it.
        ShowNote(QString::fromStdString(outcome.message));
        return;
    }
    if (index >= 0) {
        template_list->RemoveItem(index);
        stored_names.erase(stored_names.begin() + index);
    }
    if (template_list->Items().Count() > 0)
        template_list->SetCurrentIndex(0);
    UpdateDeleteButton();
}

void CLoadTemplateDlg::OnLoad() {
    const bool selected = template_list->CurrentIndex() >= 0;
    const std::string name = SelectedName();
    form.LoadValues(ReadTemplateValues(store, name));
    if (selected)
        form.lastTemplateName = TrimmedTemplateName(name);
    accept();
}

void CLoadTemplateDlg::OnEdit() {
    // The list shows its entry in the field; with none there, there is nothing under the pointer.
    if (template_list->CurrentIndex() >= 0)
        OnLoad();
}

std::string CLoadTemplateDlg::SelectedName() const {
    const int index = template_list->CurrentIndex();
    return index >= 0 && index < static_cast<int>(stored_names.size()) ? stored_names[index] : std::string();
}

bool CLoadTemplateDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == template_list && event->type() == QEvent::ContextMenu) {
        if (template_list->CurrentIndex() >= 0)
            list_menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return TemplateDialogFrame::eventFilter(watched, event);
}

}  // namespace provix
