/*
 * Loads a spreadsheet archive, reads and writes cell text on its first sheet, and saves the
 * archive again, rewriting only that sheet's part. Loading runs LoadGuarded, LoadParts,
 * FindSheetPart with LoadSharedStrings, then LoadSheet with IndexRows and CheckCells. Any step
 * that fails calls Fail, which clears all state and builds the refusal that Refused hands out
 * once. Shared strings are kept as one string plus cumulative end offsets. Rows are kept as pairs
 * of 0-based number and node, sorted so that FindRow and RowForWriting can use binary search.
 * WriteStr edits the parsed sheet tree and sets `modified`, and SaveToBytes serialises the tree
 * back into parts[sheet_at].
 */
#include "core/customization/CWorkbook.h"

#include "core/customization/XmlMemoryBudget.h"
#include "core/language/Translation.h"
#include "core/util/FileBytes.h"
#include "core/util/HexDigit.h"
#include "core/util/Utf8Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace provix {
namespace {

// The same archive limits for every workbook; a sheet of a thousand devices is far below them. With
// the file's bytes and the trees they keep a load well under 256 MiB.
const ZipLimits kLimits{32u << 20, 64u << 20, 4096};
// A workbook file is never much larger than what it unpacks to.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Besides the defaults, these flags keep whitespace-only text that is its element's only child, so
// a cell holding only spaces keeps them. They also keep the XML declaration node.
constexpr unsigned kSheetParse = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_declaration;

// Strips a namespace prefix, so "x:row" and "row" both compare as "row" whatever prefix a part
// uses.
std::string_view LocalName(std::string_view full) {
    const std::size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Returns a null node when nothing matches. pugixml treats a null node as empty, so chained
// lookups such as Child(Child(...)) yield null instead of failing.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element && LocalName(child.name()) == local)
            return child;
    }
    return {};
}

// The text of a shared string item or an inline string: its plain text or its rich-text runs joined
// (phonetic runs are annotations, not text).
std::string JoinedText(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node child : item.children()) {
        const std::string_view name = LocalName(child.name());
        if (name == "t")
            text += child.child_value();
        else if (name == "r")
            text += Child(child, "t").child_value();
    }
    return text;
}

// "_xHHHH_" at text[at], the way spreadsheets write characters XML cannot carry.
std::optional<unsigned> EscapedUnit(std::string_view text, std::size_t at) {
    // Needs seven characters. For example, "_x0041_" gives 0x41, while "_x00G1_" or a cut-off
    // "_x004" gives nothing.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

std::string DecodeCellText(std::string_view text) {
    // Text with no "_x" anywhere cannot hold an escape and is returned unchanged.
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<unsigned> unit = EscapedUnit(text, at);
        // A NUL would end the text on the device; surrogate halves are no characters.
        if (unit && *unit != 0 && (*unit < 0xD800 || *unit > 0xDFFF)) {
            AppendUtf8(out, *unit);
            at += 7;
        } else {
            // Anything that is not a usable escape is copied one byte at a time, and the next
            // position is tried.
            out += text[at++];
        }
    }
    return out;
}

