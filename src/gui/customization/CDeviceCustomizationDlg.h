#pragma once

#include "core/customization/ParamSheet.h"
#include "core/customization/RecentFolders.h"
#include "core/customization/para_info_stu.h"
#include "gui/devices/DeviceSelectionReceiver.h"
#include "gui/ui/CTDialog.h"

#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QMenu;

namespace provix {

class CSqlManagement;
class CTButtonPicture;
class CTStaticGdiplus;
class TransferStarter;

// The customization screen: a logo (cropped to the logo area when larger) and/or a configuration
// file, optionally personalised per device through the batch sheet, sent to every device ticked on
// the devices screen. Its choices live as long as the screen.
class CDeviceCustomizationDlg : public CTDialog, public DeviceSelectionReceiver {
    Q_OBJECT

public:
    static constexpr int kScreenId = 162;
    static constexpr int kDevicesScreenId = 161;
    static constexpr int kWidth = 420;
    static constexpr int kFullHeight = 324;
    // What each hidden name row takes out of the screen.
    static constexpr int kRowHeight = 34;

    enum Control {
        ApplyButtonId = 1004,
        UpperLine = 1012,
        LowerLine = 1013,
        CloseButtonId = 1210,
        CancelButtonId = 1211,
        ChooseConfigButton = 1234,
        ChooseLogoButton = 1235,
        Title = 1236,
        LogoLabel = 1237,
        ConfigLabel = 1238,
        ImportHint = 1239,
        FormatHint = 1240,
        LogoRow = 1241,
        ConfigRow = 1242,
        WaitingLine = 1243,
        SheetHint = 1244,
    };

    // 1 logo only, 2 configuration only, 3 both.
    enum Mode { LogoOnly = 1, ConfigOnly = 2, LogoAndConfig = 3 };

    // Asks the operator for a file; empty when cancelled.
    using FileChooser = std::function<QString(QWidget* owner, const QString& filter)>;

    // On the results store and the worker starter it is given; neither is owned.
    CDeviceCustomizationDlg(CSqlManagement& store, TransferStarter& starter, QWidget* parent = nullptr);
    ~CDeviceCustomizationDlg() override;

    void SetDevices(SelectionQueue selection_queue) override;
    const SelectionQueue& Devices() const { return selection_queue; }
    // Where the operation-started event goes; null posts nothing.
    void SetDevicesScreen(QObject* screen) { devices_screen = screen; }
    // The folder holding ModifyXml/, ModifyExcel/, ModifyPicture/ and ExcelTemplate/ (ends in "/");
    // empty, the working directory. Unset, the program's own folders.
    void SetWorkFolder(const std::string& folder) {
        work_folder = folder;
        sheet_template = folder + kSheetTemplatePath;
    }
    // Where "Setting.ini" names the sheet program; the program's settings folder unless set.
    void SetSettingsFolder(const std::string& folder) { settings_folder = folder; }
    void SetFileChooser(FileChooser chooser) { choose_file = std::move(chooser); }
    // The folder the file dialog opens in while it is asked for a file: the one the last file of the
    // same kind was chosen from in this run, or empty (the working directory) before the first.
    const QString& ChooserFolder() const { return chooser_folder; }

    int CurrentMode() const { return mode; }
    const std::string& LogoPath() const { return logo_path; }
    const std::string& SourceConfigPath() const { return source_config_path; }
    const std::string& SheetPath() const { return sheet_path; }
    const std::vector<para_info_stu>& Rows() const { return rows; }
    const para_info_stu& ConfigRecord() const { return config_record; }
    QString LogoRowText() const;
    QString ConfigRowText() const;
    QWidget* ControlWidget(int id) const;
    // The menu a right click on a name row opens (for tests and the screenshots).
    QMenu* RowMenu(int row_id) const;
    // True while the sheet program is open.
    bool WaitingForSheet() const { return waiting_for_sheet; }

    // The file dialog's filter for logos, in the interface's language.
    static QString LogoFilter();
    static const QString kConfigFilter;

public slots:
    void OnChooseLogo();
    void OnChooseConfig();
    void OnEditLogo();
    void OnDeleteLogo();
    void OnModifyConfig();
    void OnDeleteConfig();
    void OnApply();
    void OnCancel();
    // Shows the name rows that have text, moves the controls below them, resizes and centres.
    void UpdateLayout();

signals:
    // Switch the main window to screen id (161 when the operator leaves or applies).
    void ShowScreenRequested(int id);

private:
    void Initialise();
    void BuildControls();
    CTStaticGdiplus* AddLabel(int id, const QString& text, int pixel_height, int weight,
                              const QColor& colour);
    CTButtonPicture* AddNameRow(int id, const std::string& image);
    QMenu* AddRowMenu(int row_id, void (CDeviceCustomizationDlg::*edit)(),
                      void (CDeviceCustomizationDlg::*remove)());
    void SetNameRow(int id, const std::string& path);
    // Runs the crop dialog on path with this screen hidden; the written file, or empty when cancelled.
    QString RunCrop(const QString& path);
    // The crop of source becomes the logo; a cancelled crop empties the logo row (false).
    bool CropLogo(const QString& source);
    int ShowNote(const QString& text, bool with_cancel);
    // Opens the sheet in its program and waits for it to end with this screen disabled, a line saying
    // so and the event loop running; then tells the operator when the program failed, handed the file
    // off, or left the sheet as it was exported.
    void OpenSheetAndWait();
    void ShowWaitingLine(bool waiting);
    // Tells that the configuration goes unchanged to every device while no sheet is in force.
    void UpdateSheetHint();
    // False when the sheet is not readable or its values break a rule (the sheet then reopened).
    bool ReadAndCheckSheet();
    void Submit();
    std::string WorkPath(const std::string& relative) const;
    // Asks the chooser for a file of `kind`, starting in the folder last used for that kind.
    QString ChooseFile(FileKind kind, const QString& filter);

    CSqlManagement& store;
    TransferStarter* starter;
    QObject* devices_screen = nullptr;
    std::string work_folder;
    std::string sheet_template;
    std::string settings_folder;
    FileChooser choose_file;
    QString chooser_folder;

    SelectionQueue selection_queue;
    std::vector<para_info_stu> rows;
    para_info_stu config_record;
    int mode = LogoOnly;
    std::string source_config_path;
    std::string logo_path;
    std::string sheet_path;
    // The layout the last export wrote, for reading the sheet back, and its bytes, to tell whether the
    // operator saved anything.
    bool wifi_columns = false;
    std::string exported_sheet;
    bool waiting_for_sheet = false;

    std::map<int, QWidget*> controls;
    std::map<int, QMenu*> menus;
    std::map<int, QRect> full_layout;
};

}  // namespace provix
