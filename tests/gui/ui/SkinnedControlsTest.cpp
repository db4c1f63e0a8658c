/*
 * Drives the real skinned widgets, from picture buttons, dialogs, labels and edit boxes to the
 * combo box with its drop list, a coloured line and an animated picture, and checks what they draw
 * and how they react. Each picture is a single-colour PNG written into a temporary folder, so a
 * pixel read back from a grab of the widget tells which picture or colour was drawn. Mouse and key
 * input comes from QTest. Tests that depend on hover or focus first wait until the window is
 * exposed or active. The EditWindow and ComboWindow fixtures build a parent window holding the
 * controls in SetUp.
 */
#include "SkinImageFiles.h"
#include "ToolTipText.h"
#include "gui/ui/CColorLine.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CDropListBoxWnd.h"
#include "gui/ui/CDropListWnd.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTDialog.h"
#include "gui/ui/CTEditGdiplus.h"
#include "gui/ui/CTPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/SkinResources.h"

#include <QFile>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace provix {
namespace {

using test::PixelOf;
using test::WriteSolidImage;

// Pure colours, so a drawn pixel can be compared for exact equality.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kCyan(0, 255, 255);

class SkinnedControls : public testing::Test {
protected:
    // The default 20 by 10 size matches the buttons that are resized to it, so the picture covers
    // them unscaled.
    QString Image(const QString& name, const QColor& color, QSize size = QSize(20, 10)) {
        return WriteSolidImage(dir.filePath(name), size, color);
    }
    // This path is never created, so every load from it fails for want of a file.
    QString Missing() const { return dir.filePath("missing.png"); }
    // A .png that holds text exists but cannot be decoded, the second way a load can fail.
    QString NotAnImage() {
        const QString path = dir.filePath("text.png");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("this is not a picture\n");
        return path;
    }