// Valid UTF-8 with control characters (and a literal "_xHHHH_") escaped as spreadsheets expect.
std::string EncodeCellText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        char escape[8];
        // A byte that starts no valid sequence is replaced on its own, so the output is always
        // valid UTF-8.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // For example, byte 0x01 becomes "_x0001_". Tab and newline stay literal.
        if (c < 0x20 && c != '\t' && c != '\n') {
            std::snprintf(escape, sizeof escape, "_x%04X_", c);
            out += escape;
        } else if (EscapedUnit(text, at)) {
            out += "_x005F_";
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a%20b" becomes "a b". A '%' not followed by two hex digits stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "xl/workbook.xml" gives "xl/"; a name with no slash gives "".
std::string FolderOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target against the folder of the part that names it; "/x" is from the archive root.
std::string ResolveTarget(std::string_view source_part, std::string_view target) {
    // Example: source "xl/workbook.xml" with target "worksheets/../sheet1.xml" joins to
    // "xl/worksheets/../sheet1.xml" and resolves to "xl/sheet1.xml".
    const std::string decoded = PercentDecoded(target);
    const std::string joined =
        !decoded.empty() && decoded[0] == '/' ? decoded.substr(1) : FolderOf(source_part) + decoded;
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = joined.find('/', start);
        const std::string segment = joined.substr(start, slash == std::string::npos ? slash : slash - start);
        if (segment == "..") {
            // ".." at the archive root is dropped, so no target climbs above the root.
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string path;
    for (const std::string& segment : segments)
        path += (path.empty() ? "" : "/") + segment;
    return path;
}

std::string RelationshipsOf(std::string_view part) {
    const std::string folder = FolderOf(part);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the root "" gives "_rels/.rels".
    return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// Part names match regardless of ASCII case, and PartNamed takes the first match.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<int> ParseNumber(std::string_view digits, int min, int max) {
    // Nine digits at most keep the value at or below 999,999,999, so the int cannot overflow.
    // Signs and spaces are refused.
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value >= min && value <= max ? std::optional(value) : std::nullopt;
}

// The 0-based column of a cell reference such as "AB12".
std::optional<int> ColumnOf(std::string_view reference) {
    int column = 0;
    std::size_t letters = 0;
    // Letters are read as base 26 with A=1. "AB12": A gives 1, B gives 1*26+2 = 28, row 12 is
    // checked, and 27 is returned. A fourth letter makes the row part start with a letter, which
    // fails.
    while (letters < reference.size() && letters < 3) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(reference[letters])));
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
        ++letters;
    }
    if (letters == 0 || column > CWorkbook::kMaxColumns ||
        !ParseNumber(reference.substr(letters), 1, CWorkbook::kMaxRows))
        return std::nullopt;
    return column - 1;
}

// The inverse of ColumnOf. 27 gives n=28: (28-1)%26 = 1 gives 'B', then n=1 gives 'A', so the
// result is "AB".
std::string ColumnName(int column) {
    std::string name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// How many elements of a local name the markup opens. Text inside comments or CDATA may be counted
// too, which only errs on the safe side.
std::size_t CountElements(std::string_view xml, std::string_view local) {
    std::size_t count = 0;
    // Counting runs on the raw bytes, before parsing, so an oversized part is refused before its
    // tree is built. Closing tags yield an empty name, because the scan stops at their '/'.
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        const std::size_t end = xml.find_first_of(" \t\r\n/>", at + 1);
        const std::string_view name = xml.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        if (!name.empty() && name[0] != '!' && name[0] != '?' && LocalName(name) == local)
            ++count;
    }
    return count;
}

bool IsTrue(const char* text) {
    return std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

// Calls on_cell(column, node) for every cell of a row in document order, the columns of cells
// without a reference counted on from the one before; stops when on_cell returns true.
template <typename F>
pugi::xml_node FindCell(pugi::xml_node row, F&& on_cell) {
    int column = -1;
    for (pugi::xml_node cell : row.children()) {
        if (cell.type() != pugi::node_element || LocalName(cell.name()) != "c")
            continue;
        const pugi::xml_attribute reference = cell.attribute("r");
        const std::optional<int> at = reference ? ColumnOf(reference.value()) : std::nullopt;
        // A cell with no reference, or with one ColumnOf rejects, takes the column after the
        // previous cell.
        column = at ? *at : column + 1;
        if (on_cell(column, cell))
            return cell;
    }
    return {};
}

}  // namespace

// Leaves `error`, `failure` and `refusal` alone, because Fail sets them just before calling this.
void CWorkbook::Clear() {
    has_sheet = false;
    modified = false;
    sheet_part.clear();
    sheet.reset();
    sheet_data = {};
    rows.clear();
    parts.clear();
    shared_text.clear();
    shared_ends.clear();
}

// Returns false so that callers can write "return Fail(...)". The workbook is left empty after any
// failure.
bool CWorkbook::Fail(std::string why, Failure kind) {
    error = std::move(why);
    failure = kind;
    Clear();
    // The trees are gone, so the text can be made even when memory ran out.
    switch (kind) {
        case Failure::TooLarge:
            refusal = {TranslateText("The batch sheet is too large."), {}, {}, error, ProblemCause::Limit};
            break;
        case Failure::Damaged:
            refusal = {TranslateText("The batch sheet is damaged:") + " " + error, {}, {}, error};
            break;
        case Failure::Unreadable:
            // The system's reason is all there is to say.
            refusal = {error, {}, {}, {}, ProblemCause::Unreadable};
            break;
    }
    return false;
}

Problem CWorkbook::Refused() {
    // The refusal is handed out once; a second call gets an empty Problem.
    return std::exchange(refusal, Problem{});
}

