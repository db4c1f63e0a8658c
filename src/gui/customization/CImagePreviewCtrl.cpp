/*
 * Shows a picture for cropping to the logo and writes the result out. LoadPicture decodes a file
 * and passes its size to the CropGeometry member. The mouse and wheel handlers turn pointer input
 * into calls on that geometry. paintEvent draws the display rectangle and the frame that the
 * geometry reports. RenderCrop and SaveCrop read the same geometry to produce the output: the
 * framed source area scaled to the logo size, or the whole image when the geometry calls it small.
 * The canvas size goes to the geometry at construction and on every resize, so its sums match the
 * widget.
 */
#include "gui/customization/CImagePreviewCtrl.h"

#include "core/util/RegularFile.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinnedLook.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace provix {

namespace {

const QColor kCanvasColour(40, 40, 40);
const QColor kDimming(0, 0, 0, 140);
const QColor kSmallOutline(180, 180, 180);
const QColor kSmallSizeColour(255, 220, 100);
const QColor kSmallNoteColour(200, 200, 200);
constexpr int kJpegQuality = 95;
constexpr int kWheelNotch = 120;

// Copies the geometry's rectangle field by field into Qt's type so the painter can use it.
QRect ToQRect(const CropRect& rect) {
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

}  // namespace

CImagePreviewCtrl::CImagePreviewCtrl(QWidget* parent) : QWidget(parent) {
    // Tracking lets mouseMoveEvent arrive with no button held, so UpdateCursor follows the pointer
    // over the image and the frame.
    setMouseTracking(true);
    // paintEvent fills its whole rectangle before anything else, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    geometry.SetCanvasSize(width(), height());
}

bool CImagePreviewCtrl::LoadPicture(const QString& path) {
    // Emptied before any check, so each false return below leaves a blank canvas, and RenderCrop
    // then returns null.
    image = QImage();
    geometry.ClearImage();
    update();

    // The reader would wait for good on a FIFO.
    if (!CheckReadableRegularFile(path.toStdString()).Passed())
        return false;
    QImageReader reader(path);
    // The header's size is checked before anything is decoded.
    const QSize claimed = reader.size();
    // When the header gives no size, this check is skipped; the decoded size is checked again
    // either way.
    if (claimed.isValid() && !CropImageSizeAcceptable(claimed.width(), claimed.height()))
        return false;
    QImage decoded = reader.read();
    if (decoded.isNull() || !CropImageSizeAcceptable(decoded.width(), decoded.height()))
        return false;
    // Converted once, so every paint and crop draws from the same format; RenderCrop's output is
    // plain ARGB32.
    image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    geometry.SetImage(image.width(), image.height());
    update();
    return true;
}

QImage CImagePreviewCtrl::RenderCrop() const {
    if (image.isNull())
        return {};
    // A small image is returned whole at its own size, with no scaling or cropping, which matches
    // the notice painted for it.
    if (geometry.Small())
        return image.convertToFormat(QImage::Format_ARGB32);
    const CropSource source = geometry.Source();
    QImage out(kLogoWidth, kLogoHeight, QImage::Format_ARGB32);
    // Transparent first, so any part of the target the source does not cover stays clear; the
    // source rectangle, in image pixels, is stretched over the full kLogoWidth × kLogoHeight.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(0, 0, kLogoWidth, kLogoHeight), image,
                      QRectF(source.x, source.y, source.width, source.height));
    return out;
}

bool CImagePreviewCtrl::SaveCrop(const QString& path, QString& why) const {
    const QImage crop = RenderCrop();
    if (crop.isNull()) {
        // No image gives false with an empty why, which callers can tell apart from a write
        // failure that fills it.
        why.clear();
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = file.errorString();
        return false;
    }
    // JPEG whatever the name says: the device takes nothing else.
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(crop)) {
        why = writer.errorString();
        // The partly written file is removed, so no broken JPEG is left at path.
        file.remove();
        return false;
    }
    // Buffered bytes can still fail when written out, so a failed flush also counts as a failed
    // save.
    if (!file.flush()) {
        why = file.errorString();
        file.remove();
        return false;
    }
    return true;
}

void CImagePreviewCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kCanvasColour);
    if (image.isNull())
        return;
    const QRect display = ToQRect(geometry.Display());
    // Smooth scaling is used only for a normal image; a small one is drawn without it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !geometry.Small());
    painter.drawImage(display, image);
    if (geometry.Small()) {
        PaintSmallNotice(painter);
        return;
    }
    const QRect frame = ToQRect(geometry.Frame());
    // The dimmed area is the widget rectangle minus the frame, so only what lies outside the frame
    // darkens.
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    inside.addRect(frame);
    painter.fillPath(outside.subtracted(inside), kDimming);
    if (!frame.isEmpty()) {
        QPen pen(Qt::white, 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A 2-pixel pen is centred on the path, so insetting by 1 keeps the whole line inside the
        // frame.
        painter.drawRect(QRectF(frame).adjusted(1, 1, -1, -1));
    }
}