    QTemporaryDir dir;
};

// A height of 0 (also what a malformed number reads as) is the default size and a negative one a
// character height; neither may shrink the text to a single pixel.
TEST(SkinFonts, ZeroAndNegativeHeightsGiveReadableText) {
    const QString face = QStringLiteral("Microsoft YaHei");
    const QFont fallback = SkinFont(face, 0, 0);
    EXPECT_GE(QFontMetrics(fallback).height(), 10);
    EXPECT_EQ(fallback.pointSizeF(), QFont().pointSizeF()) << "the default size";
    // A height of -20 sets a pixel size of 20 for the character, so its line is taller than 20. A
    // height of +20 is the whole line, kept between 16 and 20.
    const QFont by_character = SkinFont(face, -20, 0);
    EXPECT_EQ(by_character.pixelSize(), 20);
    EXPECT_GT(QFontMetrics(by_character).height(), 20) << "the cell is taller than the character";
    const QFont by_cell = SkinFont(face, 20, 0);
    EXPECT_LE(QFontMetrics(by_cell).height(), 20);
    EXPECT_GT(QFontMetrics(by_cell).height(), 15);
}

// SetImages returns how many of the four pictures it took. The button is drawn with the picture of
// its state, and setDown alone makes it pressed.
TEST_F(SkinnedControls, ButtonDrawsThePictureOfItsState) {
    CTButtonPicture button;
    button.resize(20, 10);
    ASSERT_EQ(button.SetImages(Image("n.png", kRed), Image("h.png", kGreen), Image("p.png", kBlue),
                               Image("d.png", kYellow)),
              4);
    button.show();
    EXPECT_EQ(PixelOf(button, {5, 5}), kRed);
    button.setDown(true);
    EXPECT_EQ(button.State(), SkinPressed);
    EXPECT_EQ(PixelOf(button, {5, 5}), kBlue);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(PixelOf(button, {5, 5}), kYellow);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(SkinnedControls, ButtonHoverFollowsTheMouse) {
    QWidget window;
    window.resize(100, 50);
    auto* button = new CTButtonPicture(&window);
    button->setGeometry(10, 10, 20, 10);
    button->SetImages(Image("n.png", kRed), Image("h.png", kGreen), Image("p.png", kBlue),
                      Image("d.png", kYellow));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window point (15, 15) lies 5 pixels into the button placed at (10, 10), and (80, 40) is
    // outside it.
    QTest::mouseMove(&window, QPoint(15, 15));
    EXPECT_TRUE(button->IsHovered());
    EXPECT_EQ(PixelOf(*button, {5, 5}), kGreen);
    QTest::mouseMove(&window, QPoint(80, 40));
    EXPECT_FALSE(button->IsHovered());
    EXPECT_EQ(PixelOf(*button, {5, 5}), kRed);
}

TEST_F(SkinnedControls, ButtonKeepsPreviousPicturesFromTheFirstMissingOne) {
    // SetImages takes the pictures in argument order and stops at the first that fails. The count
    // it returns is how many it took, and those states show cyan; the failed state and all after
    // it keep the first set. A failed normal picture therefore changes nothing.
    struct Case {
        const char* name;
        int missing_from;  // 0..3, 4 none
        std::array<QColor, 4> drawn;
    };
    // Every button starts with red/green/blue/yellow; the second set is all cyan.
    const Case cases[] = {
        {"missing normal keeps all four", 0, {kRed, kGreen, kBlue, kYellow}},
        {"missing hover keeps hover on", 1, {kCyan, kGreen, kBlue, kYellow}},
        {"missing disabled keeps only disabled", 3, {kCyan, kCyan, kCyan, kYellow}},
        {"nothing missing takes all", 4, {kCyan, kCyan, kCyan, kCyan}},
    };
    const QString first[] = {Image("n.png", kRed), Image("h.png", kGreen), Image("p.png", kBlue),
                             Image("d.png", kYellow)};
    const QString cyan = Image("c.png", kCyan);
    const QString broken = NotAnImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTButtonPicture button;
        button.resize(20, 10);
        button.SetImages(first[0], first[1], first[2], first[3]);
        QString second[4];
        // Only the picture at missing_from is the text file; with 4, none is.
        for (int i = 0; i < 4; ++i)
            second[i] = i < c.missing_from ? cyan : (i == c.missing_from ? broken : cyan);
        // A picture after a failed one is not taken even though it exists.
        EXPECT_EQ(button.SetImages(second[0], second[1], second[2], second[3]), std::min(c.missing_from, 4));
        // The loop relies on SkinState values 0 to 3 following the order of the SetImages
        // arguments.
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(button.StateImage(static_cast<SkinState>(s)).pixelColor(1, 1), c.drawn[s])
                << "state " << s;
    }
    CTButtonPicture button;
    button.resize(20, 10);
    button.SetImages(first[0], first[1], first[2], first[3]);
    // A file that does not exist fails like one that cannot be read: nothing is taken and the
    // button is still drawn red.
    EXPECT_EQ(button.SetImages(Missing(), cyan, cyan, cyan), 0);
    EXPECT_EQ(PixelOf(button, {5, 5}), kRed);
}

TEST_F(SkinnedControls, ButtonWithoutAStatePictureUsesTheNormalOne) {
    CTButtonPicture button;
    button.resize(20, 10);
    // Only the normal picture loads, so the disabled button, with no picture of its own, falls
    // back to red.
    button.SetImages(Image("n.png", kRed), Missing(), Missing(), Missing());
    button.setEnabled(false);
    EXPECT_EQ(PixelOf(button, {5, 5}), kRed);
}

TEST_F(SkinnedControls, ButtonStretchesItsPicture) {
    CTButtonPicture button;
    button.resize(40, 30);
    // A 4 by 3 picture is scaled to the 40 by 30 button, so a pixel near its far corner is blue
    // too.
    button.SetImages(Image("small.png", kBlue, QSize(4, 3)), {}, {}, {});
    EXPECT_EQ(PixelOf(button, {38, 28}), kBlue);
}

// Without its pictures (a missing skin folder) a button must still show where it is and what it
// does, even with the white caption meant for a coloured picture on a white window.
TEST_F(SkinnedControls, ButtonWithoutPicturesDrawsAPlainFaceWithItsCaption) {
    // The cases are a 218 by 24 button with a caption, and a 16 by 16 one whose text is empty and
    // whose plain_caption holds one character.
    const struct {
        const char* text;
        const char* plain_caption;
        QSize size;
    } cases[] = {{"Scan Devices", "", QSize(218, 24)}, {"", "\u00d7", QSize(16, 16)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget window;
        QPalette colours = window.palette();
        colours.setColor(QPalette::Window, Qt::white);
        window.setPalette(colours);
        window.setAutoFillBackground(true);
        window.resize(300, 60);
        auto* button = new CTButtonPicture(&window);
        button->setGeometry(QRect(QPoint(10, 10), c.size));
        button->setText(QString::fromUtf8(c.text));
        button->plain_caption = QString::fromUtf8(c.plain_caption);
        // Every caption colour is white, the colour that would vanish on the white window, yet the
        // checks below require dark caption pixels.
        button->text_color_normal = button->text_color_hover = button->text_color_disabled = Qt::white;
        EXPECT_EQ(button->SetImages(Missing(), Missing(), Missing(), Missing()), 0);
        EXPECT_TRUE(button->HasPlainFace());
        window.show();

        const QImage drawn = window.grab(button->geometry()).toImage();
        // More than half the pixels must differ from white (the face), and more than 5 must have a
        // lightness under 100 (the caption ink).
        int face = 0;
        int ink = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                face += pixel != QColor(Qt::white);
                ink += pixel.lightness() < 100;
            }
        }
        EXPECT_GT(face, drawn.width() * drawn.height() / 2) << "the face stands out from the window";
        EXPECT_GT(ink, 5) << "the caption is drawn in a colour that shows";

        // A plain face still works as a button: one click gives one clicked signal.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST_F(SkinnedControls, DialogPaintsPictureOrFill) {
    CTDialog dialog;
    dialog.resize(60, 40);
    // With fill on and no picture, the dialog is yellow. A 6 by 4 picture set next is stretched,
    // reaching the corner (59, 39).
    dialog.fill_background = true;
    dialog.background_color = kYellow;
    EXPECT_EQ(PixelOf(dialog, {30, 20}), kYellow);
    dialog.SetBackgroundImage(Image("bk.png", kGreen, QSize(6, 4)));
    EXPECT_TRUE(dialog.HasBackgroundImage());
    EXPECT_EQ(PixelOf(dialog, {59, 39}), kGreen);
    // An empty path is ignored and the picture kept. A file that is not a picture removes it, and
    // the fill shows again.
    dialog.SetBackgroundImage(QString());
    EXPECT_TRUE(dialog.HasBackgroundImage());
    dialog.SetBackgroundImage(NotAnImage());
    EXPECT_FALSE(dialog.HasBackgroundImage());
    EXPECT_EQ(PixelOf(dialog, {30, 20}), kYellow);
}

TEST_F(SkinnedControls, DialogIgnoresEnterAndEscape) {
    CTDialog dialog;
    dialog.resize(100, 60);
    auto* edit = new CTEditGdiplus(&dialog);
    edit->setGeometry(10, 10, 80, 24);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    // Escape, Return and Enter go both to the dialog and to an edit inside it. After each key the
    // dialog must still be visible, and finished must never fire.
    for (QWidget* target : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(edit)}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(dialog.isVisible()) << key;
        }
    }
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(SkinnedControls, DialogMovesWhenDraggedOnlyWithDragOn) {
    for (bool drag : {false, true}) {
        SCOPED_TRACE(drag);
        CTDialog dialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        dialog.drag_enabled = drag;
        dialog.setGeometry(100, 100, 200, 100);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();
        // Pressing at (50, 50) and moving to (80, 70) drags by (30, 20), and the dialog must move
        // by that much only with drag_enabled.
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(&dialog, QPoint(80, 70));
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(80, 70));
        EXPECT_EQ(dialog.pos() - start, drag ? QPoint(30, 20) : QPoint(0, 0));
    }
}

