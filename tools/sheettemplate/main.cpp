// sheettemplate: writes the batch sheet's template workbook, "ExcelTemplate/Template.xlsx".
// One sheet whose every cell is formatted as text, so that a LOID "0012" or a VLAN "100" typed by
// the operator stays as typed; a bold, frozen header row; columns wide enough for their headers.
#include "core/customization/ZipParts.h"
#include "core/util/FileBytes.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Every part of the package is an XML document opening with this declaration; Xml puts it in front
// of each body so none of the parts repeats it.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The SpreadsheetML namespace, used as the default namespace of the workbook, styles and worksheet
// parts.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The relationships namespace: bound to the r: prefix in the workbook and the worksheet, and, with
// a slash appended, the base of every relationship Type below.
constexpr const char* kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string Xml(const std::string& body) {
    return kDeclaration + body;
}

// Builds the package's six parts in memory as name and content pairs for WriteZipParts. The links
// have to agree: the package relationship names xl/workbook.xml, the workbook's sheet refers to
// rId1, and xl/_rels/workbook.xml.rels resolves rId1 to worksheets/sheet1.xml and rId2 to
// styles.xml. Each of the three xl parts also needs its own Override in [Content_Types].xml,
// because the xml Default only gives application/xml.
std::vector<provix::ZipPart> TemplateParts() {
    // With the slash in place, each Relationship Type is this prefix plus a bare name such as
    // officeDocument, worksheet or styles.
    const std::string rel_type = std::string(kRelationships) + "/";
    // The shared start of the three Override content types, completed as sheet.main+xml,
    // worksheet+xml or styles+xml.
    const std::string content = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    // In the worksheet, every column from 1 to 16384 gets style 1 (text), so a typed value keeps
    // its characters. Column 1 is 40 wide, columns 2 to 64 are 30 wide, and the rest are 10 wide.
    // Row 1 has no cells, but s="2" with customFormat gives the whole header row the bold text
    // format. The pane with ySplit="1" and state="frozen" keeps that row in view, and the
    // scrolling area starts at A2.
    return {
        {"[Content_Types].xml",
         Xml("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
             content +
             "sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
             content +
             "worksheet+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
             content +
             "styles+xml\"/>"
             "</Types>")},
        {"_rels/.rels",
         Xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             rel_type +
             "officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>")},
        {"xl/workbook.xml",
         Xml(std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelationships +
             "\">"
             "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels",
         Xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             rel_type +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             rel_type +
             "styles\" Target=\"styles.xml\"/>"
             "</Relationships>")},
        // Cell formats: 0 the default, 1 text (number format 49, "@"), 2 bold text for the header.
        {"xl/styles.xml",
         Xml(std::string("<styleSheet xmlns=\"") + kMain +
             "\">"
             "<fonts count=\"2\">"
             "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
             "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
             "</fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
             "borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"3\">"
             "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
             "applyNumberFormat=\"1\"/>"
             "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\""
             " applyFont=\"1\"/>"
             "</cellXfs>"
             "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>")},
        // The MAC header is the longest; the other headers and values fit 30 characters.
        {"xl/worksheets/sheet1.xml",
         Xml(std::string("<worksheet xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelationships +
             "\">"
             "<dimension ref=\"A1\"/>"
             "<sheetViews><sheetView workbookViewId=\"0\">"
             "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
             "</sheetView></sheetViews>"
             "<sheetFormatPr defaultRowHeight=\"15\"/>"
             "<cols>"
             "<col min=\"1\" max=\"1\" width=\"40\" style=\"1\" customWidth=\"1\"/>"
             "<col min=\"2\" max=\"64\" width=\"30\" style=\"1\" customWidth=\"1\"/>"
             "<col min=\"65\" max=\"16384\" width=\"10\" style=\"1\"/>"
             "</cols>"
             "<sheetData><row r=\"1\" s=\"2\" customFormat=\"1\"/></sheetData>"
             "</worksheet>")},
    };
}

}  // namespace

// Takes exactly one argument, the output path. It exits with 2 on wrong usage, with 1 when packing
// or writing fails, and with 0 when the workbook was written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sheettemplate OUTPUT.xlsx\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    // Passing an error code makes create_directories report instead of throw. That report is never
    // read, so only the outcome of the write decides the exit code.
    std::error_code ec;
    // A bare file name such as Template.xlsx has no parent path, so no folder is created and the
    // name is taken relative to the working directory.
    if (output.has_parent_path())
        std::filesystem::create_directories(output.parent_path(), ec);
    // The whole archive is built in memory first, so nothing touches the output path unless every
    // part packed.
    const provix::Result<std::string> packed = provix::WriteZipParts(TemplateParts());
    // The file is written only when packing passed; otherwise the packing problem is carried
    // forward, so the single check below covers both failures.
    const provix::Problem written =
        packed.Passed()
            ? provix::WriteFileReplacing(output.string(), packed.value, provix::Durability::Unflushed)
            : packed.problem;
    // Whichever step failed supplies the message printed after the tool's name.
    if (!written.Passed()) {
        std::cerr << "sheettemplate: " << written.message << "\n";
        return 1;
    }
    return 0;
}
