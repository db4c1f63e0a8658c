/*
 * Implements the base dialog's painting, key filtering and body dragging, plus a helper that clips
 * a window to a rounded rectangle. A background picture, when set, is stretched over the whole
 * dialog and replaces all other background painting; otherwise an optional colour fill comes
 * before the normal dialog painting. Dragging starts on a left press that reaches the dialog
 * itself and moves the top-level window while that button stays down.
 */
#include "gui/ui/CTDialog.h"

#include "gui/ui/SkinResources.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace provix {

CTDialog::CTDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void CTDialog::SetBackgroundImage(const QString& path) {
    if (path.isEmpty())
        return;
    background = LoadSkinImage(path);
    update();
}

void CTDialog::paintEvent(QPaintEvent* event) {
    // With a picture the dialog's own painting is skipped entirely.
    if (!background.isNull()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), background);
        return;
    }
    if (fill_background) {
        QPainter painter(this);
        painter.fillRect(rect(), background_color);
    }
    QDialog::paintEvent(event);
}

void CTDialog::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape reach the focused control first; whatever it leaves must not close
    // the dialog or press a default button.
    switch (event->key()) {
        // Accepting here stops QDialog from closing on Escape or pressing a default button on
        // Enter.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CTDialog::mousePressEvent(QMouseEvent* event) {
    if (drag_enabled && event->button() == Qt::LeftButton) {
        dragging = true;
        // Example: a press at global 500,300 with the window at 400,200 keeps offset 100,100, so a
        // move to 520,310 puts the window at 420,210.
        drag_offset = event->globalPosition().toPoint() - window()->pos();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CTDialog::mouseMoveEvent(QMouseEvent* event) {
    // Checking the held buttons keeps moves without the left button from dragging, even if
    // dragging was left set.
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - drag_offset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CTDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging && event->button() == Qt::LeftButton) {
        dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void ApplyRoundedRegion(QWidget* window, int width, int height) {
    // Null windows and empty sizes are ignored.
    if (window == nullptr || width <= 0 || height <= 0)
        return;
    QBitmap mask(width, height);
    mask.fill(Qt::color0);
    // Only the pixels painted color1 stay visible once the bitmap becomes the mask.
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    // An 8 by 8 corner ellipse is a radius of 4.
    painter.drawRoundedRect(QRect(0, 0, width, height), 4, 4);
    painter.end();
    window->setMask(mask);
    window->update();
}

}  // namespace provix