TEST_F(SkinnedControls, RoundedRegionCutsTheCorners) {
    QWidget window;
    // For a 100 by 40 window, the two opposite corner pixels lie outside the mask, while the
    // middles of the top, left and right edges lie inside.
    ApplyRoundedRegion(&window, 100, 40);
    const QRegion mask = window.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(99, 39)));
    EXPECT_TRUE(mask.contains(QPoint(50, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, 20)));
    EXPECT_TRUE(mask.contains(QPoint(99, 20)));
}

TEST_F(SkinnedControls, CentredLabelWrapsIntoCentredLines) {
    CTStaticGdiplus label;
    label.resize(120, 80);
    label.align_code = 4;
    label.SetText("a text much longer than the label is wide");
    const QRect block = label.TextBlockRect();
    const int line = QFontMetrics(label.TextFont()).height();
    // The long text wraps into at least two lines within the 120 pixel width. The left gap and the
    // right gap, 120 - right - 1 since QRect's right is the last column, differ by at most 1
    // pixel, and the same holds vertically within 80.
    EXPECT_GE(block.height(), 2 * line);
    EXPECT_LE(block.width(), 120);
    EXPECT_LE(std::abs(block.left() - (120 - block.right() - 1)), 1);
    EXPECT_LE(std::abs(block.top() - (80 - block.bottom() - 1)), 1);

    // Code 6 pushes the short text to the right edge, the label's last column 119.
    label.align_code = 6;
    label.SetText("short");
    EXPECT_EQ(label.TextBlockRect().right(), 119);
}

