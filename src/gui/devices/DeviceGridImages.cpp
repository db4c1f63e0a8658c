/*
 * Builds the grid's tick-box and status pictures. The constructor tries each role's skin file
 * through Load, and when a file cannot be read it keeps a picture drawn by PlainImage instead.
 * Load makes every white pixel transparent, scales the result to kSize square and stores it
 * premultiplied. Image hands out a picture by role number and returns one shared empty image for
 * any number outside the array.
 */
#include "gui/devices/DeviceGridImages.h"

#include "core/settings/AppSettings.h"
#include "gui/ui/SkinResources.h"

#include <QPainter>
#include <QPolygonF>

namespace provix {

DeviceGridImages::DeviceGridImages() {
    const SkinImagePaths& skin = SkinImages();
    // Each listed role is paired with its path field in the skin's path set. IMG_NONE is not
    // listed, so its slot keeps the default empty image.
    const std::pair<GridImage, const std::string*> files[] = {
        {IMG_UNSELECT, &skin.unselect},
        {IMG_SELECT, &skin.select},
        {IMG_PART_SELECT, &skin.part_select},
        {IMG_SUCCESS, &skin.success},
        {IMG_ERROR, &skin.error},
        {IMG_OPERATING, &skin.operating},
        {IMG_VERIFYING, &skin.verifying},
        {IMG_VERIFIED, &skin.verified},
        {IMG_WIFI_DIFFERS, &skin.wifi_differs},
        {IMG_NOT_SEEN, &skin.not_seen},
    };
    for (const auto& [role, path] : files) {
        // A failed Load leaves the slot empty, so the drawn picture takes its place and the role
        // still shows something.
        if (!Load(role, QString::fromStdString(*path)))
            images[role] = PlainImage(role);
    }
}

namespace {

// A filled disc, with the white pen of the mark drawn on it left set.
void DrawDisc(QPainter& painter, const QPointF& centre, const QColor& colour) {
    // No pen here, so the disc has no outline. A radius of 7 around the centre (12, 12) covers
    // pixels 5 to 19.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, 7, 7);
    painter.setPen(QPen(Qt::white, 2));
}

}  // namespace

QImage DeviceGridImages::PlainImage(GridImage role) {
    // Starts fully transparent, so only the shapes drawn below are visible in the grid.
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Spans 5.5 to 18.5, centred on 12 like the discs. The half-pixel offset puts a 1-pixel
    // outline exactly on whole pixels.
    const QRectF box(5.5, 5.5, 13, 13);
    const QPointF centre(kSize / 2.0, kSize / 2.0);
    switch (role) {
        case IMG_UNSELECT:
        case IMG_SELECT:
        case IMG_PART_SELECT:
            painter.setPen(QPen(QColor(110, 110, 110), 1));
            painter.setBrush(Qt::white);
            painter.drawRect(box);
            painter.setPen(QPen(QColor(40, 40, 40), 2));
            if (role == IMG_SELECT)
                painter.drawPolyline(QPolygonF({{8.5, 12.0}, {11.0, 15.0}, {16.0, 9.0}}));
            if (role == IMG_PART_SELECT)
                painter.fillRect(box.adjusted(3.5, 3.5, -3.5, -3.5), QColor(40, 40, 40));
            break;
        case IMG_SUCCESS:
            DrawDisc(painter, centre, QColor(46, 160, 67));
            painter.drawPolyline(QPolygonF({{8.5, 12.0}, {11.0, 14.5}, {15.5, 9.5}}));
            break;
        case IMG_ERROR:
            DrawDisc(painter, centre, QColor(210, 50, 45));
            painter.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
            painter.drawLine(QPointF(14.5, 9.5), QPointF(9.5, 14.5));
            break;
        case IMG_OPERATING:
            painter.setPen(QPen(QColor(40, 110, 200), 2));
            painter.setBrush(Qt::NoBrush);
            // Qt angles are in sixteenths of a degree. Starting at the top (90°) and sweeping
            // -270° runs clockwise to the left side, so the top-left quarter stays open.
            painter.drawArc(QRectF(5, 5, 14, 14), 90 * 16, -270 * 16);
            break;
        case IMG_VERIFYING:
            painter.setPen(QPen(QColor(40, 110, 200), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 3, 3);
            break;
        case IMG_VERIFIED:
            painter.fillRect(box, QColor(18, 128, 140));
            painter.setPen(QPen(Qt::white, 2));
            painter.drawPolyline(QPolygonF({{8.5, 12.0}, {11.0, 14.5}, {15.5, 9.5}}));
            break;
        case IMG_WIFI_DIFFERS:
            painter.fillRect(box, QColor(226, 128, 20));
            painter.setPen(QPen(Qt::white, 2));
            painter.drawLine(QPointF(12, 8.5), QPointF(12, 13));
            painter.drawPoint(QPointF(12, 16));
            break;
        case IMG_NOT_SEEN:
            painter.fillRect(box, QColor(150, 152, 163));
            painter.setPen(QPen(Qt::white, 2));
            painter.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
            break;
        // These two values have no picture, so the image stays fully transparent.
        case IMG_NONE:
        case kGridImageCount:
            break;
    }
    return image;
}

bool DeviceGridImages::Load(GridImage role, const QString& path) {
    // Values with no slot, and IMG_NONE, are rejected before any slot is touched.
    if (role < 0 || role >= kGridImageCount || role == IMG_NONE)
        return false;
    QImage image = LoadSkinImage(path);
    if (image.isNull()) {
        images[role] = QImage();
        return false;
    }
    // Converting to ARGB32 lets each scanline be read as 32-bit QRgb words, which the mask loop
    // below needs. The mask runs before premultiplying because only unpremultiplied pixels keep
    // white at 0xFFFFFF.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // White is the mask colour of the skin's bitmaps.
    for (int y = 0; y < image.height(); ++y) {
        // Only the colour bits are compared and alpha is ignored. Any pure white pixel, opaque or
        // not, becomes 0, which is fully transparent.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                line[x] = 0;
    }
    // Scaling keeps the aspect ratio, so a file that is not square ends up smaller on one side.
    // For example, 48 by 32 becomes 24 by 16.
    if (image.size() != QSize(kSize, kSize))
        image = image.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    images[role] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

const QImage& DeviceGridImages::Image(int role) const {
    static const QImage none;
    // The static empty image gives a valid reference for out-of-range numbers. IMG_NONE is in
    // range and returns its own empty slot.
    return role >= 0 && role < kGridImageCount ? images[role] : none;
}

}  // namespace provix
