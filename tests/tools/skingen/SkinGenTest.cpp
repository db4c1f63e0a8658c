// Runs the skin generator the way the build does and checks that every picture the screens load is
// there, decodes, and has the size the screens lay it out at.

#include "core/settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace {

// format is the name Qt's reader reports after looking at the file's content.
struct Expected {
    const char* file;
    const char* format;
    int width;
    int height;
};

// Names the screens load, with the size of the control or area that shows each picture.
const Expected kSkin[] = {
    {"main_bk.png", "png", 817, 540},
    {"main_bk.jpg", "jpeg", 817, 540},
    {"main_bk3.jpg", "jpeg", 817, 540},
    {"wait_search.gif", "gif", 32, 32},
    {"olvar_logo.bmp", "bmp", 220, 48},
    {"scan_btn_normal.png", "png", 218, 24},
    {"scan_btn_over.png", "png", 218, 24},
    {"scan_btn_down.png", "png", 218, 24},
    {"scan_btn_disable.png", "png", 218, 24},
    {"combox_down.png", "png", 16, 16},
    {"protection_btn_normal.png", "png", 142, 24},
    {"protection_btn_over.png", "png", 142, 24},
    {"protection_btn_down.png", "png", 142, 24},
    {"protection_btn_disable.png", "png", 142, 24},
    {"change_btn_normal.png", "png", 48, 18},
    {"select.bmp", "bmp", 24, 24},
    {"unselect.bmp", "bmp", 24, 24},
    {"part_select.bmp", "bmp", 24, 24},
    {"success.bmp", "bmp", 24, 24},
    {"error.bmp", "bmp", 24, 24},
    {"operating.bmp", "bmp", 24, 24},
    {"verifying.bmp", "bmp", 24, 24},
    {"verified.bmp", "bmp", 24, 24},
    {"wifi_differs.bmp", "bmp", 24, 24},
    {"not_seen.bmp", "bmp", 24, 24},
    {"apply_btn_normal.png", "png", 67, 27},
    {"apply_btn_over.png", "png", 67, 27},
    {"apply_btn_down.png", "png", 67, 27},
    {"apply_btn_disable.png", "png", 67, 27},
    {"cancel_btn_normal.png", "png", 71, 27},
    {"cancel_btn_over.png", "png", 71, 27},
    {"cancel_btn_down.png", "png", 71, 27},
    {"choose_btn_normal.png", "png", 99, 28},
    {"btn_ini_file.png", "png", 209, 28},
    {"btn_pic_file.png", "png", 209, 28},
    {"btn_switch_on.png", "png", 28, 16},
    {"btn_switch_off.png", "png", 28, 16},
    {"btn_template.png", "png", 124, 24},
    {"btn_close_normal.png", "png", 16, 16},
    {"btn_close_normal2.png", "png", 16, 16},
    {"btn_close_over.png", "png", 16, 16},
    {"btn_close_down.png", "png", 16, 16},
    {"btn_child_close.png", "png", 16, 16},
    {"btn_child_close2.png", "png", 16, 16},
    {"btn_min_normal.png", "png", 16, 16},
    {"btn_min_over.png", "png", 16, 16},
    {"btn_min_down.png", "png", 16, 16},
    {"help_normal.bmp", "bmp", 16, 16},
};

struct RunResult {
    // Stays -1 when the generator did not finish normally.
    int exit_code = -1;
    std::string error_output;
};

void EnsureApplication() {
    // QCoreApplication keeps referring to argc and argv, so they must outlive it; hence they are
    // static.
    static int argc = 1;
    static char name[] = "skingen_test";
    static char* argv[] = {name, nullptr};
    // Only one application object may exist. It is created on the first call and kept for the rest
    // of the run.
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
    }
}

RunResult RunSkingen(const QStringList& args) {
    EnsureApplication();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the generator draw without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    // The program's path comes from the SKINGEN_EXE macro.
    process.start(SKINGEN_EXE, args);
    RunResult result;
    // A crash or a run longer than 60 seconds leaves exit_code at -1 with a fixed message.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        result.error_output = "skingen did not finish";
        return result;
    }
    result.exit_code = process.exitCode();
    result.error_output = process.readAllStandardError().toStdString();
    return result;
}

class SkinGen : public testing::Test {
protected:
    // The generator runs once for the whole suite, and every test here reads the same output.
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        // A folder that does not exist yet: the build writes into a fresh stage folder.
        skin = dir->filePath("stage/Skin");
        preview = dir->filePath("sheet.png");
        // --preview also writes the contact sheet that ContactSheetIsWritten reads.
        run = RunSkingen({skin, "--preview", preview});
    }
    // Removing the temporary folder deletes everything the run wrote.
    static void TearDownTestSuite() { dir.reset(); }

    // Each test fails on its own with the generator's error output instead of reporting missing
    // files.
    void SetUp() override { ASSERT_EQ(run.exit_code, 0) << run.error_output; }

    // Gives a null image when the file is missing or cannot be decoded.
    static QImage Load(const char* file) { return QImage(QDir(skin).filePath(file)); }

    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline QString skin;
    static inline QString preview;
    static inline RunResult run;
};