Problem CWorkbook::Load(const std::string& path) {
    try {
        const Result<std::string> read = ReadFileBytes(path, kMaxFileBytes);
        if (read.Passed())
            return LoadFromBytes(read.value);
        std::error_code ec;
        // Size decides the kind. If the size cannot be read, `ec` is set and the failure counts as
        // Unreadable, even though the error value file_size returns is larger than the cap.
        const bool too_large = std::filesystem::file_size(path, ec) > kMaxFileBytes && !ec;
        Fail(read.problem.message, too_large ? Failure::TooLarge : Failure::Unreadable);
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere in the load ends as a refusal, not as an exception to the
        // caller.
        Fail("the memory ran out while reading it");
    }
    return Refused();
}

Problem CWorkbook::LoadFromBytes(std::string_view bytes) {
    try {
        if (LoadGuarded(bytes))
            return {};
    } catch (const std::bad_alloc&) {
        Fail("the memory ran out while reading it");
    }
    return Refused();
}

bool CWorkbook::LoadGuarded(std::string_view bytes) {
    // Resets everything first, so nothing from an earlier load or failure survives into this one.
    Clear();
    error.clear();
    refusal = {};
    Result<std::vector<ZipPart>> read = ReadZipParts(bytes, kLimits);
    if (!read.Passed())
        return Fail(read.problem.message,
                    read.problem.cause == ProblemCause::Limit ? Failure::TooLarge : Failure::Damaged);
    // The parts are kept for the life of the load: PartNamed searches them and SaveToBytes writes
    // them back.
    parts = std::move(read.value);
    // The budget is created before LoadParts, and Exceeded is asked only once LoadParts has
    // failed.
    XmlMemoryBudget budget(kMaxTreeBytes);
    if (LoadParts())
        return true;
    // However the parser reported it, the budget ran out first.
    if (budget.Exceeded())
        return Fail(error, Failure::TooLarge);
    return false;
}

const ZipPart* CWorkbook::PartNamed(std::string_view name) const {
    for (const ZipPart& part : parts) {
        if (SameName(part.name, name))
            return &part;
    }
    return nullptr;
}

bool CWorkbook::ParsePart(std::string_view name, pugi::xml_document& document) {
    const ZipPart* part = PartNamed(name);
    if (!part)
        return Fail("the part " + std::string(name) + " is missing");
    const pugi::xml_parse_result result =
        document.load_buffer(part->bytes.data(), part->bytes.size(), kSheetParse);
    // Past the tree budget the load is refused as too large (see LoadGuarded); otherwise the system
    // itself ran out.
    if (result.status == pugi::status_out_of_memory)
        return Fail("the memory ran out while reading the part " + std::string(name));
    if (!result)
        return Fail("the part " + std::string(name) + " is broken (" + result.description() + " at byte " +
                    std::to_string(result.offset) + ")");
    return true;
}

// The target of the first relationship of source whose attribute matches wanted (its end, by_type),
// or "" when none does.
bool CWorkbook::Related(std::string_view source, const char* attribute, std::string_view wanted, bool by_type,
                        std::string& target) {
    pugi::xml_document relationships;
    // A missing or broken relationships part fails the whole lookup; for the root source it is
    // "_rels/.rels".
    if (!ParsePart(RelationshipsOf(source), relationships))
        return false;
    target.clear();
    for (pugi::xml_node r : Child(relationships, "Relationships").children()) {
        const std::string_view value = r.attribute(attribute).value();
        // Types are full URIs, so they are matched by their ending; Ids must match exactly.
        const bool match = by_type ? value.ends_with(wanted) : value == wanted;
        if (LocalName(r.name()) == "Relationship" && match) {
            target = ResolveTarget(source, r.attribute("Target").value());
            return true;
        }
    }
    // Also true when nothing matched; callers tell that case by the empty target.
    return true;
}

bool CWorkbook::LoadParts() {
    std::string workbook_part;
    if (!Related("", "Type", "/officeDocument", true, workbook_part))
        return Fail("not a workbook: " + error, failure);
    if (workbook_part.empty())
        return Fail("not a workbook: no office document in the archive");
    pugi::xml_document workbook;
    if (!ParsePart(workbook_part, workbook))
        return false;
    const pugi::xml_node first = Child(Child(Child(workbook, "workbook"), "sheets"), "sheet");
    if (!first)
        return true;  // loads, but has no sheet
    // The shared strings must be loaded before LoadSheet, because CheckCells tests indices against
    // shared_ends.
    return FindSheetPart(first, workbook_part) && LoadSheet();
}

