/*
 * Translates a window's fixed texts through TranslateText. TranslateWindow translates the dialog's
 * caption, then walks all descendant widgets: drop-down lists go to TranslateComboItems and other
 * controls go to TranslateControl. A dynamic property set by MarkTranslated stops any widget from
 * being translated twice. TranslateMenu walks actions and submenus recursively with the same
 * length rule as captions.
 */
#include "gui/language/WindowTranslation.h"

#include "core/language/Translation.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QWidget>

#include <vector>

namespace provix {

namespace {

// Marks a widget as translated. A property dies with its widget, so a new widget that happens to
// get a freed address is still translated.
constexpr const char* kTranslatedProperty = "provixTranslated";

// Same limits as the texts the language files are written for.
constexpr qsizetype kMaxCaption = 2047;
constexpr qsizetype kMaxControlText = 1023;

// Converts to a std::string for the lookup and back. An empty result means no translation, and
// callers decide what to keep.
QString Translate(const QString& text) {
    return QString::fromStdString(TranslateText(text.toStdString()));
}

bool MarkTranslated(QObject* object) {
    // The first call marks the object and returns true; every later call on the same object
    // returns false.
    if (object->property(kTranslatedProperty).toBool())
        return false;
    object->setProperty(kTranslatedProperty, true);
    return true;
}

// What the operator types and what lists data is never translated.
bool IsInputOrDataView(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QProgressBar*>(widget) != nullptr;
}

bool Translatable(const QString& text, qsizetype limit) {
    // Empty texts, "..." and over-long texts are left alone. For example, a 1024-character label
    // keeps its text.
    return !text.isEmpty() && text != QLatin1String("...") && text.size() <= limit;
}

void TranslateControl(QWidget* widget) {
    // The first matching type wins. A widget of none of these types keeps its text.
    if (auto* label = qobject_cast<CTStaticGdiplus*>(widget)) {
        if (Translatable(label->Text(), kMaxControlText))
            label->SetText(TranslateControlText(label->Text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (Translatable(button->text(), kMaxControlText))
            button->setText(TranslateControlText(button->text()));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (Translatable(label->text(), kMaxControlText))
            label->setText(TranslateControlText(label->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        if (Translatable(group->title(), kMaxControlText)) {
            // Follows the same rule as TranslateControlText: an empty translation keeps the title.
            const QString t = Translate(group->title());
            if (!t.isEmpty())
                group->setTitle(t);
        }
    }
}

}  // namespace

QString TranslateControlText(const QString& text) {
    const QString t = Translate(text);
    return t.isEmpty() ? text : t;
}

void TranslateWindow(QWidget* dialog) {
    if (dialog == nullptr || !MarkTranslated(dialog))
        return;

    // A longer caption is looked up by its first 2047 characters only.
    const QString caption = dialog->windowTitle().left(kMaxCaption);
    if (!caption.isEmpty()) {
        const QString t = Translate(caption);
        // The title is set only when the translation is non-empty and differs from the caption. An
        // untranslated long caption therefore keeps its full text.
        if (!t.isEmpty() && t != caption)
            dialog->setWindowTitle(t);
    }

    // findChildren searches all descendants, not just direct children. The list is built once
    // before any text changes.
    const QList<QWidget*> descendants = dialog->findChildren<QWidget*>();
    for (QWidget* widget : descendants) {
        // Marking happens before the input check, so input and data views are marked too and are
        // skipped just as quickly on any later call.
        if (!MarkTranslated(widget) || IsInputOrDataView(widget))
            continue;
        // Both combo types take their items path and continue, so their text never also goes
        // through TranslateControl.
        if (auto* combo = qobject_cast<CCustomComboBox*>(widget)) {
            TranslateComboItems(combo);
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            TranslateComboItems(combo);
            continue;
        }
        TranslateControl(widget);
    }
}

void TranslateComboItems(CCustomComboBox* combo) {
    if (combo == nullptr)
        return;
    // The selection and the items are saved before ResetItems clears them.
    const int selected = combo->CurrentIndex();
    const int count = combo->Items().Count();
    std::vector<DropListItem> saved;
    saved.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        saved.push_back(combo->Items().Item(i));
    // Rebuilt in order, each item keeping its picture and enabled state; the selection is put
    // back by position.
    const QSignalBlocker quiet(combo);
    // Signals are blocked, so listeners do not see ResetItems's change to -1 or the later restore.
    // To them, the selection never changes.
    combo->ResetItems();
    for (const DropListItem& item : saved) {
        const int index = combo->AddItem(Translate(item.text), item.value);
        // A negative index means the item was not added, so it gets no picture or enabled state.
        if (index < 0)
            continue;
        combo->SetItemPicture(index, item.picture);
        combo->SetItemEnabled(index, item.enabled);
    }
    if (selected >= 0 && selected < count)
        combo->SetCurrentIndex(selected);
}

void TranslateComboItems(QComboBox* combo) {
    if (combo == nullptr)
        return;
    const int selected = combo->currentIndex();
    // Blocking keeps text changes and the restored index from emitting signals while items are
    // translated.
    const QSignalBlocker quiet(combo);
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemText(i, Translate(combo->itemText(i)));
    if (selected >= 0 && selected < combo->count())
        combo->setCurrentIndex(selected);
}

void TranslateMenu(QMenu* menu) {
    if (menu == nullptr)
        return;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Uses the same caption rule as TranslateWindow: the first 2047 characters are looked up,
        // and the text is replaced only by a non-empty translation that differs from it.
        const QString text = action->text().left(kMaxCaption);
        if (!text.isEmpty()) {
            const QString t = Translate(text);
            if (!t.isEmpty() && t != text)
                action->setText(t);
        }
        // Recursion goes as deep as the menus are nested.
        if (QMenu* submenu = action->menu())
            TranslateMenu(submenu);
    }
}

}  // namespace provix
