/*
 * Checks CWorkbook end to end. Each test builds an xlsx archive in memory, loads it, reads cells
 * as text, writes inline strings, then saves and reloads. The tests cover the kinds of cell,
 * finding the first sheet through relationships, write order and kept styles, and damaged or
 * oversized archives refused with a message and a cause. They also cover the bounds on rows, cells
 * and shared strings. Two tests fork a child under an RLIMIT_AS cap, so a memory peak or
 * allocation failure cannot end the test runner; the namespace-scope mallopt call and malloc_trim
 * in the child keep memory freed by earlier tests out of that count.
 */
#include "SheetFixtures.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ZipParts.h"
#include "support/Sanitizer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::Archive;
using test::WorkbookParts;

// The SpreadsheetML main namespace attribute, spliced into every sheet and shared-string root
// built here.
const char* const kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// before holds elements placed ahead of sheetData, such as dimension or cols, which the write test
// needs to check column styles and the rewritten dimension.
std::string Sheet(const std::string& rows, const std::string& before = "") {
    return std::string("<worksheet ") + kMain + ">" + before + "<sheetData>" + rows +
           "</sheetData></worksheet>";
}

// EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value; a
// failed load is still reported, and the book is returned for the test to read from.
std::unique_ptr<CWorkbook> Loaded(const std::vector<ZipPart>& parts) {
    auto book = std::make_unique<CWorkbook>();
    const Problem loaded = book->LoadFromBytes(Archive(parts));
    EXPECT_TRUE(loaded.Passed()) << loaded.LogText();
    return book;
}

// Every cell kind reads through ReadStr as text. Shared indices resolve through the table, rich
// runs join, phonetic rPh text is dropped, and booleans become TRUE and FALSE. A formula gives its
// cached value, and _xHHHH_ escapes decode, except that _x005F_ yields a literal underscore and
// _x0000_ stays as written.
TEST(Workbook, ReadsEveryKindOfCellAsText) {
    const std::string strings =
        std::string("<sst ") + kMain + ">" +
        "<si><t>plain</t></si>"
        "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r><rPh><t>ignored</t></rPh></si>"
        "<si><t xml:space=\"preserve\"> </t></si>"
        "</sst>";
    const std::string rows =
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "</row>"
        "<row r=\"3\">"
        "<c r=\"A3\" t=\"inlineStr\"><is><t>inline &amp; &lt;escaped&gt;</t></is></c>"
        "<c r=\"B3\"><v>100</v></c>"
        "<c r=\"C3\" t=\"n\"><v>0.30000000000000004</v></c>"
        "<c r=\"D3\" t=\"b\"><v>1</v></c><c r=\"E3\" t=\"b\"><v>0</v></c>"
        "<c r=\"F3\"><f>1+2</f><v>3</v></c><c r=\"G3\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
        "<c r=\"H3\" t=\"e\"><v>#N/A</v></c><c r=\"I3\" s=\"1\"/>"
        "<c><v>no reference</v></c>"
        "<c r=\"AA3\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>"
        "<c r=\"AB3\" t=\"inlineStr\"><is><t>line_x000D_break _x005F_x0041_</t></is></c>"
        "<c r=\"AC3\" t=\"inlineStr\"><is><t>nul_x0000_kept</t></is></c></row>"
        "<row><c r=\"B4\"><v>7</v></c></row>";
    const auto loaded = Loaded(WorkbookParts(Sheet(rows), strings));
    const CWorkbook& book = *loaded;
    ASSERT_TRUE(book.HasSheet());
    // Row 3 is the highest numbered, and the unnumbered row after it becomes row 4, so the count
    // is 4 though only three rows are present.
    EXPECT_EQ(book.RowCount(), 4);
    // Rows and columns are zero-based. The cell with no r takes the column after I3, so it is
    // column 9, and AA3 is column 26 because A to Z take 0 to 25. Cells past a row's end, the
    // absent row 2 and row 99 past the sheet all read as empty.
    const struct {
        int row;
        int column;
        const char* text;
    } cells[] = {
        {0, 0, "plain"},
        {0, 1, "rich runs"},
        {0, 2, " "},
        {0, 3, ""},
        {1, 0, ""},
        {2, 0, "inline & <escaped>"},
        {2, 1, "100"},
        {2, 2, "0.30000000000000004"},
        {2, 3, "TRUE"},
        {2, 4, "FALSE"},
        {2, 5, "3"},
        {2, 6, "xy"},
        {2, 7, "#N/A"},
        {2, 8, ""},
        {2, 9, "no reference"},
        {2, 26, "ab"},
        {2, 27, "line\rbreak _x0041_"},
        {2, 28, "nul_x0000_kept"},
        {3, 1, "7"},
        {3, 0, ""},
        {99, 0, ""},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(book.ReadStr(c.row, c.column), c.text) << "row " << c.row << " column " << c.column;
    }
}