void CImagePreviewCtrl::PaintSmallNotice(QPainter& painter) const {
    const QRect display = ToQRect(geometry.Display());
    painter.setPen(QPen(kSmallOutline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(display.adjusted(-1, -1, 0, 0));

    QFont font(kSkinFace);
    font.setPointSize(9);
    painter.setFont(font);
    const int line_height = painter.fontMetrics().height();
    // bottom() is the image's last row, so the first note line starts 3 pixels below it; the
    // second line is drawn 14 pixels lower.
    const QRect first(0, display.bottom() + 1 + 2, width(), line_height);
    painter.setPen(kSmallSizeColour);
    QString size_line = Tr("Current image %u \u00d7 %u,less than 229\u00d751 pixel");
    // Each %u in the translated text is replaced in turn, first by the width and then by the
    // height; a 200 × 40 image reads "Current image 200 × 40". A translation without %u is drawn
    // as it stands.
    for (const int extent : {image.width(), image.height()}) {
        const qsizetype at = size_line.indexOf(QStringLiteral("%u"));
        if (at >= 0)
            size_line.replace(at, 2, QString::number(extent));
    }
    painter.drawText(first, Qt::AlignHCenter | Qt::AlignTop, size_line);
    painter.setPen(kSmallNoteColour);
    painter.drawText(first.translated(0, 14), Qt::AlignHCenter | Qt::AlignTop,
                     Tr("It will be saved at its original dimensions without cropping."));
}

void CImagePreviewCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The geometry always works in the widget's current size.
    geometry.SetCanvasSize(width(), height());
}

void CImagePreviewCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    switch (geometry.HitAt(at.x(), at.y())) {
        case CropGeometry::Hit::Frame:
            geometry.BeginFrameDrag(at.x(), at.y());
            break;
        case CropGeometry::Hit::Image:
            geometry.BeginPan(at.x(), at.y());
            break;
        case CropGeometry::Hit::Outside:
            return;
    }
    UpdateCursor(at);
}

void CImagePreviewCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // No button check is needed: the geometry's own drag state is started only by a left press and
    // ended only by a left release.
    if (geometry.DraggingFrame()) {
        geometry.MoveFrameDrag(at.x(), at.y());
        update();
    } else if (geometry.Panning()) {
        geometry.MovePan(at.x(), at.y());
        update();
    }
    UpdateCursor(at);
}

void CImagePreviewCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    geometry.EndDrag();
    UpdateCursor(event->position().toPoint());
    update();
}

void CImagePreviewCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Only a left double click on the image resets the view; anywhere else, only the cursor is
    // refreshed.
    if (event->button() == Qt::LeftButton && geometry.HitAt(at.x(), at.y()) == CropGeometry::Hit::Image) {
        geometry.ResetView();
        update();
    }
    UpdateCursor(at);
}

void CImagePreviewCtrl::wheelEvent(QWheelEvent* event) {
    event->accept();
    // The delta builds up across events. A wheel sending 60 per event takes one step every second
    // event, and a delta of 240 takes two steps at once; anything left over waits for the next
    // event.
    wheel_remainder += event->angleDelta().y();
    const QPoint at = event->position().toPoint();
    bool changed = false;
    // With Ctrl the frame is sized instead of the image zoomed.
    const bool frame = event->modifiers().testFlag(Qt::ControlModifier);
    const auto step = [&](bool away) {
        return frame ? geometry.SizeFrame(away) : geometry.Wheel(away, at.x(), at.y());
    };
    // Positive deltas step with away set to true and negative ones with false, each while a whole
    // notch is left.
    for (; wheel_remainder >= kWheelNotch; wheel_remainder -= kWheelNotch)
        changed |= step(true);
    for (; wheel_remainder <= -kWheelNotch; wheel_remainder += kWheelNotch)
        changed |= step(false);
    // Repaints only when some step reported a change.
    if (changed) {
        update();
        UpdateCursor(at);
    }
}

void CImagePreviewCtrl::FitFrame() {
    geometry.FitFrame();
    update();
}

void CImagePreviewCtrl::UpdateCursor(const QPoint& at) {
    const CropGeometry::Hit hit = geometry.HitAt(at.x(), at.y());
    // Shows the move cursor while dragging or over the frame, an open hand over the image, and the
    // default cursor elsewhere.
    if (geometry.Panning() || geometry.DraggingFrame() || hit == CropGeometry::Hit::Frame)
        setCursor(Qt::SizeAllCursor);
    else if (hit == CropGeometry::Hit::Image)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

}  // namespace provix
