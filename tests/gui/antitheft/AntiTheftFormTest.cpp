// The anti-theft screen and its template dialogs, driven through their real controls offscreen.
#include "../devices/OperationScreenKit.h"
#include "core/antitheft/TemplateFileLock.h"
#include "core/devices/CSqlManagement.h"
#include "core/protocol/OperationStart.h"
#include "gui/antitheft/CAntiTheftProtectionDlg.h"
#include "gui/antitheft/CLoadTemplateDlg.h"
#include "gui/antitheft/CSaveTemplateDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTEditGdiplus.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace provix {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
using enum AntiTheftField;
using Form = CAntiTheftProtectionDlg;

const QString kPlaceholder = QStringLiteral("e.g. 8.8.8.8");
// The two device MACs saved in the store and handed to the form as the ticked selection; Apply
// sends one command to each, the first addressed to kMacA.
const std::string kMacA = "C8:3A:35:A1:B2:C3";
const std::string kMacB = "C8:3A:35:A1:B2:C4";

// Each test gets a temporary folder holding its own database and an empty template file, a form
// parented to an 817 x 540 host, a starter that records requests instead of sending them, and a
// catcher for the start event; notes the form raises are collected in notes.
class AntiTheftForm : public ::testing::Test {
protected:
    // The store must be open and both devices saved before the form is built. The host is sized
    // first so the form centres in it, which the layout test checks as (198, 57). The empty
    // Config.ini lets save tests compare exact file text.
    void SetUp() override {
        ASSERT_TRUE(store.IsOpen());
        ASSERT_TRUE(test::SaveDevices(store, {kMacA, kMacB}));
        host.resize(817, 540);
        WriteFile(folder / "Config.ini", "");
        NewForm();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Notes are routed into notes, and questions get the answer in confirm; confirm starts
        // false, so a question is answered Cancel unless a test sets it.
        test::AnswerNotes(notes, confirm);
    }
    // The answer hook is cleared so notes raised after this fixture ends do not reach its
    // destroyed members.
    void TearDown() override { CNoteDlg::SetAnswerHook(nullptr); }

    // A form as the main window creates it, handed the two ticked devices.
    void NewForm() {
        // Any earlier form goes first so the host holds one form at a time; on the first call form
        // is null and delete does nothing.
        delete form;
        form = new Form(store, starter, &host);
        form->SetDevicesScreen(&catcher);
        form->SetTemplatePath(folder / "Config.ini");
        form->show();
        // The selection comes last, after the form knows its devices screen and template path and
        // is shown.
        form->SetDevices(SelectionQueue{{kMacA}, {kMacB}});
    }
    CTEditGdiplus* BoxOf(AntiTheftField field) { return form->Box(field); }
    QWidget* Focused() { return host.focusWidget(); }
    // Selecting all and deleting before typing leaves exactly text in the box, whatever it held
    // before. Keystrokes go through the box's own key handling, so its typing limit applies.
    void Type(AntiTheftField field, const QString& text) {
        BoxOf(field)->setFocus();
        BoxOf(field)->selectAll();
        QTest::keyClick(BoxOf(field), Qt::Key_Delete);
        QTest::keyClicks(BoxOf(field), text);
    }
    void Click(int id) { QTest::mouseClick(form->ControlWidget(id), Qt::LeftButton); }
    // The command text of each recorded request, in the order the requests were started.
    std::vector<std::string> Commands() {
        std::vector<std::string> commands;
        for (const transmit_param_stu& request : starter.started)
            commands.push_back(request.command);
        return commands;
    }

    // Declared first because members are built in declaration order, and the store's database path
    // is taken from the folder.
    TempFolder folder;
    CSqlManagement store{folder / "data.db"};
    test::RecordingStarter starter;
    // Counts start events of this kind posted to it; a test must flush posted events before
    // reading the count.
    test::StartEventCatcher catcher{WM_ANTITHEFT_START};
    QWidget host;
    // Owned by host as its parent; NewForm replaces it and host deletes the last one.
    Form* form = nullptr;
    std::vector<std::string> notes;
    bool confirm = false;
};

