// The crop dialog and its canvas through their real widgets offscreen; Apply's output read back.
#include "gui/customization/CAvatarCropDlg.h"
#include "gui/customization/CImagePreviewCtrl.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <gtest/gtest.h>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Left half red, right half blue: where the crop is taken from shows in its colours.
QImage TwoColourImage(int width, int height) {
    // Blue everywhere, then the left half (x below width / 2) painted red.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

// The sum of a JPEG's first quantisation table; libjpeg scales its standard luminance table by the
// quality, so the sum tells which quality the encoder was given.
int FirstQuantTableSum(const std::string& jpeg) {
    // The table's 64 values follow five bytes after the marker; -1 when the marker is missing or
    // the data ends too soon.
    const std::size_t at = jpeg.find("\xFF\xDB");
    if (at == std::string::npos || at + 5 + 64 > jpeg.size())
        return -1;
    int sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += static_cast<unsigned char>(jpeg[at + 5 + i]);
    return sum;
}

int StandardTableSumAtQuality(int quality) {
    static const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // At quality 95 scale is 200 - 190 = 10, so the table's first value 16 becomes (160 + 50) /
    // 100 = 2. At quality 100 scale is 0, and the clamp raises every entry to 1, giving a sum of
    // 64.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    int sum = 0;
    for (int value : kLuminance)
        sum += std::clamp((value * scale + 50) / 100, 1, 255);
    return sum;
}

// Runs the dialogs offscreen against a temporary folder; every note the dialog opens is recorded
// and answered Rejected, so nothing blocks waiting for a click.
class CropDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder / "ModifyPicture");
        // Installed before any dialog opens, so the load notes raised while the dialog is built
        // are caught as well.
        CNoteDlg::SetAnswerHook([this](const CNoteDlg& note) {
            notes.push_back(note.note.toStdString());
            return QDialog::Rejected;
        });
    }
    // Clears the hook so that later tests get real notes again.
    void TearDown() override { CNoteDlg::SetAnswerHook(nullptr); }

    // The default output folder is ModifyPicture/ in the temporary folder; the wait for exposure
    // makes the canvas size and geometry final before a test reads them.
    std::unique_ptr<CAvatarCropDlg> Open(const std::string& input, const std::string& output_folder = "") {
        auto dialog = std::make_unique<CAvatarCropDlg>(
            QString::fromStdString(input), nullptr,
            output_folder.empty() ? folder / "ModifyPicture/" : output_folder);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    void Apply(CAvatarCropDlg& dialog) {
        QTest::mouseClick(dialog.ControlWidget(CAvatarCropDlg::ApplyButtonId), Qt::LeftButton);
    }
    // Lists every file in ModifyPicture, so a test can check that exactly one output was written,
    // or none.
    std::vector<std::string> Written() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "ModifyPicture"))
            names.push_back(entry.path().string());
        return names;
    }

    TempFolder folder;
    std::vector<std::string> notes;
};