TEST_F(SkinnedControls, LabelColoursFollowItsState) {
    QWidget window;
    window.resize(200, 60);
    auto* label = new CTStaticGdiplus(&window);
    label->setGeometry(10, 10, 100, 30);
    label->text_color_hover = kGreen;
    label->text_color_pressed = kBlue;
    label->text_color_disabled = kYellow;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(label->State(), SkinNormal);
    // (20, 20) in the window is inside the label at (10, 10). The press gives Pressed, the release
    // returns to Hover since the mouse is still over it, and moving away gives Normal.
    QTest::mouseMove(&window, QPoint(20, 20));
    EXPECT_EQ(label->State(), SkinHover);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(label->State(), SkinPressed);
    EXPECT_EQ(label->StateTextColor(label->State()), kBlue);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(label->State(), SkinHover);
    QTest::mouseMove(&window, QPoint(150, 50));
    EXPECT_EQ(label->State(), SkinNormal);
    label->setEnabled(false);
    EXPECT_EQ(label->StateTextColor(label->State()), kYellow);
}

TEST_F(SkinnedControls, LineIsDrawnAcrossTheMiddle) {
    CColorLine line;
    line.resize(50, 5);
    line.color = kBlue;
    // In a 5 pixel high line, the middle row 2 is blue from column 0 to 49, while row 0 is not.
    const QImage image = line.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 2), kBlue);
    EXPECT_EQ(image.pixelColor(49, 2), kBlue);
    EXPECT_NE(image.pixelColor(25, 0), kBlue);
}

TEST_F(SkinnedControls, PictureReadsGifFramesWithTheirDelays) {
    CTPicture picture;
    ASSERT_TRUE(picture.Load(PROVIX_TEST_DATA "/ui/anim3.gif"));
    // The GIF holds three 6 by 4 frames, and the third frame's delay is expected back as 100.
    ASSERT_EQ(picture.FrameCount(), 3);
    EXPECT_EQ(picture.size(), QSize(6, 4));
    EXPECT_EQ(picture.FrameImage(0).pixelColor(1, 1), kRed);
    EXPECT_EQ(picture.FrameImage(1).pixelColor(1, 1), kBlue);
    EXPECT_EQ(picture.FrameDelay(0), 200);
    EXPECT_EQ(picture.FrameDelay(1), 500);
    // A zero delay would spin the animation.
    EXPECT_EQ(picture.FrameDelay(2), 100);
    EXPECT_FALSE(picture.IsAnimating());
    // Draw starts the animation, and Stop ends it.
    picture.Draw();
    EXPECT_TRUE(picture.IsAnimating());
    picture.Stop();
    EXPECT_FALSE(picture.IsAnimating());
}

