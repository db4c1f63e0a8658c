/*
 * Holds the state, placement and list rules of the skinned controls as functions of plain values,
 * with no widget involved. The state selectors turn enabled, focus, hover and press flags into a
 * drawing state, and the position functions turn alignment codes and sizes into top-left corners
 * clamped at 0. The placeholder functions rewrite a box's text and flags on focus and text
 * changes. DropListItems keeps the items and the current index together; adding or removing an
 * item renumbers the values to match the indexes and moves the selection along.
 */
#include "gui/ui/SkinnedControlRules.h"

#include <algorithm>

namespace provix {

SkinState SelectButtonState(bool enabled, bool pressed, bool hover) {
    if (!enabled)
        return SkinDisabled;
    if (pressed)
        return SkinPressed;
    return hover ? SkinHover : SkinNormal;
}

// Unlike SelectButtonState, pressed with hover false gives SkinNormal here, not SkinPressed.
SkinState SelectLabelState(bool enabled, bool hover, bool pressed) {
    if (!enabled)
        return SkinDisabled;
    if (!hover)
        return SkinNormal;
    return pressed ? SkinPressed : SkinHover;
}

QPoint ButtonCaptionPosition(int align_code, int margin, QSize button_size, QSize text_size) {
    // These go negative when the text is larger than the button and are clamped at the end. For a
    // 100x30 button and 40x12 text, the centre is (30, 9); code 512 with margin 4 gives x = 100 -
    // 40 - 4 - 2 = 54.
    const int centre_x = (button_size.width() - text_size.width()) / 2;
    const int centre_y = (button_size.height() - text_size.height()) / 2;
    const int bottom_y = button_size.height() - text_size.height();
    QPoint pos;
    switch (align_code) {
        case 768:
            pos = {centre_x, centre_y};
            break;
        case 256:
            pos = {margin + 2, centre_y};
            break;
        case 512:
            pos = {button_size.width() - text_size.width() - margin - 2, centre_y};
            break;
        case 2048:
            pos = {0, bottom_y};
            break;
        case 1792:
            pos = {centre_x, 0};
            break;
        case 2816:
            pos = {centre_x, bottom_y};
            break;
        default:
            pos = {0, 0};
            break;  // 1024 and unknown codes
    }
    return {std::max(pos.x(), 0), std::max(pos.y(), 0)};
}

// Codes 0 and 2, negative codes and those above 8 all fall to the default top left.
Qt::Alignment LabelAlignment(int align_code) {
    switch (align_code) {
        case 1:
            return Qt::AlignRight | Qt::AlignTop;
        case 3:
            return Qt::AlignLeft | Qt::AlignBottom;
        case 4:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case 5:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case 6:
            return Qt::AlignRight | Qt::AlignVCenter;
        case 7:
            return Qt::AlignHCenter | Qt::AlignTop;
        case 8:
            return Qt::AlignHCenter | Qt::AlignBottom;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

QPoint LabelBlockPosition(int align_code, QSize label_size, QSize block_size) {
    const Qt::Alignment align = LabelAlignment(align_code);
    // Free space is negative when the block is larger than the label. For a 100x30 label, a 40x18
    // block and code 4, the corner is (30, 6).
    const int free_x = label_size.width() - block_size.width();
    const int free_y = label_size.height() - block_size.height();
    int x = 0;
    if (align & Qt::AlignRight)
        x = free_x;
    else if (align & Qt::AlignHCenter)
        x = free_x / 2;
    int y = 0;
    if (align & Qt::AlignBottom)
        y = free_y;
    else if (align & Qt::AlignVCenter)
        y = free_y / 2;
    return {std::max(x, 0), std::max(y, 0)};
}

QString PlaceholderOnFocusIn(PlaceholderState& state, const QString& current) {
    // Without the placeholder in the box, the owner's text stays untouched.
    if (!state.showing)
        return current;
    state.showing = false;
    return QString();
}

QString PlaceholderOnFocusOut(PlaceholderState& state, const QString& current) {
    // Only an empty box with the placeholder turned on receives it.
    if (!current.isEmpty() || !state.enabled)
        return current;
    state.showing = true;
    return state.text;
}

void PlaceholderOnTextChanged(PlaceholderState& state, const QString& current) {
    // A value written while the placeholder shows must not be wiped by the next focus-in.
    if (state.showing && current != state.text)
        state.showing = false;
}

bool PlaceholderColourApplies(const PlaceholderState& state, bool focused) {
    // A focused box never shows the placeholder colour, since focus-in has taken the placeholder
    // text out.
    return state.enabled && state.showing && !focused;
}

EditBorder SelectEditBorder(bool enabled, bool focused, bool hover) {
    if (!enabled)
        return EditBorder::Disabled;
    if (focused)
        return EditBorder::Focus;
    return hover ? EditBorder::Hover : EditBorder::Normal;
}

ArrowState SelectArrowState(bool enabled, bool dropped, bool hover) {
    if (!enabled)
        return ArrowState::Disabled;
    if (dropped)
        return ArrowState::Dropped;
    return hover ? ArrowState::Hover : ArrowState::Normal;
}

DropItemLook SelectDropItemLook(bool item_enabled, bool hot, bool current) {
    DropItemLook look{};
    // A disabled row is never highlighted, even when hot or current; the tick marks the current
    // row whether or not it is enabled.
    look.highlight_background = item_enabled && (hot || current);
    if (!item_enabled)
        look.text = DropItemLook::DisabledText;
    else if (hot || current)
        look.text = DropItemLook::HighlightText;
    else
        look.text = DropItemLook::NormalText;
    look.tick = current;
    return look;
}

int DropItemTextWidth(int row_width, bool has_picture, int icon_width, bool current) {
    // With a 200 px row and a 16 px icon, a picture leaves 200 - 38 = 162, and the current item's
    // tick then leaves 162 - 24 = 138. Without a picture, 184 is left.
    int width = row_width - (has_picture ? icon_width + 22 : 16);
    if (current)
        width -= icon_width + 8;
    return std::max(width, 0);
}

int DropListItems::AddItem(const QString& text, int value) {
    // The stored value is overwritten with the item's index by Renumber.
    items.push_back(DropListItem{text, -1, value, true});
    Renumber();
    return Count() - 1;
}

bool DropListItems::RemoveItem(int index) {
    if (!IsValid(index))
        return false;
    items.erase(items.begin() + index);
    // With current 3, removing item 1 moves it to 2, and removing item 3 clears it to -1.
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    Renumber();
    return true;
}

void DropListItems::ResetItems() {
    items.clear();
    current = -1;
}

QString DropListItems::GetItemText(int index) const {
    return IsValid(index) ? Item(index).text : QString();
}

QString DropListItems::GetSelectedText() const {
    return GetItemText(current);
}

bool DropListItems::SetItemEnabled(int index, bool enabled) {
    if (!IsValid(index))
        return false;
    items[static_cast<size_t>(index)].enabled = enabled;
    return true;
}

bool DropListItems::SetItemPicture(int index, int picture) {
    if (!IsValid(index))
        return false;
    items[static_cast<size_t>(index)].picture = picture;
    return true;
}

bool DropListItems::SetCurrentIndex(int index) {
    // -1 is accepted as "no selection".
    if (index != -1 && !IsValid(index))
        return false;
    current = index;
    return true;
}

int DropListItems::NextSelectable(int from, int step) const {
    if (step == 0 || Count() == 0)
        return -1;
    int i = from;
    // A negative start begins just outside the list, so the first step lands on index 0 or on
    // Count() - 1. With items 0..3, item 1 disabled, from 0 and step +1, the result is 2.
    if (i < 0)
        i = step > 0 ? -1 : Count();
    // The loop ends once i leaves the range, giving -1 when no enabled item lies in that
    // direction.
    for (i += step; IsValid(i); i += step) {
        if (Item(i).enabled)
            return i;
    }
    return -1;
}

void DropListItems::Renumber() {
    // Runs after every add and removal, so values keep matching the indexes.
    for (size_t i = 0; i < items.size(); ++i)
        items[i].value = static_cast<int>(i);
}

}  // namespace provix
