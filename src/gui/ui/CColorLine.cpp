/*
 * Fills a one-pixel row at half the widget's height with color, for example row 5 of 11.
 */
#include "gui/ui/CColorLine.h"

#include <QPainter>

namespace provix {

void CColorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() / 2, width(), 1), color);
}

}  // namespace provix