TEST_F(SkinGen, EveryPictureExistsDecodesInItsFormatAndHasItsLayoutSize) {
    for (const Expected& e : kSkin) {
        SCOPED_TRACE(e.file);
        const QString path = QDir(skin).filePath(e.file);
        // Checks existence first, so a missing file is not reported as a wrong format.
        ASSERT_TRUE(QFileInfo::exists(path));
        QImageReader reader(path);
        // The content decides the decoder, not the extension, as in the screens' loader.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format().toStdString(), e.format);
        EXPECT_EQ(reader.size(), QSize(e.width, e.height));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(e.width, e.height));
    }
}

TEST_F(SkinGen, WritesNothingBesideThePicturesTheScreensLoad) {
    std::set<std::string> expected;
    for (const Expected& e : kSkin) {
        expected.insert(e.file);
    }
    std::set<std::string> written;
    // Only regular files are listed. Comparing sets fails on a missing file as well as on an extra
    // one, whatever the order.
    for (const QString& name : QDir(skin).entryList(QDir::Files)) {
        written.insert(name.toStdString());
    }
    EXPECT_EQ(written, expected);
}

// The program forms its skin paths from its own list; each of them must be drawn.
TEST_F(SkinGen, CoversEveryPictureTheProgramLoads) {
    // Without this guard, an empty list would let the loop pass without checking anything.
    ASSERT_FALSE(provix::SkinImageFiles().empty());
    for (const provix::SkinImageFile& f : provix::SkinImageFiles()) {
        SCOPED_TRACE(f.file);
        EXPECT_FALSE(QImage(QDir(skin).filePath(f.file)).isNull());
    }
}

TEST_F(SkinGen, WaitingAnimationLoopsThroughDistinctFrames) {
    QImageReader reader(QDir(skin).filePath("wait_search.gif"));
    ASSERT_TRUE(reader.supportsAnimation());
    EXPECT_GT(reader.imageCount(), 1);
    std::vector<QImage> frames;
    // Reads until the reader returns a null image. Each delay is the one after the frame just
    // read.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        // One pixel format for all frames, so the comparison below looks at pixels and not at
        // formats.
        frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
        EXPECT_GT(reader.nextImageDelay(), 0);
    }
    ASSERT_GT(frames.size(), 1u);
    EXPECT_EQ(static_cast<int>(frames.size()), reader.imageCount());
    EXPECT_EQ(reader.loopCount(), -1) << "the spinner must repeat until the scan ends";
    // Only neighbouring frames are compared; a frame may repeat further on.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_NE(frames[i], frames[i - 1]) << "frame " << i << " does not move";
    }
}

// The grid shows its bitmaps through a white mask: the corners must be pure white (see-through)
// and the middle must not, or the glyph gets a hole.
TEST_F(SkinGen, GridPicturesAreMaskedOnWhiteWithoutHoles) {
    const QRgb mask = qRgb(255, 255, 255);
    for (const char* file :
         {"select.bmp", "unselect.bmp", "part_select.bmp", "success.bmp", "error.bmp", "operating.bmp",
          "verifying.bmp", "verified.bmp", "wifi_differs.bmp", "not_seen.bmp"}) {
        SCOPED_TRACE(file);
        const QImage image = Load(file).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(24, 24));
        // All four corners of the 24 by 24 picture.
        for (const QPoint corner : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23)}) {
            EXPECT_EQ(image.pixel(corner), mask) << corner.x() << "," << corner.y();
        }
        // The centre and a point left of it are sampled for the glyph.
        EXPECT_NE(image.pixel(12, 12), mask);
        EXPECT_NE(image.pixel(8, 12), mask);
    }
}

// A state picture equal to the normal one would give the operator no feedback.
TEST_F(SkinGen, ButtonStatesLookDifferent) {
    // Each set is compared pair by pair. success.bmp and error.bmp are in two sets, because they
    // appear in both state columns.
    const std::vector<std::vector<const char*>> sets = {
        {"scan_btn_normal.png", "scan_btn_over.png", "scan_btn_down.png", "scan_btn_disable.png"},
        {"protection_btn_normal.png", "protection_btn_over.png", "protection_btn_down.png",
         "protection_btn_disable.png"},
        {"apply_btn_normal.png", "apply_btn_over.png", "apply_btn_down.png", "apply_btn_disable.png"},
        {"cancel_btn_normal.png", "cancel_btn_over.png", "cancel_btn_down.png"},
        {"btn_close_normal.png", "btn_close_normal2.png", "btn_close_over.png", "btn_close_down.png"},
        {"btn_min_normal.png", "btn_min_over.png", "btn_min_down.png"},
        {"btn_switch_on.png", "btn_switch_off.png"},
        {"select.bmp", "unselect.bmp", "part_select.bmp"},
        {"success.bmp", "error.bmp", "operating.bmp"},
        {"verifying.bmp", "verified.bmp", "wifi_differs.bmp", "not_seen.bmp", "success.bmp", "error.bmp"},
    };
    for (const auto& set : sets) {
        for (std::size_t i = 0; i < set.size(); ++i) {
            for (std::size_t j = i + 1; j < set.size(); ++j) {
                // QImage equality compares size, format and every pixel.
                EXPECT_NE(Load(set[i]), Load(set[j])) << set[i] << " and " << set[j];
            }
        }
    }
}