bool CWorkbook::FindSheetPart(const pugi::xml_node& first_sheet, const std::string& workbook_part) {
    std::string id;
    // The relationship id is any prefixed attribute whose local name is "id"; the last one wins.
    for (pugi::xml_attribute attribute : first_sheet.attributes()) {
        const std::string_view name = attribute.name();
        if (name.find(':') != std::string_view::npos && LocalName(attribute.name()) == "id")
            id = attribute.value();
    }
    if (!Related(workbook_part, "Id", id, false, sheet_part))
        return false;
    if (sheet_part.empty())
        return Fail("the workbook names no part for its first sheet");
    // Checked here so that LoadSheet can use PartNamed's result without testing it for null.
    if (!PartNamed(sheet_part))
        return Fail("the part " + sheet_part + " named by the workbook is missing");
    std::string strings_part;
    if (!Related(workbook_part, "Type", "/sharedStrings", true, strings_part))
        return false;
    // A workbook without a shared-strings part loads with an empty table, so any cell of type "s"
    // is then refused by CheckCells.
    return strings_part.empty() || LoadSharedStrings(strings_part);
}

bool CWorkbook::LoadSharedStrings(const std::string& part) {
    const ZipPart* bytes = PartNamed(part);
    // A missing part skips the count and fails in ParsePart.
    if (bytes && CountElements(bytes->bytes, "si") > kMaxSharedStrings)
        return Fail("the part " + part + " holds more than " + std::to_string(kMaxSharedStrings) + " strings",
                    Failure::TooLarge);
    pugi::xml_document strings;
    if (!ParsePart(part, strings))
        return false;
    for (pugi::xml_node item : Child(strings, "sst").children()) {
        if (LocalName(item.name()) == "si") {
            // Strings "ab", "" and "c" give the text "abc" and the ends {2, 2, 3}.
            shared_text += JoinedText(item);
            shared_ends.push_back(static_cast<std::uint32_t>(shared_text.size()));
        }
    }
    return true;
}

bool CWorkbook::LoadSheet() {
    const ZipPart* bytes = PartNamed(sheet_part);
    // This index into `parts` stays valid because nothing resizes `parts` until the next load.
    sheet_at = static_cast<std::size_t>(bytes - parts.data());
    if (CountElements(bytes->bytes, "row") > kMaxSheetRows ||
        CountElements(bytes->bytes, "c") > kMaxSheetCells)
        return Fail("the part " + sheet_part + " has more than " + std::to_string(kMaxSheetRows) +
                        " rows or " + std::to_string(kMaxSheetCells) + " cells",
                    Failure::TooLarge);
    if (!ParsePart(sheet_part, sheet))
        return false;
    pugi::xml_node root = sheet.document_element();
    if (LocalName(root.name()) != "worksheet")
        return Fail("the part " + sheet_part + " is broken (no worksheet)");
    const std::string_view root_name = root.name();
    // A root named "x:worksheet" gives the prefix "x:", which ElementName puts on every new
    // element.
    prefix = std::string(root_name.substr(0, root_name.size() - LocalName(root.name()).size()));
    sheet_data = Child(root, "sheetData");
    if (!sheet_data)
        sheet_data = root.append_child(ElementName("sheetData").c_str());
    // append_child gives a null node when allocation fails.
    if (!sheet_data)
        return Fail("the memory ran out while reading the part " + sheet_part);
    if (!IndexRows())
        return false;
    has_sheet = true;
    return true;
}

bool CWorkbook::IndexRows() {
    int previous = 0;
    bool sorted = true;
    for (pugi::xml_node row : sheet_data.children()) {
        if (row.type() != pugi::node_element || LocalName(row.name()) != "row")
            continue;
        const pugi::xml_attribute reference = row.attribute("r");
        // A row without "r" follows the previous one: "3" and then an unnumbered row give rows 3
        // and 4.
        int number = previous + 1;
        if (reference) {
            const std::optional<int> parsed = ParseNumber(reference.value(), 1, kMaxRows);
            if (!parsed)
                return Fail("the part " + sheet_part + " has a row numbered \"" + reference.value() + "\"");
            number = *parsed;
        } else if (number > kMaxRows) {
            return Fail("the part " + sheet_part + " has more than " + std::to_string(kMaxRows) + " rows");
        }
        if (!CheckCells(number - 1, row))
            return false;
        // The order counts as sorted only while every number is strictly higher than the last.
        sorted = sorted && number > previous;
        previous = number;
        rows.emplace_back(number - 1, row);
    }
    if (!sorted) {
        // The first of two rows with the same number is the one spreadsheets show.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // After the stable sort, unique drops every later pair with the same number, so the
        // earlier one stays.
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   rows.end());
    }
    return true;
}