TEST_F(AntiTheftForm, ChecksRunInOrderWithTheirMessageAndFocus) {
    struct Case {
        const char* name;
        bool switch_on;
        QString lock, confirm, ac, dns1, dns2;  // "-" leaves a box untouched
        const char* message;                    // the note after Apply
        AntiTheftField focus;                   // None: a passing case, answered Cancel at the question
    };
    // Marker for "leave this box alone", so an empty string can still be typed as a real value.
    const QString u = QStringLiteral("-");
    const Case cases[] = {
        {"empty lock code", true, "", "", "", u, u, "Please input the Lock Code information!", LockCode},
        {"quote in lock code", true, "a\"b", "", "", u, u,
         "The input Lock Code cannot contain the characters \" or \\ ", LockCode},
        {"backslash in lock code, switch off", false, "a\\b", "", "", u, u,
         "The input Lock Code cannot contain the characters \" or \\ ", LockCode},
        {"empty lock code, switch off", false, "", "", "", u, u, "Please input the Lock Code information!",
         LockCode},
        {"empty confirm", true, "1234", "", "", u, u, "Please input the Confirm Lock Code information!",
         ConfirmLockCode},
        {"backslash in confirm", true, "1234", "12\\4", "", u, u,
         "The input Confirm Lock Code cannot contain the characters \" or \\ ", ConfirmLockCode},
        {"confirm differs in case only", true, "abCD", "abcd", "", u, u,
         "The input information of the two is inconsistent!", ConfirmLockCode},
        {"empty AC name", true, "abcd", "abcd", "", u, u, "Please input the AC Name information!", AcName},
        {"quote in AC name", true, "abcd", "abcd", "a\"c", u, u,
         "The input AC Name cannot contain the characters \" or \\ ", AcName},
        {"bad primary", true, "abcd", "abcd", "ac", "8.8.8", u, "The Primary DNS is invalid!", PrimaryDns},
        {"octet above 255", true, "abcd", "abcd", "ac", u, "8.8.4.256", "The Secondary DNS is invalid!",
         SecondaryDns},
        {"untouched DNS boxes pass", true, "abcd", "abcd", "ac", u, u,
         "Are you sure you want to apply configuration?", None},
        {"short IPv6 with a leading blank passes", true, "abcd", "abcd", "ac", " 8.8.8.8", "::1",
         "Are you sure you want to apply configuration?", None},
        {"switch off skips the other rows", false, "abcd", "", "", u, u,
         "Are you sure you want to apply configuration?", None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        NewForm();
        // The switch is flipped only by clicking, so the form redoes its layout as it would for a
        // user.
        if (form->SwitchOn() != c.switch_on)
            Click(Form::SwitchButtonId);
        const std::pair<AntiTheftField, QString> typed[] = {{LockCode, c.lock},
                                                            {ConfirmLockCode, c.confirm},
                                                            {AcName, c.ac},
                                                            {PrimaryDns, c.dns1},
                                                            {SecondaryDns, c.dns2}};
        for (const auto& [field, text] : typed) {
            // With the switch off the confirm, AC name and DNS boxes are hidden, so they are
            // skipped, and the checks must pass without them.
            if (text != u && BoxOf(field)->isVisible())
                Type(field, text);
        }
        // Leaving the last box puts a placeholder back where a DNS box was emptied.
        BoxOf(LockCode)->setFocus();
        // The lock code box holds the focus here, so a failing check must move the focus to its
        // own box.
        Click(Form::ApplyButtonId);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], c.message);
        // A passing case ends at the question, so there is no box whose focus could be checked.
        if (c.focus != None) {
            EXPECT_EQ(Focused(), BoxOf(c.focus));
        }
        // A case either fails a check or has its question answered Cancel, so no command may be
        // started.
        EXPECT_TRUE(starter.started.empty());
    }
}