TEST_F(SkinnedControls, PictureLoadFailuresLeaveNothing) {
    // A copy cut after 20 bytes gives a GIF that ends early.
    const QString truncated = dir.filePath("cut.gif");
    {
        QFile source(PROVIX_TEST_DATA "/ui/anim3.gif");
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(source.read(20));
    }
    const QString still = Image("still.png", kGreen, QSize(7, 5));
    // For each bad file (missing, text, cut GIF), a failed Load must also drop the picture loaded
    // before, leaving 0 frames and nothing to animate.
    for (const QString& bad : {Missing(), NotAnImage(), truncated}) {
        SCOPED_TRACE(bad.toStdString());
        CTPicture picture;
        ASSERT_TRUE(picture.Load(still));
        EXPECT_EQ(picture.FrameCount(), 1);
        EXPECT_EQ(picture.size(), QSize(7, 5));
        EXPECT_FALSE(picture.Load(bad));
        EXPECT_EQ(picture.FrameCount(), 0);
        picture.Draw();
        EXPECT_FALSE(picture.IsAnimating());
    }
}

class EditWindow : public SkinnedControls {
protected:
    // Only the first box gets the common look. The second box takes the focus, which starts on it,
    // so that the first can lose the focus in later steps. The test waits for an active window
    // before any focus change.
    void SetUp() override {
        window.resize(200, 100);
        first = new CTEditGdiplus(&window);
        first->setGeometry(10, 10, 150, 24);
        first->ApplyCommonEditLook();
        second = new CTEditGdiplus(&window);
        second->setGeometry(10, 50, 150, 24);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        second->setFocus();
    }

    QWidget window;
    CTEditGdiplus* first = nullptr;
    CTEditGdiplus* second = nullptr;
};

TEST_F(EditWindow, PlaceholderThroughRealFocusChanges) {
    const QColor grey(128, 128, 128);
    // Focusing the first box once and leaving it makes the placeholder appear in grey. Focusing it
    // again empties the box and turns the text black, and typed text survives leaving.
    first->SetPlaceholder("e.g. 8.8.8.8", grey);
    EXPECT_EQ(first->text(), QString());  // appears only once the box loses the focus

    first->setFocus();
    second->setFocus();
    EXPECT_EQ(first->text(), "e.g. 8.8.8.8");
    EXPECT_TRUE(first->IsPlaceholderShowing());
    EXPECT_EQ(first->CurrentTextColor(), grey);

    first->setFocus();
    EXPECT_EQ(first->text(), QString());
    EXPECT_EQ(first->CurrentTextColor(), QColor(0, 0, 0));
    QTest::keyClicks(first, "1.1.1.1");
    second->setFocus();
    EXPECT_EQ(first->text(), "1.1.1.1");
    EXPECT_FALSE(first->IsPlaceholderShowing());

    first->setFocus();
    first->selectAll();
    // Selecting all and pressing Backspace empties the box, so leaving shows the placeholder again
    // in grey.
    QTest::keyClick(first, Qt::Key_Backspace);
    second->setFocus();
    EXPECT_EQ(first->text(), "e.g. 8.8.8.8");
    EXPECT_EQ(first->CurrentTextColor(), grey);
}

TEST_F(EditWindow, OwnerValueIsNotWipedByTheNextFocus) {
    first->SetPlaceholder("name", QColor(128, 128, 128));
    first->setFocus();
    second->setFocus();
    ASSERT_TRUE(first->IsPlaceholderShowing());
    // The owner writes a value while the placeholder shows, and the next focus must keep it
    // instead of clearing the box as it would clear the placeholder.
    first->setText("backup");
    first->setFocus();
    EXPECT_EQ(first->text(), "backup");

    // An empty value written by the owner stays an empty box until focused and left.
    first->setText("");
    // The box had the focus when it was emptied, so leaving brings back "name".
    second->setFocus();
    EXPECT_EQ(first->text(), "name");
    first->setText("");
    // After ClearPlaceholderShowing, the empty value stays empty and black.
    first->ClearPlaceholderShowing();
    EXPECT_EQ(first->text(), QString());
    EXPECT_EQ(first->CurrentTextColor(), QColor(0, 0, 0));
}

