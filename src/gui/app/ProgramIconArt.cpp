/*
 * Describes the program icon once, as painter paths in a square of side s: a rounded tile filled
 * with a vertical gradient, plus white strokes with round caps and joins. That description is then
 * either painted into an image or written out as SVG text. Shapes computes every coordinate as a
 * fraction of the size, so both outputs scale together. SvgPathData turns the path elements into
 * SVG path commands with two decimals.
 */
#include "gui/app/ProgramIconArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace provix {

namespace {

// Gradient colours for the tile's top and bottom edges. The painted image uses them as QColors,
// and the SVG uses them through their #rrggbb names.
const QColor kTop(232, 52, 58);
const QColor kBottom(190, 24, 30);

// A path paired with its own pen width, in the same units as the size.
struct Stroke {
    QPainterPath path;
    qreal width;
};

struct IconShapes {
    QPainterPath tile;
    std::vector<Stroke> strokes;  // white, round caps and joins
};

// arcMoveTo first moves to the arc's start point, so the path holds only the arc and no line from
// the origin. Qt angles count counterclockwise from three o'clock, so a start of -50 with a sweep
// of 100 runs from below the centre line to above it, around the right side.
QPainterPath Arc(const QRectF& box, qreal start_degrees, qreal sweep_degrees) {
    QPainterPath path;
    path.arcMoveTo(box, start_degrees);
    path.arcTo(box, start_degrees, sweep_degrees);
    return path;
}

// A "P" whose bowl opens into two radio waves: provisioning over the air.
IconShapes Shapes(qreal s) {
    IconShapes shapes;
    // Inset by half a pixel on each side so the anti-aliased edge stays inside the image, with
    // corners rounded at 22% of the side. At size 32 the rectangle spans 0.5 to 31.5 and the
    // radius is 7.04.
    shapes.tile.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.22, s * 0.22);
    // The stem sits at 30% of the width and runs from 24% to 78% of the height; at size 32 that is
    // x 9.6, from y 7.68 to 24.96.
    const qreal stem_x = s * 0.30;
    QPainterPath stem;
    stem.moveTo(stem_x, s * 0.24);
    stem.lineTo(stem_x, s * 0.78);
    QPainterPath bowl;
    bowl.moveTo(stem_x, s * 0.24);
    bowl.lineTo(s * 0.46, s * 0.24);
    // The arc's box spans x from 0.30s to 0.62s, so its top point is at 0.46s, exactly where the
    // line above ends. Starting at 90 degrees and sweeping -180 runs clockwise down the right side
    // to the bottom, at 0.54s.
    bowl.arcTo(QRectF(s * 0.30, s * 0.24, s * 0.32, s * 0.30), 90, -180);
    bowl.lineTo(stem_x, s * 0.54);
    // The letter is drawn 11% of the size wide and the two waves 7%. Both arcs open to the right
    // of the bowl, the second with a larger box so it lies outside the first.
    shapes.strokes = {{stem, s * 0.11},
                      {bowl, s * 0.11},
                      {Arc(QRectF(s * 0.40, s * 0.18, s * 0.42, s * 0.42), -50, 100), s * 0.07},
                      {Arc(QRectF(s * 0.36, s * 0.08, s * 0.56, s * 0.62), -45, 90), s * 0.07}};
    return shapes;
}

// Fixed notation with two decimals: 7.04 is written "7.04" and 16 is written "16.00".
QString Number(qreal value) {
    return QString::number(value, 'f', 2);
}

// Qt stores each cubic curve as one CurveToElement (the first control point) followed by two
// CurveToDataElements. "C" is therefore written once, and the next two points are appended with
// spaces. Arcs are held as cubic curves, so they come out as C commands.
QString SvgPathData(const QPainterPath& path) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString point = Number(e.x) + ' ' + Number(e.y);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                data += "M" + point;
                break;
            case QPainterPath::LineToElement:
                data += "L" + point;
                break;
            case QPainterPath::CurveToElement:
                data += "C" + point;
                break;
            case QPainterPath::CurveToDataElement:
                data += ' ' + point;
                break;
        }
    }
    return data;
}

}  // namespace

QImage DrawProgramIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A transparent fill keeps the corners outside the rounded tile see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const IconShapes shapes = Shapes(size);
    // The gradient runs from y 0 to y size in image pixels, the same span the SVG gradient gives
    // with userSpaceOnUse and y2 equal to the size.
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, kTop);
    fill.setColorAt(1, kBottom);
    p.fillPath(shapes.tile, fill);
    // The strokes are painted after the tile so the white lies over the red; each stroke uses its
    // own width.
    for (const Stroke& stroke : shapes.strokes) {
        p.strokePath(stroke.path, QPen(Qt::white, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    return image;
}

QString ProgramIconSvg(int size) {
    const IconShapes shapes = Shapes(size);
    // The size sets width, height and viewBox alike, and Shapes gets the same size, so the SVG
    // coordinates are in the pixel units DrawProgramIcon would use.
    const QString s = QString::number(size);
    QString svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s +
        "\" height=\"" + s + "\" viewBox=\"0 0 " + s + ' ' + s + "\">\n";
    svg +=
        "  <defs><linearGradient id=\"fill\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"0\" "
        "y2=\"" +
        s + "\"><stop offset=\"0\" stop-color=\"" + kTop.name() + "\"/><stop offset=\"1\" stop-color=\"" +
        kBottom.name() + "\"/></linearGradient></defs>\n";
    // "Z" closes the tile outline; the strokes stay open paths.
    svg += "  <path fill=\"url(#fill)\" d=\"" + SvgPathData(shapes.tile) + "Z\"/>\n";
    // The group gives the colour, caps and joins of the QPen in DrawProgramIcon. fill none keeps
    // the open bowl and arcs from being filled.
    svg += "  <g fill=\"none\" stroke=\"#ffffff\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    for (const Stroke& stroke : shapes.strokes) {
        svg += "    <path stroke-width=\"" + Number(stroke.width) + "\" d=\"" + SvgPathData(stroke.path) +
               "\"/>\n";
    }
    svg += "  </g>\n</svg>\n";
    return svg;
}

}  // namespace provix
