/*
 * Tests for CNoteDlg, the note and confirm dialog: its fixed size and button places, growth for
 * long text, the result each button gives, the keys that must not close it, exec and a preset
 * answer, and dragging. Every test shares one skin folder of plain-coloured pictures, loaded
 * through LoadSkinPaths, so a pixel in a screenshot shows which picture a button drew. Each test
 * builds its own dialog. Most call Show first, so clicks and geometry checks reach an active,
 * laid-out window. TearDown clears any preset answer so it cannot answer a later test's dialog.
 */
#include "../ui/SkinImageFiles.h"
#include "core/language/Translation.h"
#include "core/settings/AppSettings.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace provix {
namespace {

// Three clearly different colours, so one sampled pixel tells the Apply, Cancel and close pictures
// apart. Each button state gets the same colour, so the check holds whatever state is drawn.
const QColor kApply(200, 30, 30);
const QColor kCancelSkin(240, 240, 240);
const QColor kClose(90, 90, 90);

// A skin folder with the note dialog's pictures in plain colours.
class NoteDialog : public testing::Test {
protected:
    // Built once per suite because LoadSkinPaths takes one folder for all the tests. The sizes
    // 67x27, 71x27 and 16x16 match the button rectangles that LayoutAndTexts expects.
    static void SetUpTestSuite() {
        skin_dir = new QTemporaryDir;
        const QString skin = skin_dir->filePath("Skin/");
        for (const char* name :
             {"apply_btn_normal.png", "apply_btn_over.png", "apply_btn_down.png", "apply_btn_disable.png"})
            test::WriteSolidImage(skin + name, QSize(67, 27), kApply);
        for (const char* name : {"cancel_btn_normal.png", "cancel_btn_over.png", "cancel_btn_down.png"})
            test::WriteSolidImage(skin + name, QSize(71, 27), kCancelSkin);
        test::WriteSolidImage(skin + "btn_child_close2.png", QSize(16, 16), kClose);
        // The folder above Skin/ is passed with a trailing slash.
        LoadSkinPaths(skin_dir->path().toStdString() + "/");
    }
    static void TearDownTestSuite() {
        delete skin_dir;
        skin_dir = nullptr;
    }
    // A preset left by SetNextAnswer, for example by a test that stopped early, would otherwise
    // answer the next dialog without showing it.
    void TearDown() override { CNoteDlg::ClearNextAnswer(); }

