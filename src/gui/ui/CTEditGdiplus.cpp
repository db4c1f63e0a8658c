/*
 * Turns a frameless line edit into a skinned box: it paints its own background and a border whose
 * colour follows disabled, focus and hover state, and leaves only the text to the line edit by
 * making the palette's base transparent. A placeholder is shown as real text in its own colour,
 * put in and taken out on focus changes through the placeholder helpers. An optional typing limit
 * works through a validator that cuts only what the operator typed or pasted, told apart from the
 * owner's setText by a counter raised around input events.
 */
#include "gui/ui/CTEditGdiplus.h"

#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QValidator>

#include <algorithm>

namespace provix {

CTEditGdiplus::CTEditGdiplus(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_Hover);
    // 100 tenths of a point is 10 pt.
    SetEditFont(QStringLiteral("Microsoft YaHei"), 100, false);
    // The text sits 6 pixels inside the border; QLineEdit centres one line vertically.
    setTextMargins(4, 0, 4, 0);
    // Every text change, the owner's setText included, goes through the placeholder helper and
    // recolours the text.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        PlaceholderOnTextChanged(placeholder, text);
        UpdateTextColor();
    });
    UpdateTextColor();
}

void CTEditGdiplus::ApplyCommonEditLook() {
    SetEditFont(QStringLiteral("Microsoft YaHei"), 96, false);
    text_color = QColor(0, 0, 0);
    background_color = QColor(255, 255, 255);
    border_color_normal = QColor(213, 213, 220);
    border_color_hover = QColor(216, 34, 40);
    border_color_focus = QColor(216, 34, 40);
    border_color_disabled = QColor(0, 0, 0);
    radius_x = 4;
    radius_y = 4;
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UpdateTextColor();
}

// Sizes are in tenths of a point with a floor of 10, so 96 gives 9.6 pt and anything below 10
// gives 1 pt.
void CTEditGdiplus::SetEditFont(const QString& face, int tenths_of_point, bool bold, bool italic,
                                bool underline) {
    QFont edit_font(face);
    edit_font.setPointSizeF(std::max(tenths_of_point, 10) / 10.0);
    edit_font.setBold(bold);
    edit_font.setItalic(italic);
    edit_font.setUnderline(underline);
    setFont(edit_font);
}

void CTEditGdiplus::SetPlaceholder(const QString& text, const QColor& color) {
    placeholder.enabled = true;
    placeholder.text = text;
    placeholder_color = color;
    UpdateTextColor();
}

void CTEditGdiplus::ShowPlaceholderIfEmpty() {
    const QString text = PlaceholderOnFocusOut(placeholder, this->text());
    // The text is replaced only when the helper changed it, so an unchanged box sends no
    // textChanged.
    if (text != this->text())
        setText(text);
    UpdateTextColor();
}