TEST(Workbook, FindsTheFirstSheetThroughTheRelationships) {
    // The workbook lists "Second" in its first place; its part is not called sheet1.xml, and the
    // relationship reaches it through a relative path.
    std::vector<ZipPart> parts = {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r9\" "
         "Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\""
         " Target=\"/book/main.xml\"/></Relationships>"},
        {"book/main.xml",
         std::string("<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                     " xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                     "<x:sheets><x:sheet name=\"Second\" sheetId=\"2\" rel:id=\"b\"/>"
                     "<x:sheet name=\"First\" sheetId=\"1\" rel:id=\"a\"/></x:sheets></x:workbook>")},
        {"book/_rels/main.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"sheets/sheet1.xml\"/>"
         "<Relationship Id=\"b\" Type=\"x/worksheet\" Target=\"./sheets/../other/my%20sheet.xml\"/>"
         "</Relationships>"},
        {"book/sheets/sheet1.xml",
         "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" "
         "t=\"inlineStr\"><x:is><x:t>wrong</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"},
        {"book/other/my sheet.xml",
         "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" "
         "t=\"inlineStr\"><x:is><x:t>right</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"},
    };
    const auto loaded = Loaded(parts);
    CWorkbook& book = *loaded;
    // The id b resolves against the workbook's folder book/, the dot segments collapse and %20
    // decodes to a space, so the second-listed relationship target is the sheet found, not
    // sheet1.xml.
    EXPECT_EQ(book.SheetPart(), "book/other/my sheet.xml");
    EXPECT_EQ(book.ReadStr(0, 0), "right");

    // Written cells take the sheet's own namespace prefix, so the part stays one document.
    ASSERT_TRUE(book.WriteStr(1, 2, "new"));
    const Result<std::string> saved = book.SaveToBytes();
    ASSERT_TRUE(saved.Passed()) << saved.problem.message;
    const Result<std::vector<ZipPart>> read = ReadZipParts(saved.value, {});
    ASSERT_TRUE(read.Passed()) << read.problem.message;
    const std::vector<ZipPart>& reread = read.value;
    // Saving keeps the same parts in the same order, so index 5 is still the sheet that was read
    // and indices 0 to 4 can be compared byte for byte.
    ASSERT_EQ(reread.size(), parts.size());
    EXPECT_NE(reread[5].bytes.find(
                  "<x:row r=\"2\"><x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">new"),
              std::string::npos)
        << reread[5].bytes;
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(reread[i].bytes, parts[i].bytes) << parts[i].name << " is kept as it was";
}

