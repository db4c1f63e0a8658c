/*
 * Computes where a crop canvas shows an image and where the logo-sized crop frame stands, as
 * integer canvas geometry with no widget. Setters and mouse handlers change zoom, pan or frame
 * scale and then call Recompute, which derives display from canvas, image, zoom and pan, and then
 * frame from display and a centre remembered in image pixels. RememberCropCentre must run before
 * any change that moves display, so that the frame comes back over the same image point. Source
 * maps the frame back into image pixels for rendering, and two free helpers name the output file
 * and check image sizes.
 */
#include "core/customization/CropGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace provix {

namespace {

// Halves up, as the frame's size is rounded.
int Round(double value) {
    // Example: Round(2.5) is 3, Round(-2.5) is -2.
    return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace

CropRect CropRect::Intersected(const CropRect& other) const {
    const int l = std::max(left, other.left);
    const int t = std::max(top, other.top);
    const int r = std::min(Right(), other.Right());
    const int b = std::min(Bottom(), other.Bottom());
    // Rectangles that only touch or do not overlap give the default rectangle, which is empty.
    if (r <= l || b <= t)
        return {};
    return {l, t, r - l, b - t};
}

void CropGeometry::SetCanvasSize(int width, int height) {
    // Taken before the canvas changes, because the new display moves and the frame must return to
    // the same image point.
    RememberCropCentre();
    canvas_width = std::max(0, width);
    canvas_height = std::max(0, height);
    Recompute();
}

void CropGeometry::SetImage(int width, int height) {
    image_width = std::max(0, width);
    image_height = std::max(0, height);
    // Example: 200 x 40 is small and gets no frame; 300 x 40 is not.
    small = image_width <= kLogoWidth && image_height <= kLogoHeight;
    zoom = 1.0;
    frame_scale = 1.0;
    pan_x = pan_y = 0;
    // With no remembered centre, ComputeFrame places the frame at the display's centre.
    centre_known = false;
    panning = dragging_frame = false;
    Recompute();
}

void CropGeometry::ClearImage() {
    SetImage(0, 0);
}

double CropGeometry::Scale() const {
    // Example: a 1000-pixel-wide image shown 500 pixels wide gives 0.5.
    return HasImage() && !display.Empty() ? static_cast<double>(display.width) / image_width : 0.0;
}

CropSource CropGeometry::Source() const {
    if (!HasImage())
        return {};
    if (small || frame.Empty())
        return {0, 0, static_cast<double>(image_width), static_cast<double>(image_height)};
    const double s = Scale();
    // Canvas to image: subtract the display origin and divide by the scale; frame.left 150,
    // display.left 100 and s 0.5 give x 100.
    return {(frame.left - display.left) / s, (frame.top - display.top) / s, frame.width / s,
            frame.height / s};
}

CropGeometry::Hit CropGeometry::HitAt(int x, int y) const {
    // The frame lies over the image, so it is tested first and wins.
    if (!small && frame.Contains(x, y))
        return Hit::Frame;
    if (HasImage() && display.Contains(x, y))
        return Hit::Image;
    return Hit::Outside;
}

void CropGeometry::Recompute() {
    ComputeDisplay();
    ComputeFrame();
}

void CropGeometry::ComputeDisplay() {
    if (!HasImage() || canvas_width <= 0 || canvas_height <= 0) {
        display = {};
        return;
    }
    // Example: canvas 800 x 600 and image 1600 x 400 give min(0.5, 1.5) = 0.5, so the base is 800
    // x 200.
    const double fit = std::min(static_cast<double>(canvas_width) / image_width,
                                static_cast<double>(canvas_height) / image_height);
    const double base_width = image_width * fit;
    const double base_height = image_height * fit;
    double width = base_width * zoom;
    double height = base_height * zoom;
    // Small images show at their own size times zoom; only at zoom 1, when they do not fit the
    // canvas, are they fitted down.
    if (small) {
        const bool fits = image_width <= canvas_width && image_height <= canvas_height;
        width = zoom == 1.0 && !fits ? base_width : image_width * zoom;
        height = zoom == 1.0 && !fits ? base_height : image_height * zoom;
    }
    // At least one pixel, so display is never empty while an image is loaded.
    display.width = std::max(1, Round(width));
    display.height = std::max(1, Round(height));
    display.left = static_cast<int>(std::floor((canvas_width - display.width) / 2.0)) + pan_x;
    display.top = static_cast<int>(std::floor((canvas_height - display.height) / 2.0)) + pan_y;

    // However far it is dragged, part of the image stays where the mouse can take it back.
    int shift_x = 0;
    // Example: canvas width 800 and display.left 790 give a shift of -40, leaving the image's left
    // edge at 750.
    if (display.left > canvas_width - kReach)
        shift_x = canvas_width - kReach - display.left;
    else if (display.Right() < kReach)
        shift_x = kReach - display.Right();
    int shift_y = 0;
    if (display.top > canvas_height - kReach)
        shift_y = canvas_height - kReach - display.top;
    else if (display.Bottom() < kReach)
        shift_y = kReach - display.Bottom();
    display.left += shift_x;
    display.top += shift_y;
    // The shift goes into the pan too, so the next pan or zoom starts from the corrected place
    // rather than jumping back.
    pan_x += shift_x;
    pan_y += shift_y;
}

CropRect CropGeometry::Visible() const {
    return display.Intersected({0, 0, canvas_width, canvas_height});
}

void CropGeometry::Confine(CropRect& rect) const {
    const CropRect visible = Visible();
    // The rectangle is first moved inside the visible part, keeping its size; the intersection
    // then trims only a rectangle larger than that part.
    if (rect.left < visible.left)
        rect.left = visible.left;
    else if (rect.Right() > visible.Right())
        rect.left = visible.Right() - rect.width;
    if (rect.top < visible.top)
        rect.top = visible.top;
    else if (rect.Bottom() > visible.Bottom())
        rect.top = visible.Bottom() - rect.height;
    rect = rect.Intersected(visible);
}

void CropGeometry::ComputeFrame() {
    frame = {};
    const CropRect visible = Visible();
    if (small || !HasImage() || visible.Empty())
        return;
    const double s = Scale();
    // Example: s 0.5 and frame_scale 1 give 229 * 0.5 = 114.5, so 115 wide, and 51 * 0.5 = 25.5,
    // so 26 high, each capped at the visible size.
    frame.width = std::min(Round(s * kLogoWidth * frame_scale), visible.width);
    frame.height = std::min(Round(s * kLogoHeight * frame_scale), visible.height);
    // The centre is kept unrounded: rounding it on every pan step would walk the frame across
    // the image by a pixel at a time.
    const double centre_canvas_x =
        centre_known ? s * centre_x + display.left : display.left + display.width / 2.0;
    const double centre_canvas_y =
        centre_known ? s * centre_y + display.top : display.top + display.height / 2.0;
    frame.left = Round(centre_canvas_x - frame.width / 2.0);
    frame.top = Round(centre_canvas_y - frame.height / 2.0);
    Confine(frame);
}

void CropGeometry::RememberCropCentre() {
    if (!HasImage() || display.Empty() || frame.Empty())
        return;
    const double s = Scale();
    // Kept in image pixels, so it stays valid when zoom, pan or canvas size change the scale and
    // the origin.
    centre_x = (frame.left + frame.width / 2.0 - display.left) / s;
    centre_y = (frame.top + frame.height / 2.0 - display.top) / s;
    centre_known = true;
}

bool CropGeometry::Wheel(bool away, int x, int y) {
    if (!HasImage() || display.Empty())
        return false;
    // Example: zoom 1 moved away becomes 1.15; the result is clamped to [0.2, 10], and no change
    // means the limit is reached.
    const double next = std::clamp(away ? zoom * kZoomStep : zoom / kZoomStep, kMinZoom, kMaxZoom);
    if (next == zoom)
        return false;
    const bool over_image = display.Contains(x, y);
    const double anchor_x = over_image ? x : display.left + display.width / 2.0;
    const double anchor_y = over_image ? y : display.top + display.height / 2.0;
    const double s = Scale();
    const double image_x = (anchor_x - display.left) / s;
    const double image_y = (anchor_y - display.top) / s;

    // Taken before the zoom changes display, as everywhere that display moves.
    RememberCropCentre();
    zoom = next;
    ComputeDisplay();
    const double scaled = Scale();
    // The pan is corrected so that the image point under the anchor stays under it after the zoom.
    pan_x += Round(anchor_x - (display.left + image_x * scaled));
    pan_y += Round(anchor_y - (display.top + image_y * scaled));
    Recompute();
    return true;
}

void CropGeometry::ResetView() {
    zoom = 1.0;
    frame_scale = 1.0;
    pan_x = pan_y = 0;
    centre_known = false;
    Recompute();
}

double CropGeometry::LargestFrameScale() const {
    if (!HasImage())
        return 1.0;
    // Example: a 916 x 102 image gives min(4, 2) = 2.
    return std::min(static_cast<double>(image_width) / kLogoWidth,
                    static_cast<double>(image_height) / kLogoHeight);
}

bool CropGeometry::SizeFrame(bool grow) {
    if (small || !HasImage() || frame.Empty())
        return false;
    const double largest = LargestFrameScale();
    // The range runs from 1 to the largest fit; when the image is smaller than the logo in one
    // direction, largest is below 1 and becomes the lower bound.
    const double next = std::clamp(grow ? frame_scale * kZoomStep : frame_scale / kZoomStep,
                                   std::min(1.0, largest), std::max(1.0, largest));
    if (next == frame_scale)
        return false;
    RememberCropCentre();
    frame_scale = next;
    ComputeFrame();
    return true;
}

void CropGeometry::FitFrame() {
    if (small || !HasImage())
        return;
    zoom = 1.0;
    pan_x = pan_y = 0;
    centre_known = false;
    frame_scale = LargestFrameScale();
    Recompute();
}

void CropGeometry::BeginPan(int x, int y) {
    panning = true;
    dragging_frame = false;
    drag_x = x;
    drag_y = y;
    start_pan_x = pan_x;
    start_pan_y = pan_y;
}

void CropGeometry::MovePan(int x, int y) {
    if (!panning)
        return;
    RememberCropCentre();
    // Measured from the pan at BeginPan rather than step by step, so rounding does not build up
    // over a drag.
    pan_x = start_pan_x + (x - drag_x);
    pan_y = start_pan_y + (y - drag_y);
    Recompute();
}

void CropGeometry::BeginFrameDrag(int x, int y) {
    dragging_frame = true;
    panning = false;
    drag_x = x;
    drag_y = y;
    start_frame = frame;
}

void CropGeometry::MoveFrameDrag(int x, int y) {
    if (!dragging_frame)
        return;
    CropRect moved = start_frame;
    moved.left += x - drag_x;
    moved.top += y - drag_y;
    // Only frame changes here; the remembered centre is updated by EndDrag.
    Confine(moved);
    frame = moved;
}

void CropGeometry::EndDrag() {
    if (!panning && !dragging_frame)
        return;
    panning = dragging_frame = false;
    RememberCropCentre();
}

std::string CroppedLogoPath(const std::string& input_path, int hour, int minute, int second,
                            const std::string& folder) {
    const std::size_t slash = input_path.find_last_of('/');
    const std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
    // The first dot counts: "logo.final.png" at 13:05:09 gives
    // "ModifyPicture/logo-13-05-09.final.png", and "logo" gives "ModifyPicture/-13-05-09logo".
    const std::size_t dot = name.find('.');
    // Without a dot the whole name follows the time, as it always has.
    const std::string stem = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string rest = dot == std::string::npos ? name : name.substr(dot);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "-%02d-%02d-%02d", hour, minute, second);
    return folder + stem + stamp + rest;
}

bool CropImageSizeAcceptable(std::int64_t width, std::int64_t height) {
    // Dividing instead of multiplying keeps width * height from overflowing; 8000 x 5000 passes,
    // while 8001 x 5000 fails because 40,000,000 / 5000 is 8000.
    return width > 0 && height > 0 && width <= kMaxCropImagePixels / height;
}

}  // namespace provix