// Relative luminance and contrast as the web's accessibility guidelines define them.
double Luminance(const QColor& c) {
    // Converts an sRGB channel to linear light; values up to 0.03928 are on the linear segment.
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The ratio runs from 1 for equal colours to 21 for black on white, since (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Disabled buttons ("Scanning for devices", the operation buttons while monitoring) keep their
// white caption: every opaque pixel of the face must leave it readable.
TEST_F(SkinGen, DisabledFacesKeepTheirWhiteCaptionReadable) {
    for (const char* file : {"scan_btn_disable.png", "protection_btn_disable.png", "apply_btn_disable.png"}) {
        const QImage face = Load(file).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(face.isNull()) << file;
        // Starts above the largest possible ratio of 21, so a face with no opaque pixel keeps 100
        // and passes.
        double worst = 100;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x) {
                const QColor pixel = face.pixelColor(x, y);
                // Partly transparent edge pixels are skipped; only fully opaque ones are measured.
                if (pixel.alpha() == 255) {
                    worst = std::min(worst, Contrast(pixel, Qt::white));
                }
            }
        }
        // 4.5 is the guidelines' minimum contrast for normal text.
        EXPECT_GE(worst, 4.5) << file;
    }
}

TEST_F(SkinGen, ContactSheetIsWritten) {
    QImageReader reader(preview);
    EXPECT_EQ(reader.format().toStdString(), "png");
    const QImage sheet = reader.read();
    ASSERT_FALSE(sheet.isNull());
    // Everything is on it: at least the three window backgrounds side by side at half size.
    EXPECT_GE(sheet.width(), 3 * 817 / 2);
}

// The desktop's icon theme: each size a square picture of the red tile with transparent corners,
// and an SVG of the same drawing.
TEST(SkinGenIcons, WritesEverySizeAndTheScalableIcon) {
    QTemporaryDir dir;
    const RunResult run = RunSkingen({"--icons", dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // Each size goes into its own hicolor folder, "NxN/apps".
        const QImage icon(dir.filePath(QStringLiteral("hicolor/%1x%1/apps/provix.png").arg(size)));
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
        // Left of the letter's stem, the tile itself: opaque and red.
        const QRgb tile = icon.pixel(size / 8, size / 2);
        EXPECT_EQ(qAlpha(tile), 255);
        EXPECT_GT(qRed(tile), 150);
        EXPECT_LT(qGreen(tile), 80);
    }

    QFile svg(dir.filePath("hicolor/scalable/apps/provix.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    int tiles = 0;
    int strokes = 0;
    QString view_box;
    // Visits only start elements; text and end tags are skipped.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("svg"))
            view_box = a.value("viewBox").toString();
        if (xml.name() == QLatin1String("path")) {
            EXPECT_TRUE(a.value("d").startsWith(QLatin1String("M"))) << a.value("d").toString().toStdString();
            (a.value("fill") == QLatin1String("url(#fill)") ? tiles : strokes) += 1;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(view_box, "0 0 256 256");
    EXPECT_EQ(tiles, 1);
    EXPECT_EQ(strokes, 4);
}

TEST(SkinGenFailures, ReportsWhatItCannotDo) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath("not-a-folder");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* name;
        QStringList args;
        int exit_code;
        const char* message;
    } cases[] = {
        {"no folder", {}, 2, "usage: skingen"},
        {"unknown option", {dir.filePath("a"), "--bogus"}, 2, "usage: skingen"},
        {"folder is a file", {blocker}, 1, "cannot create the folder"},
        {"folder below a file", {blocker + "/Skin"}, 1, "cannot create the folder"},
        {"preview unwritable", {dir.filePath("b"), "--preview", blocker + "/sheet.png"}, 1, "cannot write"},
        {"icons below a file", {"--icons", blocker}, 1, "cannot write"},
        {"icons without a folder", {"--icons"}, 2, "usage: skingen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = RunSkingen(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_THAT(result.error_output, testing::HasSubstr(c.message));
    }
}

}  // namespace