// A cell that names another row, or no cell at all, or a shared string the table does not hold, would
// otherwise read as empty and blank the device's value.
bool CWorkbook::CheckCells(int row, pugi::xml_node node) {
    const std::string row_text = std::to_string(row + 1);
    bool failed = false;
    // Returning true from the lambda stops the walk at the first failing cell.
    FindCell(node, [&](int column, pugi::xml_node cell) {
        const pugi::xml_attribute reference = cell.attribute("r");
        // A cell without a reference gets a name from its counted column, for example "C5".
        const std::string name = reference ? reference.value() : ColumnName(column) + row_text;
        const std::size_t digits = name.find_first_of("0123456789");
        // The reference must parse and name this row, so "B7" inside row 6 is refused.
        if (reference && (!ColumnOf(name) || digits == std::string::npos ||
                          ParseNumber(std::string_view(name).substr(digits), 1, kMaxRows) != row + 1)) {
            failed = !Fail("the cell \"" + name + "\" in row " + row_text + " points nowhere");
            return true;
        }
        // Only shared-string cells hold an index that needs checking.
        if (std::string_view(cell.attribute("t").value()) != "s")
            return false;
        const char* value = Child(cell, "v").child_value();
        const std::optional<int> index = ParseNumber(value, 0, 0x7fffffff);
        if (!index) {
            failed = !Fail("the cell " + name + " refers to no shared string (\"" + value + "\")");
            return true;
        }
        if (static_cast<std::size_t>(*index) >= shared_ends.size()) {
            failed = !Fail("the cell " + name + " refers to shared string " + std::to_string(*index) +
                           ", past the " + std::to_string(shared_ends.size()) + " of the table");
            return true;
        }
        return false;
    });
    return !failed;
}

std::string_view CWorkbook::SharedString(std::size_t index) const {
    // With ends {2, 2, 3}, index 1 begins at 2 and is empty, and index 2 is "c".
    const std::size_t begin = index == 0 ? 0 : shared_ends[index - 1];
    return std::string_view(shared_text).substr(begin, shared_ends[index] - begin);
}

int CWorkbook::RowCount() const {
    // One past the highest row number, not the number of rows: rows 2 and 9 give 9.
    return rows.empty() ? 0 : rows.back().first + 1;
}

pugi::xml_node CWorkbook::FindRow(int row) const {
    // Binary search relies on `rows` being sorted, which IndexRows and RowForWriting keep.
    const auto at =
        std::lower_bound(rows.begin(), rows.end(), row, [](const auto& r, int n) { return r.first < n; });
    return at != rows.end() && at->first == row ? at->second : pugi::xml_node();
}

std::string CWorkbook::ReadStr(int row, int column) const {
    int found = -1;
    // The walk stops at the first cell at or past the column, so a value is found only where
    // `found` equals the column. This assumes cells appear in increasing column order.
    const pugi::xml_node cell = FindCell(FindRow(row), [&](int c, pugi::xml_node) {
        found = c;
        return c >= column;
    });
    if (!cell || found != column)
        return {};
    const std::string_view type = cell.attribute("t").value();
    const char* value = Child(cell, "v").child_value();
    if (type == "s") {
        // The load refused a cell whose index the table does not hold.
        const std::optional<int> index = ParseNumber(value, 0, 0x7fffffff);
        return index ? DecodeCellText(SharedString(static_cast<std::size_t>(*index))) : std::string();
    }
    if (type == "inlineStr")
        return DecodeCellText(JoinedText(Child(cell, "is")));
    // A boolean cell reads as "TRUE" or "FALSE"; any value other than "1" or "true" gives "FALSE".
    if (type == "b")
        return IsTrue(value) ? "TRUE" : "FALSE";
    // Any other type, such as numbers or cached formula results, is returned as its stored text,
    // decoded.
    return DecodeCellText(value);
}

std::string CWorkbook::ElementName(const char* local) const {
    return prefix + local;
}

