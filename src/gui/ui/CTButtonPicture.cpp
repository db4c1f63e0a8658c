/*
 * Paints a clickable picture button whose look follows a state worked out from the enabled,
 * pressed and hover flags. SetImages fills the state pictures in order. paintEvent draws the
 * state's picture, or the normal one when that state has none, scaled when it does not match the
 * widget size, then places the caption with ButtonCaptionPosition. Without a normal picture the
 * button draws a plain rounded face instead. Hover is tracked here from enter, leave and move
 * events and is kept off while the button is disabled.
 */
#include "gui/ui/CTButtonPicture.h"

#include "gui/ui/SkinResources.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace provix {

CTButtonPicture::CTButtonPicture(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

// Example: normal and hover load but pressed fails, so taken is 2, disabled is never tried and
// slots 2 and 3 keep their earlier pictures. Layout and repaint are requested only when at least
// one picture was taken.
int CTButtonPicture::SetImages(const QString& normal, const QString& hover_path, const QString& pressed,
                               const QString& disabled) {
    const std::array<const QString*, 4> paths{&normal, &hover_path, &pressed, &disabled};
    int taken = 0;
    for (const QString* path : paths) {
        QImage image = LoadSkinImage(*path);
        if (image.isNull())
            break;
        images[static_cast<size_t>(taken++)] = std::move(image);
    }
    if (taken > 0) {
        updateGeometry();
        update();
    }
    return taken;
}

SkinState CTButtonPicture::State() const {
    return SelectButtonState(isEnabled(), isDown(), hover);
}

const QImage& CTButtonPicture::StateImage(SkinState state) const {
    const QImage& own = images[static_cast<size_t>(state)];
    return own.isNull() ? images[SkinNormal] : own;
}

// Every state other than normal and disabled, pressed included, uses the hover colour.
QColor CTButtonPicture::StateTextColor(SkinState state) const {
    switch (state) {
        case SkinNormal:
            return text_color_normal;
        case SkinDisabled:
            return text_color_disabled;
        default:
            return text_color_hover;
    }
}

// A picture's size wins. Without one, the caption (or plain_caption when the text is empty) sets
// the size with 12 px of width and 6 px of height added, neither below 16.
QSize CTButtonPicture::sizeHint() const {
    if (!images[SkinNormal].isNull())
        return images[SkinNormal].size();
    const QString caption = text().isEmpty() ? plain_caption : text();
    const QFontMetrics metrics(SkinFont(font_face, font_height, font_weight));
    return QSize(std::max(16, metrics.horizontalAdvance(caption) + 12), std::max(16, metrics.height() + 6));
}

void CTButtonPicture::PaintPlainFace(QPainter& painter, SkinState state) {
    // Neutral colours of their own: the skin's caption colours were chosen for pictures that are
    // missing (white on white would be invisible).
    static const QColor kFace[] = {QColor(236, 236, 236), QColor(222, 226, 234), QColor(200, 206, 218),
                                   QColor(244, 244, 244)};
    const bool disabled = state == SkinDisabled;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(disabled ? QColor(200, 200, 200) : QColor(120, 120, 120));
    // The face colour is picked by indexing kFace with the state.
    painter.setBrush(kFace[state]);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const QString caption = text().isEmpty() ? plain_caption : text();
    if (caption.isEmpty())
        return;
    QFont font = SkinFont(font_face, font_height, font_weight);
    // The caption must fit the button's fixed size, which was made for the picture.
    const int room = std::max(1, height() - 2);
    if (QFontMetrics(font).height() > room)
        font = SkinFont(font_face, room, font_weight);
    painter.setFont(font);
    painter.setPen(disabled ? QColor(160, 160, 160) : QColor(40, 40, 40));
    // The caption is cut with an ellipsis to the width less 4 px.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(caption, Qt::ElideRight, std::max(1, width() - 4)));
}

void CTButtonPicture::paintEvent(QPaintEvent*) {
    // Nothing is filled: the parent's background shows through transparent picture parts.
    QPainter painter(this);
    const SkinState state = State();
    if (HasPlainFace()) {
        PaintPlainFace(painter, state);
        return;
    }
    const QImage& image = StateImage(state);
    if (!image.isNull()) {
        // A picture of exactly the widget's size is copied pixel for pixel; any other size is
        // stretched with smoothing.
        if (image.size() == size()) {
            painter.drawImage(QPoint(0, 0), image);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect(), image);
        }
    }
    // Over a picture only the button's own text is drawn, never plain_caption.
    const QString caption = text();
    if (caption.isEmpty())
        return;
    const QFont font = SkinFont(font_face, font_height, font_weight);
    painter.setFont(font);
    painter.setPen(StateTextColor(state));
    const QFontMetrics metrics(font);
    const QSize text_size(metrics.horizontalAdvance(caption), metrics.height());
    const QPoint pos = ButtonCaptionPosition(align_code, margin, size(), text_size);
    painter.drawText(QRect(pos, text_size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
}

void CTButtonPicture::enterEvent(QEnterEvent* event) {
    SetHover(true);
    QAbstractButton::enterEvent(event);
}

void CTButtonPicture::leaveEvent(QEvent* event) {
    SetHover(false);
    QAbstractButton::leaveEvent(event);
}

void CTButtonPicture::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held the mouse is grabbed, so moves keep arriving outside it; hover
    // follows whether the point is still inside.
    SetHover(rect().contains(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void CTButtonPicture::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled button drops its hover, so after re-enabling it stays unhovered until the
        // cursor moves or enters again.
        if (!isEnabled())
            hover = false;
        update();
    }
    QAbstractButton::changeEvent(event);
}

// Hover is refused while disabled, and a repaint is requested only when the flag really changes.
void CTButtonPicture::SetHover(bool on) {
    if (on && !isEnabled())
        on = false;
    if (hover == on)
        return;
    hover = on;
    update();
}

}  // namespace provix
