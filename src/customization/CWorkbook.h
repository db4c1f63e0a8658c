#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "customization/ZipParts.h"

#include <pugixml.hpp>

namespace provix {

// An Office Open XML workbook (.xlsx) reduced to what the batch sheet needs: the first sheet's cells
// as text. Cells are read from shared strings, inline strings, numbers (the text as stored, so a
// VLAN typed as 100 reads "100"), booleans and the cached value of formulas; they are written as
// inline strings that keep the cell's, row's or column's style. Every other part of the archive is
// saved back as it was.
class CWorkbook {
public:
    // Excel's own limits; a sheet that claims more is broken.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    CWorkbook() = default;
    CWorkbook(const CWorkbook&) = delete;
    CWorkbook& operator=(const CWorkbook&) = delete;

    // Reads a workbook. False, with Error(), when it is no zip archive within ZipLimits, or a part
    // the first sheet needs is missing or is no well-formed XML. A workbook without any sheet loads,
    // with HasSheet() false.
    bool Load(const std::string& path);
    bool LoadFromBytes(std::string_view bytes);

    const std::string& Error() const { return error; }
    bool HasSheet() const { return has_sheet; }
    // The archive path of the first sheet, found through the workbook's relationships.
    const std::string& SheetPart() const { return sheet_part; }

    // One past the last row that has a row element in the first sheet.
    int RowCount() const;

    // The text of a cell (rows and columns from 0); "" for a missing or empty cell.
    std::string ReadStr(int row, int column) const;

    // Makes the cell an inline-string cell holding text. False for a cell outside the sheet's limits
    // or when there is no sheet. Bytes that are not UTF-8 become U+FFFD (XML cannot carry them).
    bool WriteStr(int row, int column, std::string_view text);

    // Writes the workbook to path through a temporary file beside it and a rename.
    bool Save(const std::string& path);
    bool SaveToBytes(std::string& bytes);

private:
    bool Fail(std::string why);
    bool LoadParts();
    bool IndexRows();
    pugi::xml_node FindRow(int row) const;
    pugi::xml_node RowForWriting(int row);
    std::string ElementName(const char* local) const;

    std::vector<ZipPart> parts;
    std::string sheet_part;
    std::size_t sheet_at = 0;  // in parts
    bool has_sheet = false;
    pugi::xml_document sheet;
    pugi::xml_node sheet_data;
    std::vector<std::string> shared_strings;
    std::vector<std::pair<int, pugi::xml_node>> rows;  // sorted by row
    std::string prefix;  // namespace prefix of the sheet's elements, with its ':'
    bool modified = false;
    std::string error;
};

}  // namespace provix
