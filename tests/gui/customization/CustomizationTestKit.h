#pragma once

// What the customization screen's tests share: a work folder laid out as the program's, a scripted
// sheet program, a prepared sheet edit, and answering the crop dialog.
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "gui/customization/CAvatarCropDlg.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace provix::test {

inline const std::string kDualBandConfig = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";
inline const std::string kSheetTemplate = std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx";

// The work folders and the sheet template below work, and a "Setting.ini" whose sheet program
// counts its runs in work/opened, keeps what it was given as work/exported.xlsx, puts
// work/edit.xlsx in its place when there is one, and takes a moment as an operator would.
inline void LayOutWorkFolder(const TempFolder& work) {
    for (const char* sub : {"ModifyXml", "ModifyExcel", "ModifyPicture", "ExcelTemplate"})
        std::filesystem::create_directory(work / sub);
    std::filesystem::copy_file(kSheetTemplate, work / "ExcelTemplate/Template.xlsx");
    WriteFile(work / "editor.sh",
              "#!/bin/sh\n"
              "d='" +
                  work.Path() +
                  "'\n"
                  "n=$(cat \"$d/opened\" 2>/dev/null || echo 0)\n"
                  "echo $((n + 1)) > \"$d/opened\"\n"
                  "cp \"$1\" \"$d/exported.xlsx\"\n"
                  "[ -f \"$d/edit.xlsx\" ] && cp \"$d/edit.xlsx\" \"$1\"\n"
                  "sleep 0.3\n");
    std::filesystem::permissions(work / "editor.sh", std::filesystem::perms::owner_all);
    WriteFile(work / "Setting.ini", "[Program]\nSheetEditor=" + work / "editor.sh" + " %f\n");
}

inline int SheetOpened(const TempFolder& work) {
    const std::string count = ReadFile(work / "opened");
    return count.empty() ? 0 : std::stoi(count);
}

// (row, header text, new cell text)
using SheetCells = std::vector<std::tuple<int, std::string, std::string>>;

// work/edit.xlsx: the sheet an export of config for devices gives, with cells changed.
inline void PrepareSheetEdit(const TempFolder& work, const std::string& config_path,
                             const SelectionQueue& devices, const DeviceInfoLookup& lookup,
                             const SheetCells& cells) {
    para_info_stu config;
    ASSERT_TRUE(ParseConfigXml(config_path, config));
    ASSERT_TRUE(ExportParamSheetTo(config, devices, lookup, kSheetTemplate, work / "edit.xlsx").ok);
    CWorkbook book;
    ASSERT_TRUE(book.Load(work / "edit.xlsx").Passed());
    for (const auto& [row, header, text] : cells) {
        int column = 0;
        while (column < 64 && book.ReadStr(0, column) != header)
            ++column;
        ASSERT_LT(column, 64) << header;
        ASSERT_TRUE(book.WriteStr(row, column, text));
    }
    ASSERT_TRUE(book.Save(work / "edit.xlsx").Passed());
}

// Answers the next crop dialog with Apply or Cancel once it is up.
inline void AnswerCrop(bool apply) {
    QTimer::singleShot(20, [apply] {
        auto* dialog = qobject_cast<CAvatarCropDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return AnswerCrop(apply);
        QTest::mouseClick(
            dialog->ControlWidget(apply ? CAvatarCropDlg::ApplyButtonId : CAvatarCropDlg::CancelButtonId),
            Qt::LeftButton);
    });
}

inline std::string SaveSolidImage(const TempFolder& work, const std::string& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    EXPECT_TRUE(image.save(QString::fromStdString(work / name)));
    return work / name;
}

}  // namespace provix::test
