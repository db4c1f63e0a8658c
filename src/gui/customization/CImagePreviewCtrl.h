#pragma once

#include "core/customization/CropGeometry.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace provix {

// The crop dialog's canvas: the image on a dark ground, the part outside the crop frame dimmed.
// The operator drags the image or the frame and zooms with the wheel; the geometry does the sums.
class CImagePreviewCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CImagePreviewCtrl(QWidget* parent = nullptr);

    // False, with the canvas emptied, when the file does not decode as an image or claims a size
    // too large to decode.
    bool LoadPicture(const QString& path);
    bool HasImage() const { return !image.isNull(); }
    const QImage& Image() const { return image; }
    const CropGeometry& Geometry() const { return geometry; }

    // The largest frame that fits the image, the whole image in view.
    void FitFrame();

    // The framed part at 229 x 51, or a small image at its own size; null without an image.
    QImage RenderCrop() const;
    // Writes RenderCrop() as JPEG at quality 95. False with why (for the operator) when it cannot.
    bool SaveCrop(const QString& path, QString& why) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void UpdateCursor(const QPoint& at);
    void PaintSmallNotice(QPainter& painter) const;

    QImage image;
    CropGeometry geometry;
    // High-resolution wheels send fractions of a notch; a zoom step is taken per whole notch.
    int wheel_remainder = 0;
};

}  // namespace provix
