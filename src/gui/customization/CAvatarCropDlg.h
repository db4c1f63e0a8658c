#pragma once

#include "gui/ui/CTDialog.h"

#include <QString>

#include <map>
#include <string>

namespace provix {

class CImagePreviewCtrl;
class CTStaticGdiplus;

// Crops a logo to the device's 229 x 51 logo area. Accepted once the crop has been written as a
// JPEG below the output folder; ResultPath() then names it.
class CAvatarCropDlg : public CTDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 276;

    enum Control {
        UpperLine = 1012,
        LowerLine = 1013,
        Title = 1131,
        Hint = 1189,
        CanvasId = 1195,
        CloseButtonId = 1210,
        CancelButtonId = 1211,
        ApplyButtonId = 1212,
        FitButtonId = 1213,
        FrameHint = 1214,
    };

    // output_folder ends in "/"; relative paths resolve against the working directory.
    CAvatarCropDlg(const QString& input_path, QWidget* parent = nullptr,
                   const std::string& output_folder = "ModifyPicture/");

    // Loads the input into the canvas (done once when the dialog is first shown); on failure tells
    // the operator and leaves the canvas empty.
    bool LoadInput();
    const QString& InputPath() const { return input_path; }
    const QString& ResultPath() const { return result_path; }
    QWidget* ControlWidget(int id) const;
    CImagePreviewCtrl* Canvas() const { return canvas; }
    QString TitleText() const;

public slots:
    void OnApply();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CTStaticGdiplus* AddLabel(int id, const QString& text, int pixel_height, int weight,
                              const QColor& colour);

    QString input_path;
    QString result_path;
    std::string output_folder;
    bool loaded = false;
    CImagePreviewCtrl* canvas;
    std::map<int, QWidget*> controls;
};

}  // namespace provix
