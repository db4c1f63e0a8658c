// The crop canvas's geometry: frame size, zoom, pan reach and the frame following the image.
#include "core/customization/CropGeometry.h"

#include <cmath>
#include <gtest/gtest.h>

namespace provix {
namespace {

// The canvas of the crop dialog.
constexpr int kCanvasWidth = 387;
constexpr int kCanvasHeight = 118;

CropGeometry Loaded(int width, int height) {
    CropGeometry geometry;
    geometry.SetCanvasSize(kCanvasWidth, kCanvasHeight);
    geometry.SetImage(width, height);
    return geometry;
}

int CentreX(const CropRect& rect) {
    return rect.left + rect.width / 2;
}

TEST(CropGeometry, FrameCoversTheLogoAreaInImagePixels) {
    struct Case {
        int width, height;
        bool small;
        CropRect display;
        int frame_width, frame_height;
    };
    const Case cases[] = {
        // Fills the canvas width: scale 0.645.
        {600, 100, false, {0, 26, 387, 65}, 148, 33},
        // One pixel too wide is already cropped: the frame is the whole width but that pixel.
        {230, 51, false, {0, 16, 387, 86}, 385, 86},
        // Fits the logo area: shown at its own size, no frame.
        {229, 51, true, {79, 33, 229, 51}, 0, 0},
        {10, 10, true, {188, 54, 10, 10}, 0, 0},
        // Tall: the canvas height limits; the frame is at most as wide as the visible image.
        {400, 800, false, {164, 0, 59, 118}, 34, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const CropGeometry geometry = Loaded(c.width, c.height);
        EXPECT_EQ(geometry.Small(), c.small);
        EXPECT_EQ(geometry.Display(), c.display);
        EXPECT_EQ(geometry.Frame().width, c.frame_width);
        EXPECT_EQ(geometry.Frame().height, c.frame_height);
        if (!c.small) {
            // Centred on the image.
            EXPECT_NEAR(CentreX(geometry.Frame()), CentreX(geometry.Display()), 1);
        }
    }
    EXPECT_DOUBLE_EQ(Loaded(600, 100).Scale(), 0.645);
}

// A wide logo can be fitted: the frame grows in the logo's proportions, by zoom steps, up to the
// largest that fits the image, and Apply then scales all of it into 229 x 51. It never shrinks
// below where it started, and loading or the double-click reset start it again.
TEST(CropGeometry, FrameGrowsInTheLogosProportionsUpToTheLargestThatFits) {
    struct Case {
        int width, height;
        double largest;
        double source_width, source_height;  // of the largest frame, in image pixels
    };
    const Case cases[] = {
        {600, 100, 100.0 / 51, 449, 100},  // the height limits
        {1200, 60, 60.0 / 51, 269, 60},
        {400, 800, 400.0 / 229, 400, 89},  // the width limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CropGeometry geometry = Loaded(c.width, c.height);
        EXPECT_DOUBLE_EQ(geometry.FrameScale(), 1.0);
        EXPECT_DOUBLE_EQ(geometry.LargestFrameScale(), c.largest);
        EXPECT_FALSE(geometry.SizeFrame(false)) << "never below the start";
        const int centre = CentreX(geometry.Frame());
        int steps = 0;
        double last = geometry.FrameScale();
        while (geometry.SizeFrame(true)) {
            ++steps;
            EXPECT_NEAR(geometry.FrameScale(), std::min(last * CropGeometry::kZoomStep, c.largest), 1e-9);
            last = geometry.FrameScale();
        }
        EXPECT_EQ(steps,
                  static_cast<int>(std::ceil(std::log(c.largest) / std::log(CropGeometry::kZoomStep))));
        EXPECT_DOUBLE_EQ(geometry.FrameScale(), c.largest);
        EXPECT_NEAR(CentreX(geometry.Frame()), centre, 1);
        const CropSource grown = geometry.Source();
        EXPECT_NEAR(grown.width, c.source_width, 2.5);
        EXPECT_NEAR(grown.height, c.source_height, 2.5);
        // Within the image, but for the rounding of the displayed size to whole pixels.
        EXPECT_LE(grown.x + grown.width, c.width + 2.5);
        EXPECT_LE(grown.y + grown.height, c.height + 2.5);
        EXPECT_NEAR(grown.width / grown.height, 229.0 / 51, 0.1) << "the logo's proportions";

        // Shrinking returns to the start and no further.
        while (geometry.SizeFrame(false)) {
        }
        EXPECT_DOUBLE_EQ(geometry.FrameScale(), 1.0);

        // Fit: the largest frame, the whole image in view, centred on it, whatever the view was.
        geometry.Wheel(true, 10, 60);
        geometry.BeginPan(100, 60);
        geometry.MovePan(150, 60);
        geometry.EndDrag();
        geometry.FitFrame();
        EXPECT_DOUBLE_EQ(geometry.Zoom(), 1.0);
        EXPECT_DOUBLE_EQ(geometry.FrameScale(), c.largest);
        EXPECT_EQ(geometry.Display(), Loaded(c.width, c.height).Display());
        EXPECT_NEAR(CentreX(geometry.Frame()), CentreX(geometry.Display()), 1);
        EXPECT_NEAR(geometry.Source().width, c.source_width, 2.5);

        geometry.ResetView();
        EXPECT_DOUBLE_EQ(geometry.FrameScale(), 1.0);
        geometry.FitFrame();
        geometry.SetImage(c.width, c.height);
        EXPECT_DOUBLE_EQ(geometry.FrameScale(), 1.0);
    }
    // A small image has no frame to size.
    CropGeometry small = Loaded(229, 51);
    EXPECT_FALSE(small.SizeFrame(true));
    small.FitFrame();
    EXPECT_TRUE(small.Frame().Empty());
}

TEST(CropGeometry, WheelZoomsBySteadyStepsWithinItsLimits) {
    CropGeometry geometry = Loaded(600, 100);
    const CropRect display = geometry.Display();
    const int x = display.left + display.width / 2;
    const int y = display.top + display.height / 2;
    for (int step = 0; step < 10; ++step)
        ASSERT_TRUE(geometry.Wheel(true, x, y));
    EXPECT_NEAR(geometry.Zoom(), std::pow(1.15, 10), 1e-9);
    EXPECT_NEAR(geometry.Zoom(), 4.05, 0.005);

    int steps = 0;
    while (geometry.Wheel(true, x, y))
        ++steps;
    EXPECT_DOUBLE_EQ(geometry.Zoom(), CropGeometry::kMaxZoom);
    EXPECT_GT(steps, 0);
    EXPECT_FALSE(geometry.Wheel(true, x, y));

    while (geometry.Wheel(false, x, y)) {
    }
    EXPECT_DOUBLE_EQ(geometry.Zoom(), CropGeometry::kMinZoom);
}

TEST(CropGeometry, WheelKeepsTheImagePointUnderThePointer) {
    CropGeometry geometry = Loaded(600, 100);
    // A point a quarter into the image, left of centre.
    const int x = 97;
    const int y = 60;
    const double before_x = (x - geometry.Display().left) / geometry.Scale();
    const double before_y = (y - geometry.Display().top) / geometry.Scale();
    for (int step = 0; step < 4; ++step)
        geometry.Wheel(true, x, y);
    const double after_x = (x - geometry.Display().left) / geometry.Scale();
    const double after_y = (y - geometry.Display().top) / geometry.Scale();
    // Within a canvas pixel at the new scale.
    EXPECT_NEAR(after_x, before_x, 1.0 / geometry.Scale());
    EXPECT_NEAR(after_y, before_y, 1.0 / geometry.Scale());
}

TEST(CropGeometry, PanningAwayLeavesFiftyPixelsInReach) {
    struct Case {
        int dx, dy;
        int visible_left, visible_right, visible_top, visible_bottom;
    };
    const Case cases[] = {
        {10000, 0, kCanvasWidth - 50, kCanvasWidth, 26, 91},
        {-10000, 0, 0, 50, 26, 91},
        {0, 10000, 0, kCanvasWidth, kCanvasHeight - 50, kCanvasHeight},
        {0, -10000, 0, kCanvasWidth, 0, 50},
    };
    for (const Case& c : cases) {
        CropGeometry geometry = Loaded(600, 100);
        geometry.BeginPan(100, 50);
        geometry.MovePan(100 + c.dx, 50 + c.dy);
        geometry.EndDrag();
        const CropRect visible = geometry.Display().Intersected({0, 0, kCanvasWidth, kCanvasHeight});
        EXPECT_EQ(visible.left, c.visible_left);
        EXPECT_EQ(visible.Right(), c.visible_right);
        EXPECT_EQ(visible.top, c.visible_top);
        EXPECT_EQ(visible.Bottom(), c.visible_bottom);
        // The pan holds what was applied, so the next drag starts from where the image is.
        EXPECT_EQ(geometry.Display().left, (kCanvasWidth - 387) / 2 + geometry.PanX());
        // The frame stays on the part of the image that can be seen.
        EXPECT_EQ(geometry.Frame().Intersected(visible), geometry.Frame());
        EXPECT_FALSE(geometry.Frame().Empty());
    }
}

TEST(CropGeometry, FrameFollowsTheImageWhenPannedAndZoomed) {
    CropGeometry geometry = Loaded(600, 100);
    // Move the frame to the left part of the image.
    const CropRect frame = geometry.Frame();
    geometry.BeginFrameDrag(frame.left + 5, frame.top + 5);
    geometry.MoveFrameDrag(frame.left + 5 - 50, frame.top + 5);
    geometry.EndDrag();
    const CropSource placed = geometry.Source();
    EXPECT_NEAR(placed.width, 229, 1.5);
    EXPECT_NEAR(placed.height, 51, 1.5);

    // Zoom in around the frame's centre, then pan: the frame keeps its image pixels (it is not
    // pushed against the canvas's edge here, which would move it).
    const CropRect moved = geometry.Frame();
    geometry.Wheel(true, CentreX(moved), moved.top + moved.height / 2);
    geometry.BeginPan(200, 60);
    for (int x = 201; x <= 230; ++x)
        geometry.MovePan(x, 60);
    geometry.EndDrag();
    const CropSource followed = geometry.Source();
    EXPECT_NEAR(followed.x + followed.width / 2, placed.x + placed.width / 2, 1.5);
    EXPECT_NEAR(followed.y + followed.height / 2, placed.y + placed.height / 2, 1.5);
    EXPECT_NEAR(followed.width, 229, 1.5);

    // Resizing the canvas keeps it there too.
    geometry.SetCanvasSize(kCanvasWidth + 100, kCanvasHeight + 40);
    const CropSource resized = geometry.Source();
    EXPECT_NEAR(resized.x + resized.width / 2, placed.x + placed.width / 2, 1.5);

    // The reset puts zoom, pan and frame back to their start.
    geometry.SetCanvasSize(kCanvasWidth, kCanvasHeight);
    geometry.ResetView();
    const CropGeometry fresh = Loaded(600, 100);
    EXPECT_EQ(geometry.Zoom(), 1.0);
    EXPECT_EQ(geometry.Display(), fresh.Display());
    EXPECT_EQ(geometry.Frame(), fresh.Frame());
}

TEST(CropGeometry, FrameDragStaysInsideTheVisibleImage) {
    CropGeometry geometry = Loaded(600, 100);
    const CropRect frame = geometry.Frame();
    geometry.BeginFrameDrag(frame.left, frame.top);
    geometry.MoveFrameDrag(frame.left + 1000, frame.top - 1000);
    EXPECT_EQ(geometry.Frame().Right(), geometry.Display().Right());
    EXPECT_EQ(geometry.Frame().top, geometry.Display().top);
    EXPECT_EQ(geometry.Frame().width, frame.width);
    geometry.EndDrag();
    EXPECT_EQ(geometry.HitAt(geometry.Frame().left + 1, geometry.Frame().top + 1), CropGeometry::Hit::Frame);
    EXPECT_EQ(geometry.HitAt(5, 60), CropGeometry::Hit::Image);
    EXPECT_EQ(geometry.HitAt(5, 5), CropGeometry::Hit::Outside);
}

TEST(CropGeometry, OutputNameKeepsWhatFollowsTheFirstDot) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"/home/op/pics/logo.final.png", "ModifyPicture/logo-14-07-09.final.png"},
        {"logo.png", "ModifyPicture/logo-14-07-09.png"},
        {"/tmp/logo", "ModifyPicture/-14-07-09logo"},
        {"/tmp/dir.v2/brand.bmp", "ModifyPicture/brand-14-07-09.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CroppedLogoPath(c.input, 14, 7, 9), c.output) << c.input;
    EXPECT_EQ(CroppedLogoPath("a.jpg", 0, 0, 5, "/w/ModifyPicture/"), "/w/ModifyPicture/a-00-00-05.jpg");
}

TEST(CropGeometry, AbsurdImageSizesAreRefused) {
    EXPECT_TRUE(CropImageSizeAcceptable(6000, 4000));
    EXPECT_FALSE(CropImageSizeAcceptable(65535, 65535));
    EXPECT_FALSE(CropImageSizeAcceptable(1, 0));
    EXPECT_FALSE(CropImageSizeAcceptable(-5, 10));
}

}  // namespace
}  // namespace provix