TEST_F(EditWindow, BorderColourFollowsFocusHoverAndEnable) {
    EXPECT_EQ(first->BorderColor(), QColor(213, 213, 220));
    // (20, 20) lies inside the first box at (10, 10, 150, 24), and (190, 90) lies outside both
    // boxes.
    QTest::mouseMove(&window, QPoint(20, 20));
    EXPECT_EQ(first->BorderState(), EditBorder::Hover);
    QTest::mouseMove(&window, QPoint(190, 90));
    EXPECT_EQ(first->BorderState(), EditBorder::Normal);
    first->setFocus();
    EXPECT_EQ(first->BorderColor(), QColor(216, 34, 40));
    // The border is drawn along the edge; the middle of the left edge is its colour.
    EXPECT_EQ(PixelOf(*first, {0, 12}), QColor(216, 34, 40));
    second->setFocus();
    first->setEnabled(false);
    // The focus leaves first before it is disabled, and a disabled box's border is black.
    EXPECT_EQ(first->BorderColor(), QColor(0, 0, 0));
}

class ComboWindow : public SkinnedControls {
protected:
    void SetUp() override {
        window.resize(300, 200);
        combo = new CCustomComboBox(&window);
        combo->setGeometry(10, 10, 200, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    CCustomComboBox* combo = nullptr;
};

TEST_F(ComboWindow, ClickingAnItemSelectsItAndCloses) {
    combo->AddItem("eth0");
    combo->AddItem("eth1");
    combo->AddItem("wlan0");
    combo->SetItemEnabled(2, false);
    QSignalSpy changed(combo, &CCustomComboBox::currentIndexChanged);

    // A click in the field at (50, 15) opens the drop list, and its window must be exposed before
    // item rectangles are clicked.
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(50, 15));
    ASSERT_TRUE(combo->IsDropped());
    CDropListBoxWnd* list = combo->DropList()->ListBox();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo->DropList()));
    QTest::mouseClick(list, Qt::LeftButton, {}, list->ItemRect(1).center());
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->CurrentIndex(), 1);
    EXPECT_EQ(combo->GetSelectedText(), "eth1");
    // Exactly one change signal, carrying the new index 1.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);

    // A disabled item cannot be chosen.
    combo->ShowDropList();
    QTest::mouseClick(list, Qt::LeftButton, {}, list->ItemRect(2).center());
    EXPECT_EQ(combo->CurrentIndex(), 1);
    combo->HideDropList();
    EXPECT_FALSE(combo->IsDropped());
}

TEST_F(ComboWindow, KeyboardMovesTheSelection) {
    for (const char* text : {"a", "b", "c"})
        combo->AddItem(text);
    combo->SetItemEnabled(1, false);
    combo->setFocus();
    // Down from no selection goes to 0, then over disabled item 1 to 2, and at the end stays on 2.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->CurrentIndex(), 0);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->CurrentIndex(), 2);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->CurrentIndex(), 2);

    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(combo->IsDropped());
    // F4 opens the list. Up in it moves the hot row from the current 2 over disabled item 1 to 0,
    // and Return takes the hot row and closes the list.
    QTest::keyClick(combo->DropList(), Qt::Key_Up);
    EXPECT_EQ(combo->DropList()->ListBox()->HotIndex(), 0);
    QTest::keyClick(combo->DropList(), Qt::Key_Return);
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->CurrentIndex(), 0);
}