TEST_F(CropDialog, LargeImageIsWrittenAsTheFramedJpegOfTheLogoSize) {
    const std::string input = folder / "logo.final.png";
    ASSERT_TRUE(TwoColourImage(600, 100).save(QString::fromStdString(input)));
    auto dialog = Open(input);
    EXPECT_EQ(dialog->TitleText(), QStringLiteral("Image Cropping - [logo.final.png]"));
    const CImagePreviewCtrl* canvas = dialog->Canvas();
    // For this 600 x 100 image the canvas is 387 x 118 and the frame starts at 148 x 33 canvas
    // pixels.
    EXPECT_EQ(canvas->size(), QSize(387, 118));
    EXPECT_EQ(canvas->Geometry().Frame().width, 148);
    EXPECT_EQ(canvas->Geometry().Frame().height, 33);

    Apply(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(notes.empty());
    const std::string output = dialog->ResultPath().toStdString();
    ASSERT_EQ(Written(), std::vector<std::string>{output});
    const std::string name = std::filesystem::path(output).filename().string();
    // "logo-" and ".final.png" take 15 of the 23 characters, which leaves 8 between them;
    // everything after the first dot of the input's name is kept.
    EXPECT_TRUE(name.starts_with("logo-") && name.ends_with(".final.png") && name.size() == 23) << name;

    const std::string bytes = ReadFile(output);
    QBuffer buffer;
    buffer.setData(QByteArray::fromStdString(bytes));
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage decoded = reader.read();
    // The output always has the logo size 229 x 51, whatever the frame covered on screen.
    ASSERT_EQ(decoded.size(), QSize(229, 51));
    // The output's table matches the standard table scaled for quality 95.
    EXPECT_EQ(FirstQuantTableSum(bytes), StandardTableSumAtQuality(95));
    // The frame stands at the image's centre: red on its left, blue on its right.
    EXPECT_GT(decoded.pixelColor(5, 25).red(), 200);
    EXPECT_LT(decoded.pixelColor(5, 25).blue(), 60);
    EXPECT_GT(decoded.pixelColor(223, 25).blue(), 200);
    EXPECT_LT(decoded.pixelColor(223, 25).red(), 60);
}

TEST_F(CropDialog, SmallImageKeepsItsSizeAndPixels) {
    const std::string input = folder / "small.bmp";
    QImage image(229, 51, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 90));
    ASSERT_TRUE(image.save(QString::fromStdString(input)));
    auto dialog = Open(input);
    // An image already at 229 x 51 counts as small: no frame is set up, and Apply keeps its pixels
    // at the same size.
    EXPECT_TRUE(dialog->Canvas()->Geometry().Small());
    EXPECT_TRUE(dialog->Canvas()->Geometry().Frame().Empty());
    Apply(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const QImage decoded(dialog->ResultPath(), "jpeg");
    ASSERT_EQ(decoded.size(), QSize(229, 51));
    const QColor centre = decoded.pixelColor(114, 25);
    // JPEG compression shifts flat colours slightly, so each channel is allowed to be off by 3.
    EXPECT_NEAR(centre.red(), 30, 3);
    EXPECT_NEAR(centre.green(), 160, 3);
    EXPECT_NEAR(centre.blue(), 90, 3);
    // The extension is the input's; the bytes are JPEG.
    EXPECT_TRUE(dialog->ResultPath().endsWith(QStringLiteral(".bmp")));
}

TEST_F(CropDialog, UnreadableOrAbsurdInputsAreRefusedWithTheLoadMessage) {
    const std::string not_image = folder / "notes.png";
    WriteFile(not_image, "this is no picture");
    // A bitmap header claiming 60000 x 60000 pixels (about 14 GB once decoded) and no pixel data.
    std::string huge("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
    // Builds a 32-bit value with its lowest byte first.
    const auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    huge += le32(60000) + le32(60000) + std::string("\x01\0\x18\0", 4) + std::string(24, '\0');
    WriteFile(folder / "huge.bmp", huge);

    // Each input is refused the same way: a file that is not an image, an image whose stated size
    // is too large, and a file that does not exist.
    for (const std::string& input : {not_image, folder / "huge.bmp", folder / "missing.jpg"}) {
        SCOPED_TRACE(input);
        notes.clear();
        auto dialog = Open(input);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0],
                  "Image loading failed!Please confirm that the file format is correct (supports PNG / JPG / "
                  "BMP).");
        EXPECT_FALSE(dialog->Canvas()->HasImage());
        EXPECT_EQ(dialog->TitleText(), QStringLiteral("Image Cropping"));
        // With no image loaded, Apply writes nothing and the dialog stays open.
        Apply(*dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(Written().empty());
    }
}

TEST_F(CropDialog, ApplyThatCannotWriteTellsTheOperatorAndStaysOpen) {
    const std::string input = folder / "logo.png";
    ASSERT_TRUE(TwoColourImage(600, 100).save(QString::fromStdString(input)));
    // The output folder does not exist, so saving the crop fails.
    auto dialog = Open(input, folder / "NoSuchFolder/");
    Apply(*dialog);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("The cropped image could not be saved:"), std::string::npos) << notes[0];
    // The note names the path that was tried, inside the missing folder.
    EXPECT_NE(notes[0].find("NoSuchFolder/logo-"), std::string::npos) << notes[0];
    EXPECT_TRUE(dialog->isVisible());
    // A failed save leaves no result path.
    EXPECT_TRUE(dialog->ResultPath().isEmpty());
    // Cancel ends it.
    QTest::mouseClick(dialog->ControlWidget(CAvatarCropDlg::CancelButtonId), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// A wide logo is fitted rather than cut: Ctrl+wheel grows the frame (the image keeps its zoom), Fit
// takes the largest frame, and the JPEG then holds the parts beside the centre that a frame of
// 229 x 51 image pixels leaves out. The dialog says how on a line of its own.
TEST_F(CropDialog, AWideLogoIsFittedByCtrlWheelOrFit) {
    // Green bars at x 80..99 and 500..519: outside the centred 229 pixels, inside the fitted 449.
    QImage image = TwoColourImage(600, 100);
    // Bars 20 pixels wide, drawn over the red and the blue halves.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 20; ++x) {
            image.setPixelColor(80 + x, y, Qt::green);
            image.setPixelColor(500 + x, y, Qt::green);
        }
    const std::string input = folder / "wide.png";
    ASSERT_TRUE(image.save(QString::fromStdString(input)));
    auto dialog = Open(input);
    CImagePreviewCtrl* canvas = dialog->Canvas();
    const CropRect start = canvas->Geometry().Frame();

    // The canvas's centre: 387 / 2 and 118 / 2, rounded down.
    const QPoint centre(193, 59);
    QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    // One Ctrl notch of 120 scales the frame by 1.15 and leaves the image's zoom at 1.0.
    EXPECT_DOUBLE_EQ(canvas->Geometry().Zoom(), 1.0);
    EXPECT_NEAR(canvas->Geometry().FrameScale(), 1.15, 1e-9);
    EXPECT_GT(canvas->Geometry().Frame().width, start.width);

    QTest::mouseClick(dialog->ControlWidget(CAvatarCropDlg::FitButtonId), Qt::LeftButton);
    EXPECT_NEAR(canvas->Geometry().Source().height, 100, 2.5) << "the whole height of the image";
    // Fit uses the image's whole height: 100 x 229 / 51 is about 449 pixels wide, so the source
    // starts at (600 - 449) / 2 = 75.5.
    EXPECT_NEAR(canvas->Geometry().Source().width, 449, 2.5);

    Apply(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    QImageReader reader(dialog->ResultPath());
    const QImage decoded = reader.read();
    ASSERT_EQ(decoded.size(), QSize(229, 51));
    // (90 - 75.5) / 449 * 229 and (510 - 75.5) / 449 * 229: both bars made it in.
    for (const int x : {7, 221}) {
        const QColor pixel = decoded.pixelColor(x, 25);
        EXPECT_GT(pixel.green(), 180) << x;
        EXPECT_LT(pixel.red(), 90) << x;
    }

    const auto* hint = static_cast<const CTStaticGdiplus*>(dialog->ControlWidget(CAvatarCropDlg::FrameHint));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->Text().toStdString(),
              "Ctrl+wheel or Fit sizes the frame; all of it is scaled to 229\u00d751.");
    // The height the hint's text needs when wrapped to the hint's width; it must fit inside the
    // hint.
    const QRect needed = QFontMetrics(hint->TextFont())
                             .boundingRect(QRect(0, 0, hint->width(), 1000), Qt::TextWordWrap, hint->Text());
    EXPECT_LE(needed.height(), hint->height());
    EXPECT_TRUE(dialog->rect().contains(hint->geometry()));
    const QWidget* fit = dialog->ControlWidget(CAvatarCropDlg::FitButtonId);
    EXPECT_EQ(static_cast<const CTButtonPicture*>(fit)->text(), QStringLiteral("Fit"));
    // Neither the hint nor the Fit button may overlap the Cancel button, the lower line or the
    // other hint.
    for (int other : {CAvatarCropDlg::CancelButtonId, CAvatarCropDlg::LowerLine, CAvatarCropDlg::Hint})
        for (const QWidget* mine : {static_cast<const QWidget*>(hint), fit})
            EXPECT_FALSE(mine->geometry().intersects(dialog->ControlWidget(other)->geometry())) << other;
}

TEST_F(CropDialog, CanvasTakesTheWheelAndShowsWhatTheMouseWillMove) {
    const std::string input = folder / "logo.png";
    ASSERT_TRUE(TwoColourImage(600, 100).save(QString::fromStdString(input)));
    auto dialog = Open(input);
    CImagePreviewCtrl* canvas = dialog->Canvas();
    const CropRect frame = canvas->Geometry().Frame();
    // Three pixels inside the frame's corner the cursor offers to move the frame.
    QTest::mouseMove(canvas, QPoint(frame.left + 3, frame.top + 3));
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
    // Dragging the image outside the frame moves the image, and the frame with it.
    const CropRect display = canvas->Geometry().Display();
    const QPoint beside(frame.left - 10, frame.top + 3);
    QTest::mouseMove(canvas, beside);
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(canvas, Qt::LeftButton, {}, beside);
    QTest::mouseMove(canvas, beside + QPoint(-30, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, beside + QPoint(-30, 0));
    // The drag moved the image and the frame by the same 30 pixels to the left.
    EXPECT_EQ(canvas->Geometry().Display().left, display.left - 30);
    EXPECT_EQ(canvas->Geometry().Frame().left, frame.left - 30);

    const auto turn = [canvas](int notches) {
        const QPoint centre(193, 59);
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(),
                              QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas, &wheel);
        }
    };
    // Ten notches without Ctrl zoom the image: 1.15 to the power of 10 is about 4.046, within
    // 0.005 of 4.05.
    turn(10);
    EXPECT_NEAR(canvas->Geometry().Zoom(), 4.05, 0.005);
    // Ten notches back land on 1.0 within 1e-9, so the zoom steps undo each other.
    turn(-10);
    EXPECT_NEAR(canvas->Geometry().Zoom(), 1.0, 1e-9);

    // A double click beside the frame puts everything back.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, QPoint(2, 59));
    EXPECT_EQ(canvas->Geometry().Zoom(), 1.0);
    EXPECT_EQ(canvas->Geometry().Frame(), frame);
}

}  // namespace
}  // namespace provix