pugi::xml_node CWorkbook::RowForWriting(int row) {
    const auto at =
        std::lower_bound(rows.begin(), rows.end(), row, [](const auto& r, int n) { return r.first < n; });
    if (at != rows.end() && at->first == row)
        return at->second;
    const std::string name = ElementName("row");
    // The new row goes before the next higher row, so document order stays ascending. Inserting at
    // `at` keeps the index sorted as well.
    pugi::xml_node node = at == rows.end() ? sheet_data.append_child(name.c_str())
                                           : sheet_data.insert_child_before(name.c_str(), at->second);
    node.append_attribute("r") = std::to_string(row + 1).c_str();
    rows.insert(at, {row, node});
    return node;
}

bool CWorkbook::WriteStr(int row, int column, std::string_view text) {
    // Both bounds are 0-based: the row must be below kMaxRows and the column below kMaxColumns.
    if (!has_sheet || row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        return false;
    pugi::xml_node row_node = RowForWriting(row);
    row_node.remove_attribute("spans");  // a hint of the columns in use, which may now be wrong
    int found_column = -1;
    pugi::xml_node cell = FindCell(row_node, [&](int c, pugi::xml_node) {
        found_column = c;
        return c >= column;
    });
    // A missing cell is inserted before the cell at the next higher column, or appended to the
    // row.
    if (!cell || found_column != column) {
        const std::string name = ElementName("c");
        cell = cell ? row_node.insert_child_before(name.c_str(), cell) : row_node.append_child(name.c_str());
        cell.append_attribute("r") = (ColumnName(column) + std::to_string(row + 1)).c_str();
        // A new cell takes the style of its row, else of its column, as a spreadsheet shows it.
        std::string style;
        if (IsTrue(row_node.attribute("customFormat").value()))
            style = row_node.attribute("s").value();
        // The column ranges are 1-based and inclusive; the first range that holds column+1 gives
        // the style.
        for (pugi::xml_node col : Child(sheet.document_element(), "cols").children()) {
            const int min = col.attribute("min").as_int();
            const int max = col.attribute("max").as_int();
            if (style.empty() && LocalName(col.name()) == "col" && min <= column + 1 && column + 1 <= max)
                style = col.attribute("style").value();
        }
        // Style "0" is the default, so it is not written.
        if (!style.empty() && style != "0")
            cell.append_attribute("s") = style.c_str();
    }
    // Any old value, formula or inline text is removed, so only the new text remains.
    while (cell.first_child())
        cell.remove_child(cell.first_child());
    cell.remove_attribute("t");
    cell.append_attribute("t") = "inlineStr";
    pugi::xml_node t = cell.append_child(ElementName("is").c_str()).append_child(ElementName("t").c_str());
    // xml:space="preserve" keeps leading and trailing spaces of the text.
    t.append_attribute("xml:space") = "preserve";
    t.text().set(EncodeCellText(text).c_str());
    // Setting `modified` makes the next save serialise the sheet tree again.
    modified = true;
    return true;
}

Result<std::string> CWorkbook::SaveToBytes() {
    // Empty after a failed load or before any load, since Fail clears `parts`.
    if (parts.empty()) {
        Fail("nothing loaded");
        return {{}, Refused()};
    }
    if (modified) {
        // The used range covers every row and column now written.
        if (pugi::xml_node dimension = Child(sheet.document_element(), "dimension")) {
            int last_column = 0;
            for (const auto& [index, node] : rows)
                FindCell(node, [&last_column](int c, pugi::xml_node) {
                    last_column = std::max(last_column, c);
                    return false;
                });
            // Rows up to row 12 with cells reaching column 3 give "A1:D12". An empty sheet gives
            // "A1".
            const std::string last = ColumnName(last_column) + std::to_string(std::max(RowCount(), 1));
            dimension.attribute("ref").set_value(last == "A1" ? "A1" : ("A1:" + last).c_str());
        }
        StringWriter writer;
        // format_raw writes the tree without added indentation.
        sheet.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        // The re-serialised sheet replaces the part's original bytes; every other part stays as
        // loaded.
        parts[sheet_at].bytes = std::move(writer.text);
        modified = false;
    }
    return WriteZipParts(parts);
}

Problem CWorkbook::Save(const std::string& path) {
    const Result<std::string> saved = SaveToBytes();
    if (!saved.Passed())
        return saved.problem;
    // Saving goes through SaveToBytes, so a failure there is returned before any file is touched.
    return WriteFileReplacing(path, saved.value, Durability::Flushed);
}

}  // namespace provix
