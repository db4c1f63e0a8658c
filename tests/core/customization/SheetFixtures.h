/*
 * Builds workbook archives in memory for the tests. WorkbookParts lays out a one-sheet workbook,
 * naming the shared strings in the workbook's relationships only when they are given. Archive
 * packs any list of parts with WriteZipParts, and WriteBytes puts bytes on disk unchanged. Callers
 * usually hand WorkbookParts to Archive and load the result.
 */
#pragma once

#include "core/customization/ZipParts.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace provix::test {

// Throwing instead of returning a Result lets a test build its input in one expression, and a
// packing failure still shows up in the test as an exception.
inline std::string Archive(const std::vector<ZipPart>& parts) {
    Result<std::string> packed = WriteZipParts(parts);
    if (!packed.Passed())
        throw std::runtime_error(packed.problem.message);
    return std::move(packed.value);
}

// The parts of a one-sheet workbook in the usual places: content types, package relationships,
// workbook, its relationships, the sheet and, when given, the shared strings.
inline std::vector<ZipPart> WorkbookParts(const std::string& sheet, const std::string& shared_strings = "") {
    // The trailing slash lets each relationship type be rel plus a suffix; the workbook's r
    // namespace drops that slash with substr.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<ZipPart> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
             rel.substr(0, rel.size() - 1) +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             (shared_strings.empty() ? ""
                                     : "<Relationship Id=\"rId2\" Type=\"" + rel +
                                           "sharedStrings\" Target=\"sharedStrings.xml\"/>") +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // Added last, so the sheet stays at index 4 and the shared strings are the final part, which
    // tests that erase or pop by position rely on.
    if (!shared_strings.empty())
        parts.push_back({"xl/sharedStrings.xml", shared_strings});
    return parts;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace provix::test
