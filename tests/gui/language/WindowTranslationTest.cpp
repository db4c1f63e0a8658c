/*
 * Checks that TranslateWindow and TranslateMenu swap the visible texts of a dialog's caption,
 * labels, skinned and plain buttons, combo items and menu entries for the values of a language
 * file. Input controls, texts without a key and entries with an empty translation are left as they
 * are. The fixture writes a small Test.lng into a temporary program folder, points the language
 * module at it and loads it before each test. It loads an empty name before the folder goes. The
 * keys are lower case while the controls carry texts such as "Scan Devices", so every expectation
 * relies on a lookup that ignores case.
 */
#include "core/language/Translation.h"
#include "gui/language/WindowTranslation.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "support/TempFolder.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace provix {
namespace {

// A program folder whose "Languages" folder holds one small language, loaded for each test.
class WindowTranslation : public testing::Test {
protected:
    void SetUp() override {
        temp.emplace("provix-wintr", "/tmp");
        root = temp->Root();
        std::filesystem::create_directories(root / "Languages");
        // Binary mode writes the text and its umlauts byte for byte, with no line-ending
        // conversion.
        std::ofstream(root / "Languages" / "Test.lng", std::ios::binary)
            << "[ProgramOutStr]\n"
               "select network adapter=Netzwerkadapter wählen\n"
               "scan devices=Geräte suchen\n"
               "note=Hinweis\n"
               "ok=OK!\n"
               "secret=Geheim\n"
               "blanked=[~NullInfoVallo~]\n"
               "first=Erste\n"
               "second=Zweite\n"
               "third=Dritte\n"
               "show utility=Anzeigen\n"
               "exit=Beenden\n"
               "more=Mehr\n"
               "about provix...=Über Provix...\n";
        // InitLanguage gets the folder with a trailing slash; LoadLanguage then gets the file's
        // name without its .lng ending.
        InitLanguage(root.string() + "/");
        LoadLanguage("Test");
    }
    void TearDown() override {
        // The language is unloaded before the folder is removed, so the next test starts without
        // this one's texts.
        LoadLanguage("");
        temp.reset();
    }

    std::optional<test::TempFolder> temp;
    std::filesystem::path root;
};

TEST_F(WindowTranslation, TranslatesCaptionLabelsButtonsAndLeavesInputAlone) {
    QDialog dialog;
    dialog.setWindowTitle("Note");
    auto* skinned_label = new CTStaticGdiplus(&dialog);
    skinned_label->SetText("Select Network Adapter");
    auto* button = new CTButtonPicture(&dialog);
    button->setText("Scan Devices");
    auto* plain_label = new QLabel("Ok", &dialog);
    // The edit box and the list hold "secret", which the file does translate, so their unchanged
    // text shows that input and list controls are skipped.
    auto* edit = new QLineEdit("secret", &dialog);
    auto* list = new QListWidget(&dialog);
    list->addItem("secret");
    auto* untranslated = new QLabel("Not in the file", &dialog);
    // Neither this text nor "Not in the file" has a key, so both stay as set.
    auto* ellipsis = new QLabel("...", &dialog);
    auto* blanked = new QLabel("Blanked", &dialog);

    TranslateWindow(&dialog);

    EXPECT_EQ(dialog.windowTitle(), "Hinweis");
    EXPECT_EQ(skinned_label->Text(), "Netzwerkadapter wählen");
    EXPECT_EQ(button->text(), "Geräte suchen");
    EXPECT_EQ(plain_label->text(), "OK!");
    EXPECT_EQ(edit->text(), "secret");
    EXPECT_EQ(list->item(0)->text(), "secret");
    EXPECT_EQ(untranslated->text(), "Not in the file");
    EXPECT_EQ(ellipsis->text(), "...");
    // An empty translation is never written: the control keeps its own text.
    EXPECT_EQ(blanked->text(), "Blanked");
}

// TranslateWindow works once per window. On the second call, a text reset after the first pass and
// a label added later both keep their texts, while another dialog is still handled.
TEST_F(WindowTranslation, SecondCallLeavesResetTextsAndLaterChildrenAreStillTranslated) {
    QDialog dialog;
    auto* label = new QLabel("Ok", &dialog);
    TranslateWindow(&dialog);
    ASSERT_EQ(label->text(), "OK!");

    label->setText("Ok");
    auto* late = new QLabel("Note", &dialog);
    TranslateWindow(&dialog);
    EXPECT_EQ(label->text(), "Ok");
    EXPECT_EQ(late->text(), "Note") << "the dialog itself is already translated";

    // A new dialog, even at a recycled address, is a new window.
    QDialog other;
    auto* fresh = new QLabel("Note", &other);
    TranslateWindow(&other);
    EXPECT_EQ(fresh->text(), "Hinweis");
}

TEST_F(WindowTranslation, ComboItemsAreTranslatedInPlaceAndKeepTheSelection) {
    // The cases are nothing selected (-1), the first item and the last item. Item 1 is disabled in
    // the skinned box to check that the flag survives the translation.
    const struct { int selected; } cases[] = {{-1}, {0}, {2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        QDialog dialog;
        auto* skinned = new CCustomComboBox(&dialog);
        auto* plain = new QComboBox(&dialog);
        for (const char* text : {"First", "Second", "Third"}) {
            skinned->AddItem(text);
            plain->addItem(text);
        }
        skinned->SetItemEnabled(1, false);
        skinned->SetCurrentIndex(c.selected);
        plain->setCurrentIndex(c.selected);

        TranslateWindow(&dialog);

        // Still three items, so the texts were replaced in place rather than added again.
        EXPECT_EQ(skinned->Items().Count(), 3);
        EXPECT_EQ(skinned->GetItemText(0), "Erste");
        EXPECT_EQ(skinned->GetItemText(1), "Zweite");
        EXPECT_EQ(skinned->GetItemText(2), "Dritte");
        EXPECT_FALSE(skinned->Items().Item(1).enabled);
        EXPECT_EQ(skinned->CurrentIndex(), c.selected);
        EXPECT_EQ(plain->itemText(2), "Dritte");
        EXPECT_EQ(plain->currentIndex(), c.selected);
    }
}

TEST_F(WindowTranslation, MenuItemsAndSubmenusAreTranslatedSeparatorsKept) {
    QMenu menu;
    QAction* show = menu.addAction("Show Utility");
    menu.addSeparator();
    QMenu* more = menu.addMenu("More");
    QAction* about = more->addAction("About Provix...");
    QAction* exit = menu.addAction("Exit");
    QAction* unknown = menu.addAction("Unknown item");
    int triggered = 0;
    QObject::connect(exit, &QAction::triggered, [&] { ++triggered; });

    TranslateMenu(&menu);

    EXPECT_EQ(show->text(), "Anzeigen");
    EXPECT_EQ(more->title(), "Mehr");
    EXPECT_EQ(about->text(), "Über Provix...");
    EXPECT_EQ(exit->text(), "Beenden");
    EXPECT_EQ(unknown->text(), "Unknown item");
    // Show, the separator, the action of the submenu, Exit and the unknown item make five, and the
    // separator keeps its place at index 1.
    ASSERT_EQ(menu.actions().size(), 5);
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    // The item is the same action, so what it does is kept.
    exit->trigger();
    EXPECT_EQ(triggered, 1);
}

}  // namespace
}  // namespace provix