namespace {

// Never rejects input: it trims the proposed text in place through FitTypedText and always reports
// it acceptable.
class TypingLimitValidator : public QValidator {
public:
    explicit TypingLimitValidator(CTEditGdiplus& edit) : QValidator(&edit), edit(edit) {}
    State validate(QString& input, int& cursor) const override {
        edit.FitTypedText(input, cursor);
        return Acceptable;
    }

private:
    CTEditGdiplus& edit;
};

// Events that can carry the operator's typing or pasting: keys, input methods, drops, mouse
// presses and releases, and the context menu with its paste action.
bool IsOperatorInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::Drop:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Only the first call installs the validator and the textChanged connection; later calls just
// change the limit.
void CTEditGdiplus::SetTypingLimit(int characters) {
    const bool first = typing_limit < 0;
    typing_limit = characters;
    if (!first)
        return;
    text_before_edit = text();
    // Runs after the validator: during a check this still holds the text before the edit.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { text_before_edit = text; });
    setValidator(new TypingLimitValidator(*this));
}

// Example: limit 5, text before "abcd", "xyz" pasted at the end gives "abcdxyz" with cursor 7;
// room 5, excess 2, cut_from 5, so "yz" goes and the result is "abcdx" with cursor 5.
void CTEditGdiplus::FitTypedText(QString& text, int& cursor) const {
    // Text the owner sets (a stored value) is never cut: it reaches the checks whole.
    if (typing_limit < 0 || operator_input == 0)
        return;
    // A box already over the limit (a loaded value) may keep its length but not grow.
    const qsizetype room = std::max<qsizetype>(typing_limit, text_before_edit.size());
    const qsizetype excess = text.size() - room;
    if (excess <= 0)
        return;
    // What was just typed or pasted ends at the cursor; its tail is what does not fit.
    const qsizetype cut_from = std::max<qsizetype>(0, cursor - excess);
    text.remove(cut_from, cursor - cut_from);
    cursor = static_cast<int>(cut_from);
    // When the cursor is too near the start to remove the whole excess before it, for example
    // excess 3 with cursor 1, the remainder is cut from the end.
    if (text.size() > room)
        text.truncate(room);
}

bool CTEditGdiplus::event(QEvent* event) {
    const bool input = IsOperatorInput(event->type());
    // A counter rather than a flag stays correct when input events nest, and is restored once the
    // base handling returns.
    operator_input += input;
    const bool handled = QLineEdit::event(event);
    operator_input -= input;
    return handled;
}

void CTEditGdiplus::ClearPlaceholderShowing() {
    placeholder.showing = false;
    UpdateTextColor();
}

EditBorder CTEditGdiplus::BorderState() const {
    return SelectEditBorder(isEnabled(), focused, hover);
}

QColor CTEditGdiplus::BorderColor() const {
    switch (BorderState()) {
        case EditBorder::Disabled:
            return border_color_disabled;
        case EditBorder::Focus:
            return border_color_focus;
        case EditBorder::Hover:
            return border_color_hover;
        default:
            return border_color_normal;
    }
}

QColor CTEditGdiplus::CurrentTextColor() const {
    // Whether the placeholder colour applies depends on the placeholder state and on focus.
    return PlaceholderColourApplies(placeholder, focused) ? placeholder_color : text_color;
}

void CTEditGdiplus::UpdateTextColor() {
    QPalette pal = palette();
    const QColor color = CurrentTextColor();
    pal.setColor(QPalette::Text, color);
    // The disabled text gets the same colour, so disabling the box does not grey its text.
    pal.setColor(QPalette::Disabled, QPalette::Text, color);
    // The background and border are painted here; the line edit only draws the text.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    setPalette(pal);
    update();
}

void CTEditGdiplus::paintEvent(QPaintEvent* event) {
    {
        // The painter lives in its own block so it ends before the line edit opens its own painter
        // on the same widget.
        QPainter painter(this);
        painter.fillRect(rect(), background_color);
        if (draw_border) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(BorderColor(), 1));
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1 px line on whole pixels.
            const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            if (rounded_border)
                painter.drawRoundedRect(edge, radius_x, radius_y);
            else
                painter.drawRect(edge);
        }
    }
    QLineEdit::paintEvent(event);
}

void CTEditGdiplus::focusInEvent(QFocusEvent* event) {
    focused = true;
    // A showing placeholder is taken out before the base focus handling, so the operator starts
    // typing in the helper's text rather than the placeholder.
    if (placeholder.showing) {
        const QString text = PlaceholderOnFocusIn(placeholder, this->text());
        setText(text);
    }
    UpdateTextColor();
    QLineEdit::focusInEvent(event);
}

void CTEditGdiplus::focusOutEvent(QFocusEvent* event) {
    focused = false;
    // The base handling runs first; only then does an empty box with an enabled placeholder get
    // the placeholder text back.
    QLineEdit::focusOutEvent(event);
    if (text().isEmpty() && placeholder.enabled) {
        const QString text = PlaceholderOnFocusOut(placeholder, this->text());
        setText(text);
    }
    UpdateTextColor();
}

void CTEditGdiplus::enterEvent(QEnterEvent* event) {
    hover = true;
    update();
    QLineEdit::enterEvent(event);
}

void CTEditGdiplus::leaveEvent(QEvent* event) {
    hover = false;
    update();
    QLineEdit::leaveEvent(event);
}

void CTEditGdiplus::changeEvent(QEvent* event) {
    // A repaint picks up the disabled border colour.
    if (event->type() == QEvent::EnabledChange)
        update();
    QLineEdit::changeEvent(event);
}

}  // namespace provix
