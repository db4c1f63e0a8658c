#pragma once

#include "core/antitheft/AntiTheftCommand.h"
#include "core/antitheft/TemplateActions.h"
#include "gui/devices/DeviceSelectionReceiver.h"
#include "gui/ui/CTDialog.h"

#include <QRect>

#include <map>
#include <string>
#include <vector>

namespace provix {

class CColorLine;
class CSqlManagement;
class CTButtonPicture;
class CTEditGdiplus;
class CTStaticGdiplus;
class TransferStarter;

// The anti-theft screen: lock code, switch, AC name and two DNS servers, checked and sent as one
// command to every device ticked on the devices screen. Its values live as long as the screen.
class CAntiTheftProtectionDlg : public CTDialog, public DeviceSelectionReceiver {
    Q_OBJECT

public:
    static constexpr int kScreenId = 163;
    static constexpr int kDevicesScreenId = 161;
    static constexpr int kWidth = 420;
    static constexpr int kFullHeight = 426;
    static constexpr int kShortHeight = 278;

    // Control ids of the form, also the keys of ControlRect.
    enum Control {
        ConfirmBox = 1010,
        UpperLine = 1012,
        LowerLine = 1013,
        LoadTemplateButton = 1188,
        CloseButtonId = 1210,
        CancelButtonId = 1211,
        ApplyButtonId = 1212,
        SwitchButtonId = 1213,
        Title = 1214,
        LockCodeLabel = 1215,
        LockCodeMark = 1216,
        ConfirmLabel = 1217,
        ConfirmMark = 1218,
        Description = 1219,
        SwitchLabel = 1220,
        EnableLabel = 1221,
        AcNameLabel = 1222,
        AcNameMark = 1223,
        PrimaryDnsLabel = 1224,
        SecondaryDnsLabel = 1225,
        LockCodeBox = 1226,
        PrimaryOptional = 1227,
        AcNameBox = 1228,
        PrimaryDnsBox = 1229,
        SecondaryDnsBox = 1230,
        SaveTemplateButton = 1231,
        SecondaryOptional = 1232,
    };

    // On the results store and the worker starter it is given; neither is owned.
    CAntiTheftProtectionDlg(CSqlManagement& store, TransferStarter& starter, QWidget* parent = nullptr);
    ~CAntiTheftProtectionDlg() override;

    void SetDevices(SelectionQueue selection_queue) override;
    const std::vector<std::string>& Devices() const { return devices; }
    // Where the operation-started event goes; null posts nothing.
    void SetDevicesScreen(QObject* screen) { devices_screen = screen; }
    // The template file; the executable's "IniTemplate/Config.ini" unless set.
    void SetTemplatePath(const std::string& path) { template_path = path; }
    const std::string& TemplatePath() const { return template_path; }

    bool SwitchOn() const { return switch_on; }
    void SetSwitchOn(bool on) { switch_on = on; }
    // The settings as the boxes hold them, placeholders included.
    AntiTheftInput ReadInput() const;
    // Writes a loaded template: switch, AC name and DNS boxes as stored, both lock codes emptied.
    // The boxes hold the values as they are, placeholders off until a box is next visited.
    void LoadValues(const TemplateValues& values);
    std::string lastTemplateName;

    QWidget* ControlWidget(int id) const;
    CTEditGdiplus* Box(AntiTheftField field) const;

public slots:
    void OnApply();
    void OnCancel();
    void OnSwitch();
    void OnLoadTemplate();
    void OnSaveTemplate();
    // Shows or hides the rows the switch governs, moves the rest, resizes and centres the screen,
    // and gives the Lock Code box the focus.
    void UpdateSwitchLayout();

signals:
    // Switch the main window to screen id (161 when the operator leaves or applies).
    void ShowScreenRequested(int id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Initialise();
    void BuildControls();
    // The labels, marks and separator lines.
    void AddTexts();
    // Apply, Cancel, close, the switch and the two template buttons, wired to their slots.
    void AddButtons();
    // The full (switch on) layout; the marks sit just left of their label's text.
    void PlaceControls();
    CTStaticGdiplus* AddLabel(int id, const QString& text, int pixel_height, int weight, const QColor& colour,
                              int align_code = 5);
    CTEditGdiplus* AddBox(int id, int limit, bool with_placeholder);
    void SendAntiTheftCommand(const std::string& command);
    void ShowNote(const QString& text);
    // Runs a template dialog with this screen hidden meanwhile; true when it ended with OK.
    bool RunHidden(QDialog& dialog);

    CSqlManagement& store;
    TransferStarter* starter;
    QObject* devices_screen = nullptr;
    std::string template_path;
    std::vector<std::string> devices;
    bool switch_on = true;

    std::map<int, QWidget*> controls;
    std::map<int, QRect> full_layout;
};

}  // namespace provix
