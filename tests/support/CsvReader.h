#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace provix::test {

// Reads RFC 4180 text as a spreadsheet does: records end at CR LF (or LF) outside quotes, a quoted
// cell holds commas, line breaks and doubled quotes. Throws on a quote where none may stand, so a
// writer's quoting fault fails the test instead of shifting cells.
inline std::vector<std::vector<std::string>> ReadCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    bool quoted = false;
    bool was_quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                cell += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            if (!cell.empty() || was_quoted)
                throw std::runtime_error("quote inside an unquoted cell at byte " + std::to_string(i));
            quoted = was_quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(cell));
            cell.clear();
            was_quoted = false;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            record.push_back(std::move(cell));
            records.push_back(std::move(record));
            cell.clear();
            record.clear();
            was_quoted = false;
        } else {
            if (was_quoted)
                throw std::runtime_error("text after a closing quote at byte " + std::to_string(i));
            cell += c;
        }
    }
    if (quoted)
        throw std::runtime_error("unterminated quote");
    if (!cell.empty() || !record.empty()) {
        record.push_back(std::move(cell));
        records.push_back(std::move(record));
    }
    return records;
}

// The records after the header, each as header name -> cell; throws when a record's width differs.
inline std::vector<std::map<std::string, std::string>> ReadCsvTable(std::string_view text) {
    const auto records = ReadCsv(text);
    std::vector<std::map<std::string, std::string>> rows;
    if (records.empty())
        return rows;
    const std::vector<std::string>& header = records.front();
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() != header.size())
            throw std::runtime_error("record " + std::to_string(r) + " has " +
                                     std::to_string(records[r].size()) + " cells, the header " +
                                     std::to_string(header.size()));
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < header.size(); ++c)
            row[header[c]] = records[r][c];
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace provix::test