    // Shows the dialog without a nested event loop and waits until it can take input.
    static void Show(CNoteDlg& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Owned here: created in SetUpTestSuite and deleted, with its folder, in TearDownTestSuite.
    static QTemporaryDir* skin_dir;
};

QTemporaryDir* NoteDialog::skin_dir = nullptr;

// The capture-rights note with a long program path: the dialog grows until the whole command shows,
// wrapped inside the long path, and the text can be selected and copied as it is.
TEST_F(NoteDialog, LongCommandShowsWholeAndCanBeSelected) {
    // A 140-character run of 'x' gives the path no place to break, so wrapping must happen inside
    // it. The path appears twice in the command.
    const QString helper = QStringLiteral("/home/technician/") + QString(140, QLatin1Char('x')) +
                           QStringLiteral("/build/provix/provix-capture");
    const QString command =
        QStringLiteral("No permission to capture here: the capture helper ") + helper +
        QStringLiteral(" lacks its capability\nTo fix it:\nsudo setcap cap_net_raw,cap_net_admin+ep ") +
        helper;
    // The third argument decides whether Cancel is shown. Here it is false.
    CNoteDlg dialog("Note", command, false);
    Show(dialog);
    QTextEdit* view = dialog.NoteView();
    // 162 is the height the dialog keeps for short text, so being taller shows that it grew.
    EXPECT_GT(dialog.height(), 162);
    // If the document is no taller than the view, no line is hidden behind a scroll.
    EXPECT_LE(view->document()->size().height(), view->height()) << "nothing cut off";
    EXPECT_LE(view->geometry().right(), dialog.width());
    EXPECT_LT(view->geometry().bottom(), dialog.OkButton()->geometry().top());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    view->selectAll();
    // QTextDocumentFragment::toPlainText gives paragraph breaks as "\n". The comparison therefore
    // proves that the wrapping added no line breaks to the copied text.
    EXPECT_EQ(view->textCursor().selection().toPlainText(), command);
}

// A language file that blanks "Ok" and "Cancel" on purpose keeps the buttons' template texts.
TEST_F(NoteDialog, BlankTranslationsKeepTheButtonTexts) {
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("Languages");
    QFile file(folder.filePath("Languages/Blank.lng"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both keys sit under [ProgramOutStr] and get the value that, per the test's comment, blanks a
    // translation.
    file.write("[ProgramOutStr]\nok=[~NullInfoVallo~]\ncancel=[~NullInfoVallo~]\n");
    file.close();
    // InitLanguage takes the folder that holds Languages/. LoadLanguage then picks the file by its
    // name without the .lng extension.
    InitLanguage(folder.path().toStdString() + "/");
    LoadLanguage("Blank");
    CNoteDlg dialog("Note", "Sure?", true);
    EXPECT_EQ(dialog.OkButton()->text(), "Ok");
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
    // Restores the default language for later tests. If the ASSERT on opening the file fails,
    // nothing was loaded, so nothing needs restoring.
    InitLanguage(std::string());
    LoadLanguage("English");
}

TEST_F(NoteDialog, LayoutAndTexts) {
    // Both variants must share every size and place. Only Cancel's visibility differs, and Cancel
    // keeps its rectangle even while hidden.
    for (bool show_cancel : {false, true}) {
        SCOPED_TRACE(show_cancel);
        CNoteDlg dialog("Note", "Please select devices first.", show_cancel);
        Show(dialog);
        EXPECT_EQ(dialog.size(), QSize(415, 162));
        EXPECT_EQ(dialog.TitleLabel()->Text(), "Note");
        EXPECT_EQ(dialog.NoteView()->toPlainText(), "Please select devices first.");
        EXPECT_EQ(dialog.OkButton()->text(), "Ok");
        // Ok's right edge is 332 + 67 = 399, leaving 16 px to the 415 px width. The close button
        // ends at 404.
        EXPECT_EQ(dialog.OkButton()->geometry(), QRect(332, 128, 67, 27));
        EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(388, 12, 16, 16));
        EXPECT_TRUE(dialog.OkButton()->isVisible());
        EXPECT_TRUE(dialog.CloseButton()->isVisible());
        EXPECT_EQ(dialog.CancelButton()->isVisible(), show_cancel);
        EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
        EXPECT_EQ(dialog.CancelButton()->geometry(), QRect(252, 128, 71, 27));
        // The mask leaves out the corner pixel, so the window is not a plain rectangle.
        EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));

        // Skin pictures reach the buttons; the body is the dialog's own grey.
        const QImage shot = dialog.grab().toImage();
        // Each sample lies 2 px inside a button's rectangle: (334,130) in Ok at (332,128), and
        // (389,13) in close at (388,12).
        EXPECT_EQ(shot.pixelColor(334, 130), kApply);
        EXPECT_EQ(shot.pixelColor(389, 13), kClose);
        // Both points lie outside every button and the note view, so they show colours the dialog
        // paints itself.
        EXPECT_EQ(shot.pixelColor(30, 120), QColor(248, 248, 248));
        EXPECT_EQ(shot.pixelColor(200, 35), QColor(235, 238, 237));
        if (show_cancel) {
            EXPECT_EQ(shot.pixelColor(254, 130), kCancelSkin);
        }
    }
}

// A text that fits the 320 x 60 note area keeps the dialog at 415 x 162 with the text centred in the
// area; a longer one makes it taller. Run on a real X server too, whose fonts differ from offscreen.
TEST_F(NoteDialog, TextsThatFitKeepTheSizeCentred) {
    struct Case {
        const char* name;
        QString text;
        bool fits;
    };
    // fits means the dialog stays 415 x 162. The five-line text needs more room than the 60 px
    // area gives.
    const Case cases[] = {
        {"one line", "Please select devices first.", true},
        {"two lines",
         "The anti-theft command is longer than 511 bytes! Please shorten the lock code or the AC name.",
         true},
        {"two lines with a break", "Cannot write file:\n/tmp/Config.ini", true},
        {"five lines", "one\ntwo\nthree\nfour\nfive", false},
    };
    // QRect's bottom() is the last row inside, so the area spans y 49 to 108.
    const QRect area(65, 49, 320, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNoteDlg dialog("Note", c.text, false);
        Show(dialog);
        const QRect text = dialog.NoteView()->geometry();
        if (!c.fits) {
            EXPECT_GT(dialog.height(), 162);
            // Ok moves down by exactly as much as the dialog grew. For example, a height of 180
            // puts its top at 128 + 18 = 146.
            EXPECT_EQ(dialog.OkButton()->geometry().top(), 128 + dialog.height() - 162);
            continue;
        }
        EXPECT_EQ(dialog.size(), QSize(415, 162));
        EXPECT_EQ(dialog.OkButton()->geometry(), QRect(332, 128, 67, 27));
        EXPECT_TRUE(area.contains(text)) << text.top() << "+" << text.height();
        // The gaps above and below may differ by one pixel for an odd leftover. For example, a 33
        // px view at top 62 leaves 13 px above and 108 - 94 = 14 px below.
        EXPECT_LE(std::abs((text.top() - area.top()) - (area.bottom() - text.bottom())), 1);
        // The whole text shows without scrolling.
        EXPECT_LE(dialog.NoteView()->document()->size().height(), text.height());
    }
}

TEST_F(NoteDialog, ButtonsEndItWithTheirResult) {
    struct Case {
        const char* button;
        bool show_cancel;
        int result;
    };
    // Ok accepts; Cancel and close reject. Close is tried both with and without a Cancel button.
    const Case cases[] = {
        {"ok", false, QDialog::Accepted},   {"close", false, QDialog::Rejected},
        {"ok", true, QDialog::Accepted},    {"cancel", true, QDialog::Rejected},
        {"close", true, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.show_cancel);
        CNoteDlg dialog("Confirm Exit", "Are you sure?", c.show_cancel);
        Show(dialog);
        // -1 is neither Accepted nor Rejected, so the later check proves the click set the result.
        dialog.setResult(-1);
        CTButtonPicture* button = std::string(c.button) == "ok"       ? dialog.OkButton()
                                  : std::string(c.button) == "cancel" ? dialog.CancelButton()
                                                                      : dialog.CloseButton();
        // Clicking at (5,5) hits inside even the 16x16 close button.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
    }
}

// A plain QDialog rejects on Escape and clicks a default button on Enter. This checks that neither
// happens, whether the key goes to the dialog or to either button.
TEST_F(NoteDialog, EnterAndEscapeDoNotEndIt) {
    CNoteDlg dialog("Note", "Apply?", true);
    Show(dialog);
    dialog.setResult(-1);
    QWidget* targets[] = {&dialog, dialog.OkButton(), dialog.CancelButton()};
    for (QWidget* target : targets) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(dialog.isVisible()) << key;
            EXPECT_EQ(dialog.result(), -1) << key;
        }
    }
}