TEST_F(ComboWindow, RemovingItemsKeepsOrClearsTheSelection) {
    for (const char* text : {"a", "b", "c"})
        combo->AddItem(text);
    combo->SetCurrentIndex(2);
    QSignalSpy changed(combo, &CCustomComboBox::currentIndexChanged);
    // Removing "a" moves "c" to index 1 and keeps it selected, and removing "c" then leaves no
    // selection. Each of the two index changes gives one signal.
    combo->RemoveItem(0);
    EXPECT_EQ(combo->GetSelectedText(), "c");
    combo->RemoveItem(1);
    EXPECT_EQ(combo->CurrentIndex(), -1);
    EXPECT_EQ(combo->GetSelectedText(), QString());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ComboWindow, LongItemGetsATooltipShortOneDoesNot) {
    // Four copies of the phrase are far wider than the 200 pixel combo, so this text cannot fit
    // its row.
    const QString long_text = QString("Intel Corporation Ethernet Connection ").repeated(4);
    // A template name from Config.ini that looks like markup is drawn as its own characters; as rich
    // text it would load a local picture into the tooltip.
    const QString markup = "<img src=/home/u/big.png width=4000 height=4000> " + long_text;
    combo->AddItem("eth0");
    combo->AddItem(long_text);
    combo->AddItem(markup);
    combo->ShowDropList();
    CDropListBoxWnd* list = combo->DropList()->ListBox();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo->DropList()));
    EXPECT_TRUE(list->ItemTextFits(0));
    EXPECT_FALSE(list->ItemTextFits(1));

    // Hovering a row makes it hot. Only rows whose text does not fit get a tooltip, so row 0 has
    // none.
    QTest::mouseMove(list, list->ItemRect(1).center());
    EXPECT_EQ(list->HotIndex(), 1);
    EXPECT_EQ(test::ToolTipShows(list->TooltipText()), long_text);
    QTest::mouseMove(list, list->ItemRect(2).center());
    EXPECT_EQ(list->HotIndex(), 2);
    EXPECT_EQ(test::ToolTipShows(list->TooltipText()), markup);
    QTest::mouseMove(list, list->ItemRect(0).center());
    EXPECT_EQ(list->HotIndex(), 0);
    EXPECT_EQ(list->TooltipText(), QString());
}

TEST_F(ComboWindow, ArrowPictureOrFallbackTriangle) {
    const QPoint arrow_centre = combo->ArrowRect().center();
    // No picture: a triangle in the text colour.
    EXPECT_TRUE(combo->ArrowImage(ArrowState::Normal).isNull());
    const QColor triangle = PixelOf(*combo, arrow_centre);
    EXPECT_EQ(triangle, combo->normal_text);

    // A missing file makes SetArrowImages fail and leaves the triangle.
    EXPECT_FALSE(combo->SetArrowImages(Missing()));
    EXPECT_EQ(PixelOf(*combo, arrow_centre), combo->normal_text);

    // The pictures are normal blue, hover missing and dropped green. The call succeeds, and the
    // missing hover picture falls back to the normal one.
    ASSERT_TRUE(combo->SetArrowImages(Image("arrow.png", kBlue, QSize(10, 10)), Missing(),
                                      Image("dropped.png", kGreen, QSize(10, 10))));
    EXPECT_EQ(PixelOf(*combo, arrow_centre), kBlue);
    EXPECT_EQ(combo->ArrowImage(ArrowState::Hover).pixelColor(1, 1), kBlue);
    EXPECT_EQ(combo->ArrowImage(ArrowState::Dropped).pixelColor(1, 1), kGreen);
    combo->ShowDropList();
    // Opening the list switches the arrow to its Dropped picture.
    EXPECT_EQ(combo->CurrentArrowState(), ArrowState::Dropped);
    EXPECT_EQ(PixelOf(*combo, arrow_centre), kGreen);
    combo->HideDropList();
}

TEST_F(ComboWindow, FieldShowsHintOrSelectedText) {
    combo->hint_text = QString(10, QChar(0x2588));
    combo->hint_text_color = kRed;
    combo->normal_text = kBlue;
    combo->AddItem(QString(40, QChar(0x2588)));  // full blocks, so the text area is solid
    // Counts the pixels of one colour in a grab, leaving out the arrow columns on the right so the
    // arrow cannot add to the count.
    auto count = [&](const QColor& color) {
        const QImage image = combo->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() - combo->arrow_width; ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    };
    // With no selection, the field shows the red hint and no blue; once item 0 is selected, it
    // shows only blue.
    EXPECT_GT(count(kRed), 0);
    EXPECT_EQ(count(kBlue), 0);
    combo->SetCurrentIndex(0);
    EXPECT_EQ(count(kRed), 0);
    EXPECT_GT(count(kBlue), 0);
}

}  // namespace
}  // namespace provix