// Writes land in column order inside existing rows, and new rows slot in between numbered ones.
// Formula and shared-string cells are replaced by inline strings. A new cell takes its row's
// style, else its column's, else none, and an existing cell keeps its own s.
TEST(Workbook, WritesInlineStringsInOrderKeepingStyles) {
    const std::string before =
        "<dimension ref=\"A1\"/><cols><col min=\"1\" max=\"3\" width=\"30\" style=\"4\"/></cols>";
    const std::string rows =
        "<row r=\"1\" s=\"2\" customFormat=\"1\" spans=\"1:1\"><c r=\"B1\" "
        "s=\"7\"><f>1+1</f><v>2</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>0</v></c></row>";
    const auto loaded =
        Loaded(WorkbookParts(Sheet(rows, before), std::string("<sst ") + kMain + "><si><t>s</t></si></sst>"));
    CWorkbook& book = *loaded;
    // The values test round trips: leading zeros, edge blanks, tab, newline, carriage return and a
    // control byte. They also include XML specials, a literal _x0041_ that must not decode on
    // reread, an invalid UTF-8 byte and a valid multi-byte character.
    const std::string values[] = {"0012",   "  blanks kept  ", "tab\tand\nline", "a\rb\x01",
                                  "&<>\"'", "_x0041_",         "bad \xFF byte",  "\xE4\xB8\xAD"};
    ASSERT_TRUE(book.WriteStr(0, 2, values[0]));  // after B1, in a styled row
    ASSERT_TRUE(book.WriteStr(0, 0, values[1]));  // before B1
    ASSERT_TRUE(book.WriteStr(0, 1, values[2]));  // replaces the formula, keeps s="7"
    ASSERT_TRUE(book.WriteStr(2, 0, values[3]));  // a new row between 1 and 5, column style
    ASSERT_TRUE(book.WriteStr(9, 4, values[4]));  // after the last row, no style
    ASSERT_TRUE(book.WriteStr(4, 0, values[5]));  // replaces a shared string
    ASSERT_TRUE(book.WriteStr(4, 1, values[6]));
    ASSERT_TRUE(book.WriteStr(4, 2, values[7]));
    // kMaxRows and kMaxColumns are the first indices out of range, so writes at them are refused.
    EXPECT_FALSE(book.WriteStr(CWorkbook::kMaxRows, 0, "x"));
    EXPECT_FALSE(book.WriteStr(0, CWorkbook::kMaxColumns, "x"));

    const Result<std::string> saved = book.SaveToBytes();
    ASSERT_TRUE(saved.Passed()) << saved.problem.message;
    CWorkbook again;
    const Problem reloaded = again.LoadFromBytes(saved.value);
    ASSERT_TRUE(reloaded.Passed()) << reloaded.LogText();
    EXPECT_EQ(again.ReadStr(0, 2), "0012");
    EXPECT_EQ(again.ReadStr(0, 0), values[1]);
    EXPECT_EQ(again.ReadStr(0, 1), values[2]);
    EXPECT_EQ(again.ReadStr(2, 0), values[3]);
    EXPECT_EQ(again.ReadStr(9, 4), values[4]);
    EXPECT_EQ(again.ReadStr(4, 0), values[5]);
    // The invalid byte 0xFF comes back as the UTF-8 replacement character, the one value not read
    // back exactly as written.
    EXPECT_EQ(again.ReadStr(4, 1), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(again.ReadStr(4, 2), values[7]);
    // The write at row index 9 creates row 10 holding E10, so the count grows to 10.
    EXPECT_EQ(again.RowCount(), 10);

    const Result<std::vector<ZipPart>> parts = ReadZipParts(saved.value, {});
    ASSERT_TRUE(parts.Passed()) << parts.problem.message;
    const std::string& xml = parts.value[4].bytes;
    // Each text is searched for from where the previous one was found, so the assertion fails if
    // any is missing or they appear in another order.
    const auto order = [&xml](std::initializer_list<const char*> texts) {
        std::size_t at = 0;
        for (const char* text : texts) {
            const std::size_t found = xml.find(text, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << text << " missing or out of order in " << xml;
            at = found;
        }
        return ::testing::AssertionSuccess();
    };
    // The dimension widens from A1 to A1:E10 to cover the written cells. Row 1 keeps s and
    // customFormat while spans is dropped, as the find below checks. A1 and C1 take the row style
    // 2, A3 takes the column style 4, and E10 lies past the styled columns, so it has none.
    EXPECT_TRUE(order({"<dimension ref=\"A1:E10\"/>", "<row r=\"1\" s=\"2\" customFormat=\"1\">",
                       "<c r=\"A1\" s=\"2\"", "<c r=\"B1\" s=\"7\" t=\"inlineStr\">", "<c r=\"C1\" s=\"2\"",
                       "<row r=\"3\">", "<c r=\"A3\" s=\"4\"", "<row r=\"5\">",
                       "<row r=\"10\"><c r=\"E10\" t=\"inlineStr\">"}));
    EXPECT_EQ(xml.find("<f>"), std::string::npos) << "a written cell keeps no formula";
    EXPECT_EQ(xml.find("spans"), std::string::npos);
}

// Each damaged or oversized input must fail with a detail naming the fault, the matching message
// and cause, and must leave the book empty, so reads give nothing and writes are refused.
TEST(Workbook, HostileArchivesFailClearly) {
    const auto broken_sheet = [](const std::string& sheet) { return Archive(WorkbookParts(sheet)); };
    std::vector<ZipPart> no_sheet_part = WorkbookParts(Sheet(""));
    // Index 4 is the sheet, so the workbook names a part that is absent.
    no_sheet_part.erase(no_sheet_part.begin() + 4);
    std::vector<ZipPart> missing_strings = WorkbookParts(Sheet(""), "<sst/>");
    // Drops the shared strings part while the workbook's relationship to it stays.
    missing_strings.pop_back();
    std::vector<ZipPart> bomb = WorkbookParts(Sheet(""));
    // One byte past the per-part limit; the next loop makes max_parts plus one parts, since it
    // runs through max_parts inclusive.
    bomb.push_back({"xl/media/huge.bin", std::string(ZipLimits().max_part_bytes + 1, '\0')});
    std::vector<ZipPart> many;
    for (std::size_t i = 0; i <= ZipLimits().max_parts; ++i)
        many.push_back({"p" + std::to_string(i), ""});
    std::string truncated = Archive(WorkbookParts(Sheet("<row r=\"1\"/>")));
    // Halving the archive cuts off its end, where a zip keeps its central directory.
    truncated.resize(truncated.size() / 2);
    std::string noise(4000, '\0');
    unsigned seed = 1;
    // A fixed seed gives the same pseudo-random noise on every run, so flipping the byte at offset
    // 100 corrupts the same archive each time, and the detail is expected to name part a.
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    std::string corrupted = Archive({{"a", noise}});
    corrupted[100] = static_cast<char>(corrupted[100] ^ 0x55);

    const struct {
        const char* what;
        std::string bytes;
        const char* says;
        // too_large selects the Limit cause and the fixed too-large message; every other case is
        // damage with cause Other and a message ending in the detail.
        bool too_large = false;
    } cases[] = {
        {"empty", "", "not a workbook"},
        {"text", "mac,vid\n1,2\n", "not a zip archive"},
        {"truncated archive", truncated, "not a zip archive"},
        {"corrupted part", corrupted, "a:"},
        {"zip without workbook", Archive({{"hello.txt", "hi"}}), "not a workbook"},
        {"missing sheet part", Archive(no_sheet_part),
         "xl/worksheets/sheet1.xml named by the workbook is missing"},
        {"missing shared strings", Archive(missing_strings), "xl/sharedStrings.xml is missing"},
        {"unclosed sheet", broken_sheet("<worksheet><sheetData>"), "xl/worksheets/sheet1.xml is broken"},
        {"not a worksheet", broken_sheet("<html/>"), "xl/worksheets/sheet1.xml is broken"},
        {"row zero", broken_sheet(Sheet("<row r=\"0\"/>")), "row numbered \"0\""},
        {"row past the limit", broken_sheet(Sheet("<row r=\"1048577\"/>")), "row numbered \"1048577\""},
        {"zip bomb", Archive(bomb), "inflates past the limit of 32 MiB", true},
        {"too many parts", Archive(many), "more than 4096 parts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWorkbook book;
        const Problem refused = book.LoadFromBytes(c.bytes);
        EXPECT_FALSE(refused.Passed());
        EXPECT_NE(refused.detail.find(c.says), std::string::npos) << refused.detail;
        EXPECT_EQ(refused.message, c.too_large ? "The batch sheet is too large."
                                               : "The batch sheet is damaged: " + refused.detail);
        EXPECT_EQ(refused.cause, c.too_large ? ProblemCause::Limit : ProblemCause::Other);
        EXPECT_FALSE(book.HasSheet());
        EXPECT_EQ(book.ReadStr(0, 0), "");
        EXPECT_FALSE(book.WriteStr(0, 0, "x"));
    }

    // A workbook that lists no sheet loads; there is just nothing to read or write.
    std::vector<ZipPart> sheetless = WorkbookParts(Sheet(""));
    sheetless[2].bytes = std::string("<workbook ") + kMain + "><sheets/></workbook>";
    CWorkbook book;
    const Problem sheetless_load = book.LoadFromBytes(Archive(sheetless));
    EXPECT_TRUE(sheetless_load.Passed()) << sheetless_load.LogText();
    EXPECT_FALSE(book.HasSheet());
    // A file that cannot be read is no damaged sheet: the system's reason is all there is.
    const Problem missing = book.Load("/nonexistent/book.xlsx");
    // Unreadable is kept apart from damage, and the message carries the path that failed.
    EXPECT_EQ(missing.cause, ProblemCause::Unreadable);
    EXPECT_NE(missing.message.find("/nonexistent/book.xlsx"), std::string::npos) << missing.message;
}

// Reserves once, so building texts of many MiB does not reallocate as it grows.
std::string Repeated(const std::string& unit, std::size_t times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Rows 1..count, each holding cells_per_row inline-string cells.
std::string Rows(std::size_t count, std::size_t cells_per_row) {
    std::string rows;
    for (std::size_t r = 1; r <= count; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (std::size_t c = 0; c < cells_per_row; ++c)
            rows += "<c t=\"inlineStr\"><is><t>x</t></is></c>";
        rows += "</row>";
    }
    return rows;
}

// A table of count identical strings, for the shared-string limits.
std::string Strings(std::size_t count) {
    return std::string("<sst ") + kMain + ">" + Repeated("<si><t>s</t></si>", count) + "</sst>";
}

// What a hostile workbook of a few hundred KiB can unpack to: markup for millions of nodes, each
// costing far more memory as a tree than as text.
struct HostileBook {
    const char* what;
    std::vector<ZipPart> parts;
    // Marks the books expected to load; the hostile ones default to a refusal.
    bool loads = false;
};

// Each book repeats the smallest markup for one node until its part nears the part limit, and part
// divided by the unit's length gives the count. For example, 31 MiB of four-byte <c/> is 8126464
// cells.
std::vector<HostileBook> HostileBooks() {
    const std::size_t part = 31u << 20;  // within the part limit, with room for the other parts
    return {
        {"32 MiB of empty cells and 32 MiB of empty strings",
         WorkbookParts(Sheet("<row>" + Repeated("<c/>", (32u << 20) / 4) + "</row>"),
                       std::string("<sst ") + kMain + ">" + Repeated("<si/>", (32u << 20) / 5) + "</sst>")},
        {"empty cells", WorkbookParts(Sheet("<row>" + Repeated("<c/>", part / 4) + "</row>"))},
        {"empty rows", WorkbookParts(Sheet(Repeated("<row/>", part / 6)))},
        {"empty strings", WorkbookParts(Sheet(""), std::string("<sst ") + kMain + ">" +
                                                       Repeated("<si/>", part / 5) + "</sst>")},
        {"elements that are no cells", WorkbookParts(Sheet("<row>" + Repeated("<x/>", part / 4) + "</row>"))},
        {"attributes", WorkbookParts(Sheet("<row " + Repeated("a=\"\" ", part / 5) + "/>"))},
        {"text between elements",
         WorkbookParts(Sheet("<row><c>" + Repeated("<v/>t", part / 5) + "</c></row>"))},
    };
}

// At exactly kMaxSheetRows, kMaxSheetCells and kMaxSharedStrings a sheet loads and its last item
// reads. One more of any, or any hostile book, is refused as too large, and each of those archives
// is under 1 MiB, so the refusal must come from counting, not file size.
TEST(Workbook, RowsCellsAndStringsAreBoundedBeforeAnythingIsBuilt) {
    // At the limits a sheet loads.
    std::string rows = Repeated("<row/>", CWorkbook::kMaxSheetRows - 1);
    rows += "<row r=\"" + std::to_string(CWorkbook::kMaxSheetRows) + "\"><c r=\"B" +
            std::to_string(CWorkbook::kMaxSheetRows) + "\"><v>42</v></c></row>";
    const auto at_row_limit = Loaded(WorkbookParts(Sheet(rows)));
    EXPECT_EQ(at_row_limit->RowCount(), static_cast<int>(CWorkbook::kMaxSheetRows));
    EXPECT_EQ(at_row_limit->ReadStr(CWorkbook::kMaxSheetRows - 1, 1), "42");
    // kMaxSheetCells / 20 rows of 20 cells; the last cell is at the final row index, column 19.
    const auto at_cell_limit = Loaded(WorkbookParts(Sheet(Rows(CWorkbook::kMaxSheetCells / 20, 20))));
    EXPECT_EQ(at_cell_limit->ReadStr(CWorkbook::kMaxSheetCells / 20 - 1, 19), "x");
    // The cell's index kMaxSharedStrings - 1 is the last entry of a full table.
    const auto at_string_limit =
        Loaded(WorkbookParts(Sheet("<row><c r=\"A1\" t=\"s\"><v>" +
                                   std::to_string(CWorkbook::kMaxSharedStrings - 1) + "</v></c></row>"),
                             Strings(CWorkbook::kMaxSharedStrings)));
    EXPECT_EQ(at_string_limit->ReadStr(0, 0), "s");

    std::vector<HostileBook> books = HostileBooks();
    books.push_back(
        {"one row too many", WorkbookParts(Sheet(Repeated("<row/>", CWorkbook::kMaxSheetRows + 1)))});
    books.push_back({"one cell too many", WorkbookParts(Sheet(Rows(1, CWorkbook::kMaxSheetCells + 1)))});
    books.push_back(
        {"one string too many", WorkbookParts(Sheet(""), Strings(CWorkbook::kMaxSharedStrings + 1))});
    for (const HostileBook& book : books) {
        SCOPED_TRACE(book.what);
        const std::string bytes = Archive(book.parts);
        EXPECT_LT(bytes.size(), 1u << 20) << "a small file";
        CWorkbook refused;
        const Problem refusal = refused.LoadFromBytes(bytes);
        EXPECT_EQ(refusal.message, "The batch sheet is too large.") << refusal.detail;
        EXPECT_FALSE(refused.HasSheet());
        EXPECT_EQ(refused.ReadStr(0, 0), "");
    }
}

// Cells that cannot be placed or resolved fail the load with a damage text naming the cell, and
// the book stays empty. A last load shows the same kinds of cell read when valid.
TEST(Workbook, BrokenWorkbooksAreRefusedAsDamaged) {
    const std::string strings = std::string("<sst ") + kMain + "><si><t>a</t></si><si><t>b</t></si></sst>";
    const auto with_cell = [&](const std::string& cell, const std::string& table) {
        // Every case's row is 2 and starts with A2, so a cell without r, as in the third case, is
        // named B2 in the expected text.
        return WorkbookParts(Sheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c>" + cell + "</row>"), table);
    };
    std::vector<ZipPart> no_sheet_part = WorkbookParts(Sheet(""));
    no_sheet_part.erase(no_sheet_part.begin() + 4);
    // An empty table argument leaves out the shared strings part, which the second case reports as
    // a table of 0. XFE is one column past the last, and row 0 or another row's number points
    // nowhere.
    const struct {
        const char* what;
        std::vector<ZipPart> parts;
        std::string damage;
    } cases[] = {
        {"shared string past the table", with_cell("<c r=\"B2\" t=\"s\"><v>2</v></c>", strings),
         "the cell B2 refers to shared string 2, past the 2 of the table"},
        {"shared string without a table", with_cell("<c r=\"B2\" t=\"s\"><v>0</v></c>", ""),
         "the cell B2 refers to shared string 0, past the 0 of the table"},
        {"shared string cell without an index", with_cell("<c t=\"s\"/>", strings),
         "the cell B2 refers to no shared string (\"\")"},
        {"shared string cell with a text for its index",
         with_cell("<c r=\"C2\" t=\"s\"><v>x</v></c>", strings),
         "the cell C2 refers to no shared string (\"x\")"},
        {"cell of another row", with_cell("<c r=\"B3\"><v>1</v></c>", strings),
         "the cell \"B3\" in row 2 points nowhere"},
        {"cell of row zero", with_cell("<c r=\"B0\"><v>1</v></c>", strings),
         "the cell \"B0\" in row 2 points nowhere"},
        {"reference that is no cell", with_cell("<c r=\"#REF!\"><v>1</v></c>", strings),
         "the cell \"#REF!\" in row 2 points nowhere"},
        {"column past the last", with_cell("<c r=\"XFE2\"><v>1</v></c>", strings),
         "the cell \"XFE2\" in row 2 points nowhere"},
        {"sheet part named but missing", no_sheet_part,
         "the part xl/worksheets/sheet1.xml named by the workbook is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWorkbook book;
        EXPECT_EQ(book.LoadFromBytes(Archive(c.parts)).message, "The batch sheet is damaged: " + c.damage);
        EXPECT_FALSE(book.HasSheet());
        EXPECT_EQ(book.ReadStr(1, 0), "");
        EXPECT_FALSE(book.WriteStr(1, 0, "x"));
    }
    // The same cells within the table, in their own row, read.
    const auto whole =
        Loaded(with_cell("<c r=\"B2\" t=\"s\"><v>1</v></c><c r=\"c2\" t=\"s\"><v>0</v></c>", strings));
    EXPECT_EQ(whole->ReadStr(1, 1), "b");
    EXPECT_EQ(whole->ReadStr(1, 2), "a");
}

// Large blocks are mapped on their own and given back when freed, so that the big texts of earlier
// tests leave no free room behind that an address-space limit would not count.
const int kFixedMmapThreshold = ::mallopt(M_MMAP_THRESHOLD, 128 << 10);

// A figure of /proc/self/status ("VmSize", "VmHWM", ...) in bytes.
std::size_t StatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stoul(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

struct LimitedRun {
    bool exited = false;  // false: killed by a signal (an abort on std::bad_alloc included)
    // The exit code when exited is true, else the signal number; -1 when the pipe could not be
    // made.
    int status = -1;
    std::string said;
};

// Runs body in a child whose address space may grow by at most extra bytes, as "ulimit -v" would
// bound the program; the child's words come back through a pipe.
LimitedRun RunWithAddressSpace(std::size_t extra, const std::function<std::string()>& body) {
    // A failed pipe returns a default run, which callers see as not exited.
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // What earlier tests freed would otherwise be room the limit does not count.
        ::malloc_trim(0);
        // The limit is the child's current size plus extra, so only what body adds is bounded;
        // equal soft and hard limits keep the child from raising it.
        const std::size_t limit = StatusBytes("VmSize") + extra;
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_AS, &bound);
        const std::string said = body();
        // Exit code 3 marks a short write, which the parent sees as a nonzero status.
        const ssize_t written = ::write(fds[1], said.data(), said.size());
        ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    LimitedRun run;
    char buffer[512];
    // Reading to end of file before waitpid keeps the child from blocking on a full pipe; the read
    // ends once the child's write end closes at exit.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.said.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return run;
}

// Whatever the limits let through is read in well under 256 MiB: the hostile books are refused and
// the largest sheet the limits allow loads.
TEST(Workbook, ReadsWithinAQuarterGibibyte) {
    if (test::UnderAddressSanitizer())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space, so no address-space "
                        "limit can be set";
    std::vector<HostileBook> books = HostileBooks();
    // The largest books the limits allow must load, and every hostile book must be refused, all
    // with a normal exit inside the 256 MiB bound.
    books.push_back({"the most cells the limits allow",
                     WorkbookParts(Sheet(Rows(CWorkbook::kMaxSheetCells / 20, 20))), true});
    books.push_back({"the most strings the limits allow",
                     WorkbookParts(Sheet(""), std::string("<sst ") + kMain + ">" +
                                                  Repeated("<si><t>" + std::string(100, 's') + "</t></si>",
                                                           CWorkbook::kMaxSharedStrings) +
                                                  "</sst>"),
                     true});
    // The fuzzer's seed: 40 KiB that unpack to 15 MiB of empty cells and as much of empty strings.
    std::ifstream seed(std::string(PROVIX_TEST_DATA) + "/../fuzz/seeds/workbook/node-bomb.xlsx",
                       std::ios::binary);
    books.push_back({"the fuzzer's seed", {{"", std::string(std::istreambuf_iterator<char>(seed), {})}}});
    for (const HostileBook& book : books) {
        SCOPED_TRACE(book.what);
        // A book of one part is the seed file's raw bytes, passed on without being archived again.
        const std::string bytes = book.parts.size() == 1 ? book.parts[0].bytes : Archive(book.parts);
        // Empty bytes can only come from the seed file not being read, which fails here rather
        // than as a refusal.
        ASSERT_FALSE(bytes.empty());
        const LimitedRun run = RunWithAddressSpace(256u << 20, [&bytes] {
            // Starts the peak anew: the child inherits its parent's.
            std::ofstream("/proc/self/clear_refs") << "5";
            // The peak is reported relative to the resident size before loading, shifted down to
            // whole MiB.
            const std::size_t start = StatusBytes("VmRSS");
            CWorkbook read;
            const Problem loaded = read.LoadFromBytes(bytes);
            return (loaded.Passed() ? std::string("loaded") : loaded.message) + "; peak resident set " +
                   std::to_string((StatusBytes("VmHWM") - start) >> 20) + " MiB above the start";
        });
        EXPECT_TRUE(run.exited && run.status == 0) << "ended by signal " << run.status;
        // rfind at 0 is a prefix test: the child's report must begin with "loaded;" or with the
        // too-large message and its semicolon.
        EXPECT_EQ(run.said.rfind(book.loads ? "loaded;" : "The batch sheet is too large.;", 0), 0u)
            << run.said;
        // Printed for every book so the peaks show in the test log.
        std::cout << "[ figures  ] " << book.what << ": " << run.said << "\n";
    }
}

// Memory running out anywhere while reading is a refusal, never an abort.
TEST(Workbook, RunningOutOfMemoryIsARefusal) {
    if (test::UnderAddressSanitizer())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space, so no address-space "
                        "limit can be set";
    const std::string bytes = Archive(WorkbookParts(Sheet(Rows(CWorkbook::kMaxSheetCells / 20, 20))));
    // Under each of the three bounds the load runs out of memory at a different point; each time
    // it must end as a damaged-sheet refusal and a normal exit, not a signal.
    for (const std::size_t extra : {std::size_t{8} << 20, std::size_t{24} << 20, std::size_t{48} << 20}) {
        SCOPED_TRACE(std::to_string(extra >> 20) + " MiB");
        const LimitedRun run = RunWithAddressSpace(extra, [&bytes] {
            CWorkbook read;
            const Problem loaded = read.LoadFromBytes(bytes);
            return loaded.Passed() ? std::string("loaded") : loaded.message;
        });
        EXPECT_TRUE(run.exited && run.status == 0) << "ended by signal " << run.status;
        EXPECT_EQ(run.said.rfind("The batch sheet is damaged: ", 0), 0u) << run.said;
    }
}

TEST(Workbook, ReadsAFileWrittenByLibreOffice) {
    // Made with: soffice --headless --convert-to xlsx libreoffice-calc.csv
    CWorkbook book;
    const Problem loaded = book.Load(std::string(PROVIX_TEST_DATA) + "/customization/libreoffice-calc.xlsx");
    ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
    // Booleans read as TRUE and FALSE, the empty first cell of the last row reads as empty, and
    // the ampersand and angle brackets come back as plain text.
    const std::vector<std::vector<std::string>> expected = {
        {"mac", "vid", "ssid", "flag", "sum"},
        {"02:50:00:00:00:01", "100", "my net", "TRUE", "3"},
        {"", "12", "a & <b>", "FALSE", "xy"},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(book.ReadStr(r, c), expected[r][c]) << r << "," << c;
}

// The staged template must have a single header row. A write into it takes style 2, and a write
// into a new row takes style 1. styles.xml must define those as text and bold text, numFmtId 49
// being the built-in text format.
TEST(Workbook, TheTemplateHasOneTextFormattedSheetWithABoldHeader) {
    const std::string path = std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx";
    CWorkbook book;
    const Problem loaded = book.Load(path);
    ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
    ASSERT_TRUE(book.HasSheet());
    EXPECT_EQ(book.RowCount(), 1);
    ASSERT_TRUE(book.WriteStr(0, 0, "mac"));
    ASSERT_TRUE(book.WriteStr(1, 30, "0012"));
    const Result<std::string> saved = book.SaveToBytes();
    ASSERT_TRUE(saved.Passed()) << saved.problem.message;
    const Result<std::vector<ZipPart>> parts = ReadZipParts(saved.value, {});
    ASSERT_TRUE(parts.Passed()) << parts.problem.message;
    std::string sheet;
    std::string styles;
    // SheetPart names the sheet the book found, so the template's sheet is picked whatever its
    // part is called.
    for (const ZipPart& part : parts.value) {
        if (part.name == book.SheetPart())
            sheet = part.bytes;
        if (part.name == "xl/styles.xml")
            styles = part.bytes;
    }
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"2\""), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"AE2\" s=\"1\""), std::string::npos) << sheet;
    EXPECT_NE(styles.find("<xf numFmtId=\"49\" fontId=\"0\""), std::string::npos) << "style 1 is text";
    EXPECT_NE(styles.find("<xf numFmtId=\"49\" fontId=\"1\""), std::string::npos) << "style 2 is bold text";
    EXPECT_NE(styles.find("<font><b/>"), std::string::npos);
}

}  // namespace
}  // namespace provix
