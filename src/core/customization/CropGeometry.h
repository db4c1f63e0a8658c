#pragma once

#include <cstdint>
#include <string>

namespace provix {

// The device's logo area, in pixels.
inline constexpr int kLogoWidth = 229;
inline constexpr int kLogoHeight = 51;

// Images with more pixels than this are refused before they are decoded: a small file can claim
// dimensions whose decoding would take gigabytes.
inline constexpr std::int64_t kMaxCropImagePixels = 40'000'000;

struct CropRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool Empty() const { return width <= 0 || height <= 0; }
    // Half-open, as the canvas's pixels are.
    bool Contains(int x, int y) const {
        return !Empty() && x >= left && x < Right() && y >= top && y < Bottom();
    }
    CropRect Intersected(const CropRect& other) const;
    bool operator==(const CropRect&) const = default;
};

// The part of the image that Apply renders, in image pixels.
struct CropSource {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The crop canvas without its widget: where the image is shown, where the crop frame of 229 x 51
// image pixels stands, and how panning, zooming and dragging the frame move them. Canvas pixels
// count from the canvas's top-left corner.
class CropGeometry {
public:
    static constexpr double kMinZoom = 0.2;
    static constexpr double kMaxZoom = 10.0;
    static constexpr double kZoomStep = 1.15;
    // How much of the image always stays inside the canvas when it is panned away.
    static constexpr int kReach = 50;

    enum class Hit { Outside, Image, Frame };

    void SetCanvasSize(int width, int height);
    // A newly loaded image: zoom 1, no pan, frame at the image's centre.
    void SetImage(int width, int height);
    void ClearImage();

    bool HasImage() const { return image_width > 0 && image_height > 0; }
    // Small images fit the logo area and are not cropped: they have no frame.
    bool Small() const { return small; }
    double Zoom() const { return zoom; }
    int PanX() const { return pan_x; }
    int PanY() const { return pan_y; }
    const CropRect& Display() const { return display; }
    const CropRect& Frame() const { return frame; }
    // Canvas pixels per image pixel.
    double Scale() const;
    CropSource Source() const;

    Hit HitAt(int x, int y) const;

    // One wheel notch at (x, y): away from the operator zooms in. False when the zoom is at its limit.
    bool Wheel(bool away, int x, int y);
    // Back to the state after loading (double click beside the frame).
    void ResetView();

    // The frame covers FrameScale() times 229 x 51 image pixels, 1 after loading; all of it is scaled
    // into the 229 x 51 logo, so a wide image can be fitted rather than only cut.
    double FrameScale() const { return frame_scale; }
    // The largest frame of the logo's proportions that fits the image.
    double LargestFrameScale() const;
    // One notch (Ctrl+wheel): away grows the frame by a zoom step, towards shrinks it, between its
    // start and the largest that fits, keeping its centre. False when it is at that limit.
    bool SizeFrame(bool grow);
    // The largest frame, the whole image in view and the frame at its centre.
    void FitFrame();

    void BeginPan(int x, int y);
    void MovePan(int x, int y);
    void BeginFrameDrag(int x, int y);
    void MoveFrameDrag(int x, int y);
    // Ends either drag and keeps where the frame stands on the image.
    void EndDrag();
    bool Panning() const { return panning; }
    bool DraggingFrame() const { return dragging_frame; }

private:
    void Recompute();
    void ComputeDisplay();
    void ComputeFrame();
    void RememberCropCentre();
    // The visible part of the image.
    CropRect Visible() const;
    void Confine(CropRect& rect) const;

    int canvas_width = 0;
    int canvas_height = 0;
    int image_width = 0;
    int image_height = 0;
    bool small = false;
    double zoom = 1.0;
    int pan_x = 0;
    int pan_y = 0;
    CropRect display;
    CropRect frame;
    double frame_scale = 1.0;
    bool centre_known = false;
    double centre_x = 0;
    double centre_y = 0;

    bool panning = false;
    bool dragging_frame = false;
    int drag_x = 0;
    int drag_y = 0;
    int start_pan_x = 0;
    int start_pan_y = 0;
    CropRect start_frame;
};

// Where the cropped logo of input_path is written: folder + the file name's part before its first
// "." + "-HH-MM-SS" + the rest of the name from that ".".
std::string CroppedLogoPath(const std::string& input_path, int hour, int minute, int second,
                            const std::string& folder = "ModifyPicture/");

// Whether an image of this size may be decoded for cropping.
bool CropImageSizeAcceptable(std::int64_t width, std::int64_t height);

}  // namespace provix