TEST_F(NoteDialog, ExecReturnsTheAnswerOfItsButton) {
    CNoteDlg dialog("Note", "Are you sure you want to apply configuration?", true);
    bool open_after_escape = false;
    // The zero timer fires inside exec's own event loop. Tying it to &dialog drops the call if the
    // dialog is gone first.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        open_after_escape = dialog.isVisible();
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton, {}, QPoint(5, 5));
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // open_after_escape is set inside exec and read only after exec returns. It shows that Escape
    // did not end the loop; only the Cancel click did.
    EXPECT_TRUE(open_after_escape);

    CNoteDlg second("Note", "Done.", false);
    QTimer::singleShot(0, &second,
                       [&] { QTest::mouseClick(second.OkButton(), Qt::LeftButton, {}, QPoint(5, 5)); });
    EXPECT_EQ(second.exec(), QDialog::Accepted);
}

// Counts how often a widget is shown.
class ShowCounter : public QObject {
public:
    int shown = 0;
    // Returning false lets every event through unchanged; the filter only counts Show events.
    bool eventFilter(QObject*, QEvent* event) override {
        shown += event->type() == QEvent::Show;
        return false;
    }
};

TEST_F(NoteDialog, PresetAnswerReturnsOnceWithoutShowing) {
    for (int answer : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        SCOPED_TRACE(answer);
        // The preset makes the next exec return this answer and set result() to it, without ever
        // showing the dialog.
        CNoteDlg::SetNextAnswer(answer);
        CNoteDlg dialog("Note", "Apply?", true);
        ShowCounter counter;
        dialog.installEventFilter(&counter);
        EXPECT_EQ(dialog.exec(), answer);
        EXPECT_EQ(dialog.result(), answer);
        EXPECT_EQ(counter.shown, 0);
    }
    // The preset is used up: the next dialog is shown and answered by its button.
    CNoteDlg dialog("Note", "Apply?", true);
    // The last preset in the loop was Rejected, so a preset left over would make this exec return
    // Rejected instead of the Ok click's Accepted.
    QTimer::singleShot(0, &dialog,
                       [&] { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton, {}, QPoint(5, 5)); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST_F(NoteDialog, DragsByItsBackgroundAndTitle) {
    CNoteDlg dialog("Note", "Moving.", false);
    dialog.move(100, 100);
    Show(dialog);
    // The first grab point is on the body, the second near the top-left where the title is.
    for (const QPoint& grab : {QPoint(200, 120), QPoint(20, 15)}) {
        SCOPED_TRACE(grab.x());
        // The start position is read again on each pass, so the second drag is measured from where
        // the first one left the dialog.
        const QPoint start = dialog.pos();
        QTest::mousePress(&dialog, Qt::LeftButton, {}, grab);
        QTest::mouseMove(&dialog, grab + QPoint(40, 25));
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, grab + QPoint(40, 25));
        EXPECT_EQ(dialog.pos() - start, QPoint(40, 25));
    }
}

}  // namespace
}  // namespace provix