// A line break pasted into a box, or a control character a template file brings (NUL included), is
// refused before the question with a note naming the field and the focus in its box.
TEST_F(AntiTheftForm, ControlCharactersAreRefusedBeforeTheQuestion) {
    // Builds the expected note from the field's prefix, which differs by field: "The input Lock
    // Code" beside "The Primary DNS".
    const auto refused = [](const char* field) {
        return std::string(field) + " cannot contain control characters such as line breaks or tabs!";
    };
    // Each case fills either pasted or template_values, leaving the other empty. The NUL case is
    // built with a std::string literal, because a plain C string would end at the NUL.
    const struct {
        const char* name;
        AntiTheftField field;
        std::string pasted;           // pasted over the box's text, or
        std::string template_values;  // the lines of a template loaded into the form
        std::string message;
    } cases[] = {
        {"line break pasted into the lock code", LockCode, "ab\ncd", "", refused("The input Lock Code")},
        {"tab pasted into the confirmation", ConfirmLockCode, "abcd\t", "",
         refused("The input Confirm Lock Code")},
        {"line break pasted into the AC name", AcName, "A\nC", "", refused("The input AC Name")},
        {"line break pasted after the primary DNS", PrimaryDns, "8.8.8.8\n", "", refused("The Primary DNS")},
        {"escape sequence pasted into the secondary DNS", SecondaryDns, "\x1b[2J::1", "",
         refused("The Secondary DNS")},
        {"NUL in a template's AC name", AcName, "", "ACName=A"s + '\0' + "C\n", refused("The input AC Name")},
        {"escape in a template's AC name", AcName, "", "ACName=\x1b]0;PWNED\a\n",
         refused("The input AC Name")},
        {"escape in a template's primary DNS", PrimaryDns, "",
         "ACName=ac\nPrimaryDns=8.8.8.8\x1b\nSecondaryDns=::1\n", refused("The Primary DNS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        NewForm();
        // The file holds one section [T] with the switch on plus the case's lines; index 0 picks
        // it, and the load must be accepted, so the control character reaches the form through the
        // loader.
        if (!c.template_values.empty()) {
            WriteFile(folder / "Config.ini", "[T]\nSwitchOn=1\n" + c.template_values);
            CLoadTemplateDlg load(*form, &host);
            load.TemplateList()->SetCurrentIndex(0);
            load.OnLoad();
            ASSERT_EQ(load.result(), QDialog::Accepted);
        }
        // Lock and confirmation values are typed after any load, so they pass their checks in
        // every case.
        Type(LockCode, "abcd");
        Type(ConfirmLockCode, "abcd");
        // AC name is filled first so that a DNS case gets past the AC name check; the pasted text
        // then replaces the whole field.
        if (c.template_values.empty()) {
            Type(AcName, "ac");
            QGuiApplication::clipboard()->setText(QString::fromStdString(c.pasted));
            BoxOf(c.field)->setFocus();
            BoxOf(c.field)->selectAll();
            QTest::keyClick(BoxOf(c.field), Qt::Key_V, Qt::ControlModifier);
            // The paste must keep the character, so the refusal checked below comes from Apply and
            // not from the input filter.
            ASSERT_EQ(BoxOf(c.field)->text().toStdString(), c.pasted) << "the paste keeps the character";
        }
        // Moving the focus away makes the refused box's own check, not the current focus, decide
        // where the focus lands.
        BoxOf(LockCode)->setFocus();
        Click(Form::ApplyButtonId);
        // Exactly this one note: no question follows a refusal.
        EXPECT_EQ(notes, std::vector<std::string>{c.message});
        EXPECT_EQ(Focused(), BoxOf(c.field));
        EXPECT_TRUE(starter.started.empty());
        // The start event is never posted, so the count stays 0 even without flushing.
        EXPECT_EQ(catcher.starts, 0);
    }
}

// Confirm is set, so the question is accepted and the commands go out.
TEST_F(AntiTheftForm, ApplySendsOneCommandPerDeviceAfterTheQuestion) {
    confirm = true;
    // Records each screen the form asks the main window to show.
    QSignalSpy shown(form, &Form::ShowScreenRequested);
    Type(LockCode, "Lk-1");
    Type(ConfirmLockCode, "Lk-1");
    Type(AcName, "AC1");
    Type(SecondaryDns, "8.8.4.4");
    // A DNS box the operator emptied reads as its placeholder again once left.
    Type(PrimaryDns, "1.2.3.4");
    BoxOf(PrimaryDns)->clear();
    BoxOf(LockCode)->setFocus();
    EXPECT_EQ(BoxOf(PrimaryDns)->text(), kPlaceholder);

    Click(Form::ApplyButtonId);
    const std::string expected =
        R"({"Lockcode":"Lk-1","Enable":"1","ACName":"AC1","DNS1":"0.0.0.0","DNS2":"8.8.4.4"})";
    // The same command once per device, so the list holds two copies.
    EXPECT_EQ(Commands(), (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(FormatMacUpper(starter.started[0].dst_mac), kMacA);
    EXPECT_EQ(starter.started[0].kind, KIND_JSON);
    std::vector<ap_info_stu> rows;
    int count = 0, successes = 0, failures = 0;
    // Every device row must be marked Operating once its command is started.
    ASSERT_TRUE(store.QueryDevices(rows, count, successes, failures, true, kSortByMac));
    for (const ap_info_stu& row : rows)
        EXPECT_EQ(row.antitheft_status, Operating);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toInt(), Form::kDevicesScreenId);
    // The start event is posted, not sent, so it is counted only after posted events are
    // delivered; one event covers both devices.
    QCoreApplication::sendPostedEvents(&catcher);
    EXPECT_EQ(catcher.starts, 1);

    // Switched off, only the lock code goes; the typed rows stay for the next visit.
    starter.started.clear();
    Click(Form::SwitchButtonId);
    Click(Form::ApplyButtonId);
    EXPECT_EQ(Commands()[0],
              R"({"Lockcode":"Lk-1","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
    EXPECT_EQ(BoxOf(AcName)->text(), QStringLiteral("AC1"));
}

// The question is answered Cancel because confirm stays false.
TEST_F(AntiTheftForm, CancelAndUnconfirmedApplySendNothingAndKeepTheValues) {
    QSignalSpy shown(form, &Form::ShowScreenRequested);
    Type(LockCode, "abcd");
    Type(ConfirmLockCode, "abcd");
    Type(AcName, "ac");
    Click(Form::ApplyButtonId);  // the question is answered Cancel
    Click(Form::CancelButtonId);
    Click(Form::CloseButtonId);
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(catcher.starts, 0);
    // Two requests, one each from Cancel and Close; the Apply answered Cancel asks for no screen.
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(BoxOf(LockCode)->text(), QStringLiteral("abcd"));
    EXPECT_EQ(BoxOf(AcName)->text(), QStringLiteral("ac"));
}

// TemplateValues go in the order switch, AC name, primary DNS, secondary DNS, as the Edit test's
// values show. A 600-byte AC name makes the command too long, so Apply refuses it with a note
// naming 511 bytes rather than cutting the value.
TEST_F(AntiTheftForm, CommandOverItsFieldIsRefusedWholeNotCut) {
    confirm = true;
    TemplateValues values{"1", std::string(600, 'a'), "", ""};
    form->LoadValues(values);
    Type(LockCode, "abcd");
    Type(ConfirmLockCode, "abcd");
    Type(PrimaryDns, "8.8.8.8");
    Type(SecondaryDns, "8.8.8.8");
    // A stored value longer than the typing limit reaches the checks whole.
    EXPECT_EQ(BoxOf(AcName)->text().size(), 600);
    Click(Form::ApplyButtonId);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("511 bytes"), std::string::npos);
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(catcher.starts, 0);
}

// The form's size and every control's geometry, with the switch on and with it off. The run goes
// on, off, on, so the second on checks that switching back restores the first layout.
TEST_F(AntiTheftForm, SwitchLayoutsPlaceEveryControl) {
    struct Placement {
        int id;
        QRect on;
        QRect off;  // empty: hidden with the switch off
    };
    const Placement table[] = {
        {Form::Title, {22, 11, 144, 18}, {22, 11, 144, 18}},
        {Form::LoadTemplateButton, {160, 48, 108, 24}, {160, 48, 108, 24}},
        {Form::SaveTemplateButton, {280, 48, 124, 24}, {280, 48, 124, 24}},
        {Form::LockCodeBox, {163, 88, 180, 24}, {163, 88, 180, 24}},
        {Form::ConfirmBox, {163, 124, 180, 24}, {}},
        {Form::ConfirmLabel, {8, 127, 143, 18}, {}},
        {Form::Description, {163, 154, 245, 68}, {163, 124, 245, 68}},
        {Form::SwitchLabel, {8, 224, 143, 18}, {8, 199, 143, 18}},
        {Form::SwitchButtonId, {163, 226, 28, 16}, {163, 201, 28, 16}},
        {Form::AcNameBox, {163, 258, 180, 24}, {}},
        {Form::PrimaryDnsBox, {163, 294, 180, 24}, {}},
        {Form::SecondaryDnsBox, {163, 330, 180, 24}, {}},
        {Form::LowerLine, {0, 370, 420, 1}, {0, 231, 420, 1}},
        {Form::CancelButtonId, {252, 386, 71, 27}, {252, 244, 71, 27}},
        {Form::ApplyButtonId, {332, 386, 67, 27}, {332, 244, 67, 27}},
        {Form::CloseButtonId, {388, 12, 16, 16}, {388, 12, 16, 16}},
    };
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        // Clicked only when the state differs, so each pass starts from the state it names.
        if (form->SwitchOn() != on)
            Click(Form::SwitchButtonId);
        // Centring in the 817 x 540 host gives x = (817 - 420) / 2 = 198 (rounded down); y = (540
        // - 426) / 2 = 57 with the switch on, and (540 - 278) / 2 = 131 with it off.
        EXPECT_EQ(form->size(), QSize(420, on ? 426 : 278));
        EXPECT_EQ(form->pos(), QPoint(198, on ? 57 : 131));  // centred in its 817 x 540 owner
        // Each switch change puts the focus back in the lock code box.
        EXPECT_EQ(Focused(), BoxOf(LockCode));
        for (const Placement& p : table) {
            SCOPED_TRACE(p.id);
            const QRect& expected = on ? p.on : p.off;
            QWidget* control = form->ControlWidget(p.id);
            // An empty rectangle in the table means hidden, so only shown controls have their
            // geometry compared.
            EXPECT_EQ(control->isVisible(), !expected.isEmpty());
            if (!expected.isEmpty()) {
                EXPECT_EQ(control->geometry(), expected);
            }
        }
        // The label stays hidden in both layouts.
        EXPECT_FALSE(form->ControlWidget(Form::EnableLabel)->isVisible());
    }
}

// Without its pictures (no skin here) the switch still shows which way it stands.
TEST_F(AntiTheftForm, SwitchWithoutPicturesSaysOnOrOff) {
    // The switch is a picture button; with no skin loaded it must fall back to a plain face with a
    // caption.
    auto* button = static_cast<CTButtonPicture*>(form->ControlWidget(Form::SwitchButtonId));
    ASSERT_TRUE(button->HasPlainFace());
    // Three clicks check the caption in both directions and once more after returning to the first
    // state.
    for (int click = 0; click < 3; ++click) {
        EXPECT_EQ(button->plain_caption, form->SwitchOn() ? "On" : "Off");
        Click(Form::SwitchButtonId);
    }
}

// A save with an empty name is refused with a note. "Shop" is then saved from a form whose DNS
// boxes were never visited, so their placeholder text goes into the file. With the switch off, the
// same name is refused and the box cleared, while " shop " is accepted. The file then lists " shop
// " before "Shop" (a blank sorts before letters), with CRLF line ends and a blank line after each
// section.
TEST_F(AntiTheftForm, SaveWritesTheFileAndRefusesUsedAndEmptyNames) {
    Type(AcName, "office ac");
    {
        // Each dialog lives in its own block, so it is destroyed before the next one opens.
        CSaveTemplateDlg save(*form, &host);
        save.OnSave();
        EXPECT_EQ(notes.back(), "Please enter the Template Name!");
        QTest::keyClicks(save.NameBox(), "Shop");
        save.OnSave();
        EXPECT_EQ(save.result(), QDialog::Accepted);
    }
    // Switched off, the second template is saved with empty values and SwitchOn=0, as the file
    // check shows.
    Click(Form::SwitchButtonId);
    {
        CSaveTemplateDlg save(*form, &host);
        QTest::keyClicks(save.NameBox(), "Shop");
        save.OnSave();
        EXPECT_EQ(notes.back(), "The name Shop has already exists.Please re-enter!");
        EXPECT_TRUE(save.NameBox()->text().isEmpty());
        // Letter case makes another name; blanks around it are kept.
        QTest::keyClicks(save.NameBox(), " shop ");
        save.OnSave();
        EXPECT_EQ(save.result(), QDialog::Accepted);
    }
    EXPECT_EQ(ReadFile(folder / "Config.ini"),
              "[ shop ]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n\r\n"
              "[Shop]\r\nACName=office ac\r\nPrimaryDns=e.g. 8.8.8.8\r\nSecondaryDns=e.g. "
              "8.8.8.8\r\nSwitchOn=1\r\n\r\n");
}

// A template path whose folder is missing makes the save fail with a note naming the path. The
// dialog is not accepted.
TEST_F(AntiTheftForm, StoreErrorsAreShownAndNothingIsWritten) {
    form->SetTemplatePath(folder / "missing/Config.ini");
    CSaveTemplateDlg save(*form, &host);
    QTest::keyClicks(save.NameBox(), "x");
    save.OnSave();
    EXPECT_EQ(notes.back(), "Cannot open file: " + folder / "missing/Config.ini");
    EXPECT_NE(save.result(), QDialog::Accepted);

    // A file naming section a twice is refused whole: the load dialog reports the duplicate with
    // its line as soon as it is built, and lists no templates.
    WriteFile(folder / "dup.ini", "[a]\nACName=1\n[a]\n");
    form->SetTemplatePath(folder / "dup.ini");
    CLoadTemplateDlg load(*form, &host);
    EXPECT_EQ(notes.back(), "Duplicate section \"a\" found at line 3");
    EXPECT_EQ(load.TemplateList()->Items().Count(), 0);
}

// provixctl or another user's desktop holding the file's lock: after a few seconds the dialog says so
// and stays open for another try; the file is left as it was.
TEST_F(AntiTheftForm, SaveWhileTheFileIsLockedElsewhereSaysTryAgain) {
    // Held until the test ends, so the save cannot take the file's lock at any point.
    const TemplateFileLock holder(folder / "Config.ini");
    ASSERT_TRUE(holder.Held());
    CSaveTemplateDlg save(*form, &host);
    QTest::keyClicks(save.NameBox(), "Shop");
    save.OnSave();
    EXPECT_EQ(notes.back(), "The template file is in use; try again.");
    EXPECT_NE(save.result(), QDialog::Accepted);
    // The typed name survives the refusal so another try needs no retyping, and the file stays
    // empty.
    EXPECT_EQ(save.NameBox()->text(), "Shop");
    EXPECT_EQ(ReadFile(folder / "Config.ini"), "");
}

// Sections are listed in byte order, so " spaced ", "Lab", "Off" take indexes 0, 1 and 2; keys
// within a section may come in any order.
TEST_F(AntiTheftForm, LoadFillsTheFormAndIsPreselectedNextTime) {
    WriteFile(folder / "Config.ini",
              "[ spaced ]\nSwitchOn=1\nACName=keep\n"
              "[Lab]\nACName=lab-ac\nPrimaryDns=\nSecondaryDns=9.9.9.9\nSwitchOn=1\n"
              "[Off]\nSwitchOn=0\n");
    Type(LockCode, "secret");
    Type(ConfirmLockCode, "secret");
    {
        CLoadTemplateDlg load(*form, &host);
        // Nothing is preselected before any load.
        EXPECT_EQ(load.TemplateList()->CurrentIndex(), -1);
        // The delete button's visibility is updated on a timer, so the test waits two periods
        // before each check.
        QTest::qWait(2 * CLoadTemplateDlg::kDeleteButtonPeriodMs);
        EXPECT_FALSE(load.DeleteButton()->isVisibleTo(&load));
        load.TemplateList()->SetCurrentIndex(1);  // "Lab", after " spaced " in byte order
        QTest::qWait(2 * CLoadTemplateDlg::kDeleteButtonPeriodMs);
        EXPECT_TRUE(load.DeleteButton()->isVisibleTo(&load));
        load.OnLoad();
        EXPECT_EQ(load.result(), QDialog::Accepted);
    }
    EXPECT_EQ(form->lastTemplateName, "Lab");
    // A load empties the lock code and its confirmation, which a template does not hold, and fills
    // the other boxes.
    EXPECT_TRUE(BoxOf(LockCode)->text().isEmpty());
    EXPECT_TRUE(BoxOf(ConfirmLockCode)->text().isEmpty());
    EXPECT_EQ(BoxOf(AcName)->text(), QStringLiteral("lab-ac"));
    EXPECT_EQ(BoxOf(SecondaryDns)->text(), QStringLiteral("9.9.9.9"));
    // An empty stored DNS stays empty until its box is visited, so Apply refuses it.
    EXPECT_TRUE(BoxOf(PrimaryDns)->text().isEmpty());
    Type(LockCode, "k");
    Type(ConfirmLockCode, "k");
    Click(Form::ApplyButtonId);
    EXPECT_EQ(notes.back(), "The Primary DNS is invalid!");

    // The dialog preselects by the name of the last template loaded.
    CLoadTemplateDlg again(*form, &host);
    EXPECT_EQ(again.TemplateList()->GetSelectedText(), QStringLiteral("Lab"));
}

// The first delete fails to find the trimmed name "spaced", so the file keeps its original LF text
// and is not rewritten. The list still drops the entry and selects "B". The second delete removes
// B, and the file comes back rewritten with CRLF ends and a blank line after each section.
TEST_F(AntiTheftForm, DeleteLooksUpTheTrimmedNameAndSelectsTheFirstLeft) {
    WriteFile(folder / "Config.ini", "[ spaced ]\nSwitchOn=1\n[B]\nSwitchOn=1\n[C]\nSwitchOn=0\n");
    CLoadTemplateDlg load(*form, &host);
    load.TemplateList()->SetCurrentIndex(0);
    load.OnDelete();
    // "spaced" is not in the file, so " spaced " stays there and the file is not rewritten; the list
    // forgets it.
    EXPECT_EQ(ReadFile(folder / "Config.ini"), "[ spaced ]\nSwitchOn=1\n[B]\nSwitchOn=1\n[C]\nSwitchOn=0\n");
    EXPECT_EQ(load.TemplateList()->Items().Count(), 2);
    EXPECT_EQ(load.TemplateList()->GetSelectedText(), QStringLiteral("B"));
    load.OnDelete();
    EXPECT_EQ(ReadFile(folder / "Config.ini"), "[ spaced ]\r\nSwitchOn=1\r\n\r\n[C]\r\nSwitchOn=0\r\n\r\n");
    EXPECT_EQ(load.TemplateList()->GetSelectedText(), QStringLiteral("C"));
}

// The click runs the load dialog modally, so the zero-delay timer fires inside that dialog's loop.
// Triggering the menu's first action loads "Off" and closes the dialog. Afterwards the form is
// shown again with the switch-off layout of 420 x 278.
TEST_F(AntiTheftForm, LoadThroughTheFormRedoesTheSwitchLayout) {
    WriteFile(folder / "Config.ini", "[Off]\nSwitchOn=0\n");
    // The dialog runs modally while the form is hidden; its "Edit" item loads the entry shown.
    QTimer::singleShot(0, [this] {
        auto* load = qobject_cast<CLoadTemplateDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(load, nullptr);
        EXPECT_FALSE(form->isVisible());
        load->TemplateList()->SetCurrentIndex(0);
        load->ListMenu()->actions().at(0)->trigger();
    });
    Click(Form::LoadTemplateButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->SwitchOn());
    EXPECT_EQ(form->size(), QSize(420, 278));
    EXPECT_EQ(form->lastTemplateName, "Off");
}

// "Edit" acts on the entry the list shows under the pointer; where no entry is, it neither opens a menu
// nor touches the form.
TEST_F(AntiTheftForm, EditWithoutAnEntryUnderThePointerDoesNothing) {
    struct Case {
        const char* name;
        const char* file;
        int select;  // -1: no entry shown
        bool loads;
    };
    const Case cases[] = {
        {"empty list", "", -1, false},
        {"entries, none shown", "[Off]\nSwitchOn=0\n[Lab]\nSwitchOn=1\nACName=lab\n", -1, false},
        {"entry shown", "[Off]\nSwitchOn=0\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder / "Config.ini", c.file);
        form->LoadValues({"1", "kept ac", "1.1.1.1", "2.2.2.2"});
        CLoadTemplateDlg load(*form, &host);
        load.show();
        // An index of -1 leaves the list with no entry shown.
        load.TemplateList()->SetCurrentIndex(c.select);
        CCustomComboBox* list = load.TemplateList();
        const QPoint at = list->rect().center();
        // A mouse context-menu event at the list's centre, in both local and global coordinates,
        // stands for a right click.
        QContextMenuEvent right_click(QContextMenuEvent::Mouse, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &right_click);
        EXPECT_EQ(load.ListMenu()->isVisible(), c.loads);
        // The menu is hidden and Edit triggered directly even where it did not open, so the test
        // shows the action itself does nothing without an entry.
        load.ListMenu()->hide();
        load.ListMenu()->actions().at(0)->trigger();
        EXPECT_EQ(load.result() == QDialog::Accepted, c.loads);
        // The only entry that loads is "Off", which turns the switch off and, having no AC name or
        // DNS keys, empties those boxes.
        EXPECT_EQ(form->SwitchOn(), !c.loads);
        EXPECT_EQ(BoxOf(AcName)->text(), c.loads ? QString() : QStringLiteral("kept ac"));
        EXPECT_EQ(BoxOf(PrimaryDns)->text(), c.loads ? QString() : QStringLiteral("1.1.1.1"));
    }
}

// Names written in another code page keep their bytes: each entry loads and deletes the template the
// file holds under exactly those bytes.
TEST_F(AntiTheftForm, NamesThatAreNotUtf8LoadAndDelete) {
    // Neither name is valid UTF-8; both are kept and compared as raw bytes.
    const std::string latin1 = "Caf\xe9";        // "Café" in Latin-1
    const std::string gbk = "\xb2\xe2\xca\xd4";  // two Chinese letters in GBK
    const std::string text =
        "[" + latin1 + "]\r\nACName=latin ac\r\nSwitchOn=1\r\n\r\n[" + gbk +
        "]\r\nACName=gbk ac\r\nSwitchOn=1\r\n\r\n[Lab]\r\nACName=lab\r\nSwitchOn=1\r\n\r\n";
    struct Case {
        std::string name;
        // Sorted as unsigned bytes, a name starting above 0x7F follows "Lab", while one starting
        // with "C" precedes it.
        int index;  // in byte order: "Caf\xe9", "Lab", "\xb2..."
        const char* ac;
        std::string left_after_delete;
    };
    const Case cases[] = {
        {latin1, 0, "latin ac",
         "[Lab]\r\nACName=lab\r\nSwitchOn=1\r\n\r\n[" + gbk + "]\r\nACName=gbk ac\r\nSwitchOn=1\r\n\r\n"},
        {gbk, 2, "gbk ac",
         "[Caf\xe9]\r\nACName=latin ac\r\nSwitchOn=1\r\n\r\n[Lab]\r\nACName=lab\r\nSwitchOn=1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Written fresh each pass, because the previous pass deleted a section.
        WriteFile(folder / "Config.ini", text);
        {
            CLoadTemplateDlg load(*form, &host);
            ASSERT_EQ(load.TemplateList()->Items().Count(), 3);
            load.TemplateList()->SetCurrentIndex(c.index);
            // Loaded through the dialog's confirm button, not by calling OnLoad directly.
            QTest::mouseClick(load.ConfirmButton(), Qt::LeftButton);
            EXPECT_EQ(load.result(), QDialog::Accepted);
        }
        EXPECT_EQ(BoxOf(AcName)->text(), QString::fromUtf8(c.ac));
        // The stored last name holds the section's exact bytes, which the next dialog uses to
        // preselect and delete.
        EXPECT_EQ(form->lastTemplateName, c.name);
        {
            // Preselected by its bytes next time, and deleted by them.
            CLoadTemplateDlg load(*form, &host);
            EXPECT_EQ(load.TemplateList()->CurrentIndex(), c.index);
            load.OnDelete();
            // Only the chosen section is deleted; the rest is rewritten with CRLF ends.
            EXPECT_EQ(ReadFile(folder / "Config.ini"), c.left_after_delete);
            EXPECT_EQ(load.TemplateList()->Items().Count(), 2);
        }
    }
}

// A value the file cannot keep (a pasted line break) is named in the note and gets the focus in the
// form; nothing is written.
TEST_F(AntiTheftForm, SaveNamesTheValueTheFileCannotKeep) {
    // Only AC name and the DNS boxes are written to a template, so only they are checked here.
    struct Case {
        AntiTheftField field;
        const char* message;
    };
    const Case cases[] = {
        {AcName, "The AC Name contains a line break and cannot be saved in a template!"},
        {PrimaryDns, "The Primary DNS contains a line break and cannot be saved in a template!"},
        {SecondaryDns, "The Secondary DNS contains a line break and cannot be saved in a template!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Valid values first, so only the pasted line break can block the save.
        form->LoadValues({"1", "ac", "8.8.8.8", "8.8.4.4"});
        QApplication::clipboard()->setText(QStringLiteral("1\n2"));
        BoxOf(c.field)->setFocus();
        BoxOf(c.field)->selectAll();
        QTest::keySequence(BoxOf(c.field), QKeySequence::Paste);
        ASSERT_TRUE(BoxOf(c.field)->text().contains('\n'));
        // The save dialog runs modally from the form's button, so a zero-delay timer fills the
        // name and clicks confirm from inside its loop.
        QTimer::singleShot(0, [] {
            auto* save = qobject_cast<CSaveTemplateDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(save, nullptr);
            QTest::keyClicks(save->NameBox(), "Shop");
            QTest::mouseClick(save->ConfirmButton(), Qt::LeftButton);
        });
        Click(Form::SaveTemplateButton);
        EXPECT_EQ(notes.back(), c.message);
        EXPECT_TRUE(form->isVisible());
        // The refusal returns the focus to the box that holds the line break, in a form that stays
        // visible.
        EXPECT_EQ(Focused(), BoxOf(c.field));
        EXPECT_EQ(ReadFile(folder / "Config.ini"), "");
    }
}

// The typing limit holds however the box got its text: a loaded value over the limit takes no more,
// and a paste is cut to what fits instead of being refused whole.
TEST_F(AntiTheftForm, TypingLimitHoldsAfterLoadsAndCutsPastes) {
    // From the expected text, the AC name box takes 32 characters and a DNS box 15. Pasting 40 b
    // after 30 a keeps two b, making 32. Pasting "1.1.1.1.1.1.1.1" after "1.1." keeps its first 11
    // characters, so the result is 4 + 11 = 15.
    struct Case {
        const char* name;
        AntiTheftField field;
        QString loaded;  // the box's text before the edit
        int cursor;      // -1: the whole text selected
        QString pasted;  // empty: the letter "x" is typed instead
        QString expected;
    };
    const QString a40(40, 'a');
    const QString b40(40, 'b');
    const Case cases[] = {
        {"typing after a long loaded value", AcName, a40, 40, {}, a40},
        {"typing after a long loaded value, mid-text", AcName, a40, 3, {}, a40},
        {"paste into an empty box", AcName, {}, 0, b40, QString(32, 'b')},
        {"paste at the end", AcName, QString(30, 'a'), 30, b40, QString(30, 'a') + "bb"},
        {"paste in the middle", AcName, "aaaa", 2, b40, "aa" + QString(28, 'b') + "aa"},
        {"paste into a DNS box", PrimaryDns, "1.1.", 4, "1.1.1.1.1.1.1.1", "1.1.1.1.1.1.1.1"},
        // Replacing the whole long value leaves room up to its own length.
        {"paste over a long loaded value, all selected", AcName, a40, -1, b40, b40},
        {"typing within the limit", SecondaryDns, "8.8.8.", 6, {}, "8.8.8.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTEditGdiplus* box = BoxOf(c.field);
        // The box takes the focus before setText, so the typed or pasted input arrives with the
        // cursor or selection set next.
        box->setFocus();
        box->setText(c.loaded);
        if (c.cursor < 0)
            box->selectAll();
        else
            box->setCursorPosition(c.cursor);
        if (c.pasted.isEmpty()) {
            QTest::keyClicks(box, "x");
        } else {
            QApplication::clipboard()->setText(c.pasted);
            QTest::keySequence(box, QKeySequence::Paste);
        }
        EXPECT_EQ(box->text(), c.expected);
    }
}

}  // namespace
}  // namespace provix
