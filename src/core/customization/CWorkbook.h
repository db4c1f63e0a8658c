#pragma once

#include "core/customization/ZipParts.h"
#include "core/util/Problem.h"

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // Far above any real batch (a thousand devices fill some 30,000 cells), and small enough that the
    // tree of a sheet within them stays well inside kMaxTreeBytes: a sheet beyond them is refused
    // before anything is built from it.
    static constexpr std::size_t kMaxSheetRows = 100000;
    static constexpr std::size_t kMaxSheetCells = 200000;
    static constexpr std::size_t kMaxSharedStrings = 200000;
    // What the XML trees of one load may take, the parser's copy of a part included.
    static constexpr std::size_t kMaxTreeBytes = 96u << 20;

    CWorkbook() = default;
    CWorkbook(const CWorkbook&) = delete;
    CWorkbook& operator=(const CWorkbook&) = delete;

    // Reads a workbook. A problem when it is no zip archive within the limits, a part the first sheet
    // needs is missing or is no well-formed XML, a cell refers to nothing, or the sheet passes the
    // limits above: the message is the operator's text (translated), "The batch sheet is too large."
    // (cause Limit) or "The batch sheet is damaged: " and what, and the detail what went wrong, for
    // the diagnostic log. A file that cannot be read at all gives the path and the system's reason as
    // the message (cause Unreadable). A workbook without any sheet loads, with HasSheet() false.
    // Never throws, not even when memory runs out.
    Problem Load(const std::string& path);
    Problem LoadFromBytes(std::string_view bytes);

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

    // Writes the workbook to path through a temporary file beside it and a rename. The problem (in
    // English) when it cannot.
    Problem Save(const std::string& path);
    Result<std::string> SaveToBytes();

private:
    enum class Failure { Damaged, TooLarge, Unreadable };
    bool Fail(std::string why, Failure kind = Failure::Damaged);
    Problem Refused();
    void Clear();
    bool LoadGuarded(std::string_view bytes);
    bool LoadParts();
    const ZipPart* PartNamed(std::string_view name) const;
    bool ParsePart(std::string_view name, pugi::xml_document& document);
    bool Related(std::string_view source, const char* attribute, std::string_view wanted, bool by_type,
                 std::string& target);
    bool FindSheetPart(const pugi::xml_node& first_sheet, const std::string& workbook_part);
    bool LoadSharedStrings(const std::string& part);
    bool LoadSheet();
    bool IndexRows();
    bool CheckCells(int row, pugi::xml_node node);
    std::string_view SharedString(std::size_t index) const;
    pugi::xml_node FindRow(int row) const;
    pugi::xml_node RowForWriting(int row);
    std::string ElementName(const char* local) const;

    std::vector<ZipPart> parts;
    std::string sheet_part;
    std::size_t sheet_at = 0;  // in parts
    bool has_sheet = false;
    pugi::xml_document sheet;
    pugi::xml_node sheet_data;
    // The shared strings end to end, and where each ends: one block instead of one per string.
    std::string shared_text;
    std::vector<std::uint32_t> shared_ends;
    std::vector<std::pair<int, pugi::xml_node>> rows;  // sorted by row
    std::string prefix;  // namespace prefix of the sheet's elements, with its ':'
    bool modified = false;
    // Of the last failure: what went wrong (in English), its kind and the problem the public calls hand
    // over.
    std::string error;
    Failure failure = Failure::Damaged;
    Problem refusal;
};

}  // namespace provix
