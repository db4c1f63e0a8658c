/*
 * Turns one configuration plus per-device values into batch-sheet rows, and reads such sheets
 * back. Columns() is the single definition of the layout: every column's header is paired with a
 * pointer to the para_info_stu field it holds. Writing, reading (VisitParamSheetRows,
 * ReadParamSheet) and checking (CheckConfigText, CheckParamSheet) all rebuild that list from the
 * same configuration, so column index c means the same field everywhere. The header row is sheet
 * row 0, and data rows follow from row 1. The number of WAN groups a read sheet has is taken from
 * its header by CountWanGroups, and whether it has Wi-Fi columns is decided by the caller.
 */
#include "core/customization/ParamSheet.h"

#include "core/customization/CWorkbook.h"
#include "core/frame/EtherFrame.h"
#include "core/language/Translation.h"
#include "core/settings/AppSettings.h"
#include "core/util/FileBytes.h"
#include "core/util/Utf8Text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

namespace provix {
namespace {

// Exact header texts written into row 0. On reading, only the leading "mac" and the "WanName<n>"
// prefix are matched, so the bracketed note may differ.
constexpr const char* kMacHeader = "mac(*This column cannot be modified*)";
// A snprintf pattern expanded by Numbered with the 1-based group number.
constexpr const char* kWanNameHeader = "WanName%d(*This column cannot be modified*)";
// Far larger than any workbook the template grows into; a copy is read into memory.
constexpr std::size_t kMaxTemplateBytes = 64u << 20;

// Expands a pattern holding one %d, for example ("vid%d", 2) gives "vid2". The 64-byte buffer fits
// every pattern used here.
std::string Numbered(const char* pattern, int k) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, k);
    return text;
}

// A group has a vid column only when its configured VLAN text parses to a nonzero integer.
bool HasVid(const para_info_stu& config, int k) {
    return ParseSettingInteger(config.vid[static_cast<std::size_t>(k)]) != 0;
}

// A group has PPP user and password columns only when its channel mode parses to 2.
bool HasPpp(const para_info_stu& config, int k) {
    return ParseSettingInteger(config.channelMode[static_cast<std::size_t>(k)]) == 2;
}

// Strips leading and trailing ASCII whitespace. A text made only of whitespace becomes empty.
std::string Trimmed(const std::string& text) {
    constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The sheet's columns in order, each with the field it holds, for one configuration and layout.
struct Column {
    // Text written in row 0. ColumnName strips the bracketed part for messages.
    std::string header;
    // Exactly one of text and wan_text is set: text for a single field, wan_text for a per-group
    // array.
    std::string para_info_stu::*text = nullptr;                  // a plain field, or
    para_info_stu::WanTexts para_info_stu::*wan_text = nullptr;  // entry `wan` of a WAN field
    int wan = 0;
    // Gives the field this column reads or writes in `record`. It needs a non-const record, which
    // is why the checks below work on copies.
    std::string* In(para_info_stu& record) const {
        return text ? &(record.*text) : &(record.*wan_text)[static_cast<std::size_t>(wan)];
    }
};

// Order: mac, then for each group WanName, an optional vid and an optional PPP pair, then the
// Wi-Fi columns, then four fixed columns. Example: two groups, the first with vid and PPP, dual
// band, Wi-Fi on gives mac, WanName1, vid1, pppUser1, pppPassword1, WanName2, ssid_5g, wlanPsk_5g,
// ssid_2.4g, wlanPsk_2.4g, loid, loidPassword, ploamPassword, loginPassword, which is 14 columns.
std::vector<Column> Columns(const para_info_stu& config, int wan_groups, bool wifi_columns) {
    std::vector<Column> columns = {{kMacHeader, &para_info_stu::mac}};
    for (int k = 0; k < wan_groups; ++k) {
        columns.push_back({Numbered(kWanNameHeader, k + 1), nullptr, &para_info_stu::wanName, k});
        if (HasVid(config, k))
            columns.push_back({Numbered("vid%d", k + 1), nullptr, &para_info_stu::vid, k});
        if (HasPpp(config, k)) {
            columns.push_back({Numbered("pppUser%d", k + 1), nullptr, &para_info_stu::pppUser, k});
            columns.push_back({Numbered("pppPassword%d", k + 1), nullptr, &para_info_stu::pppPassword, k});
        }
    }
    // The 5 GHz pair comes before the 2.4 GHz pair, and only when dualBand is 1.
    // HeaderHasWifiColumns relies on this order.
    if (wifi_columns) {
        if (config.dualBand == 1) {
            columns.push_back({"ssid_5g", &para_info_stu::ssid5g});
            columns.push_back({"wlanPsk_5g", &para_info_stu::wlanPsk5g});
        }
        columns.push_back({"ssid_2.4g", &para_info_stu::ssid24g});
        columns.push_back({"wlanPsk_2.4g", &para_info_stu::wlanPsk24g});
    }
    // These four are always last. HeaderHasWifiColumns subtracts exactly 4 to find where the Wi-Fi
    // columns would begin.
    columns.push_back({"loid", &para_info_stu::loid});
    columns.push_back({"loidPassword", &para_info_stu::loidPassword});
    columns.push_back({"ploamPassword", &para_info_stu::ploamPassword});
    columns.push_back({"loginPassword", &para_info_stu::loginPassword});
    return columns;
}

// Length in UTF-16 units, used for rules counted in characters. A code point above U+FFFF, such as
// U+1F600, counts 2.
std::size_t Utf16Units(const std::u32string& points) {
    std::size_t units = 0;
    for (const char32_t p : points)
        units += p > 0xFFFF ? 2 : 1;
    return units;
}

// Bytes counted per UTF-16 unit: a surrogate pair counts 3 for each of its halves.
std::size_t Utf8Length(const std::u32string& points) {
    // Examples: U+0041 counts 1, U+00E9 counts 2, U+4E2D counts 3, and U+1F600 counts 6 rather
    // than 4.
    std::size_t bytes = 0;
    for (const char32_t p : points)
        bytes += p < 0x80 ? 1 : p < 0x800 ? 2 : p < 0x10000 ? 3 : 6;
    return bytes;
}

// True when `p` occurs anywhere in `set`.
bool In(std::u32string_view set, char32_t p) {
    return set.find(p) != std::u32string_view::npos;
}

bool IsAsciiAlnum(char32_t p) {
    return (p >= 'A' && p <= 'Z') || (p >= 'a' && p <= 'z') || (p >= '0' && p <= '9');
}

// Counts as Chinese for the rules: the unified ideograph range U+4E00 to U+9FA5, plus the code
// points listed below.
bool IsCjk(char32_t p) {
    static constexpr std::u32string_view kPunctuation =
        U"\u00B7\u2014\u2018\u2019\u201C\u201D\u2026\u3001\u3002\u3008\u3009\u300A\u300B\u300C\u300D\u300E"
        U"\u300F\u3010\u3011\u3014\u3015\uFE43\uFE44\uFE4F\uFF01\uFF08\uFF09\uFF0C\uFF1A\uFF1B\uFF1F\uFF5E"
        U"\uFFE5";
    return (p >= 0x4E00 && p <= 0x9FA5) || In(kPunctuation, p);
}

// A sheet value's rule: its length, counted in UTF-8 bytes as the device counts them or in
// characters, and the characters it allows.
struct TextRule {
    // Inclusive bounds on the length. A min of 0 lets the value be empty.
    std::size_t min;
    std::size_t max;
    // True: UTF-8 bytes (Utf8Length). False: UTF-16 units (Utf16Units).
    bool in_bytes;
    // Tested on every code point once the length passes.
    bool (*allowed)(char32_t);
};

// A character named in a line of its own: itself when printable ASCII or CJK, else its code point.
std::string CharacterName(char32_t p) {
    // Space (0x20) and DEL are excluded, so they are shown by number. For example, a tab shows as
    // "U+0009".
    if ((p > 0x20 && p < 0x7F) || IsCjk(p)) {
        std::string text;
        AppendUtf8(text, p);
        return text;
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(p));
    return code;
}

// Why `text` breaks `rule`, in one line the operator can act on ("contains a space", "33 bytes, at
// most 32"); empty when it keeps the rule.
std::string Breach(const std::string& text, const TextRule& rule) {
    // Checks in a fixed order, and only the first breach is reported: empty, too short, too long,
    // then the first disallowed character. Example with kWifiKey: "pass" gives "4 characters, at
    // least 8". With kSsid, "my wifi" passes the length test (7 bytes) and then gives "contains a
    // space".
    const std::u32string points = Utf8CodePoints(text);
    const std::size_t length = rule.in_bytes ? Utf8Length(points) : Utf16Units(points);
    const std::string unit = TranslateText(rule.in_bytes ? "bytes" : "characters");
    // Separate from the next test so that an empty value gets its own message instead of "0 bytes,
    // at least 1".
    if (length == 0 && rule.min > 0)
        return TranslateText("is empty");
    if (length < rule.min)
        return FillText(TranslateText("%d %s, at least %d"),
                        {std::to_string(length), unit, std::to_string(rule.min)});
    if (length > rule.max)
        return FillText(TranslateText("%d %s, at most %d"),
                        {std::to_string(length), unit, std::to_string(rule.max)});
    for (const char32_t p : points) {
        if (rule.allowed(p))
            continue;
        // A space and Chinese text get their own wording before the general message, because they
        // are the usual mistakes in pasted cells.
        if (p == U' ')
            return TranslateText("contains a space");
        if (IsCjk(p))
            return FillText(TranslateText("contains the Chinese character %s"), {CharacterName(p)});
        return FillText(TranslateText("contains %s (not allowed)"), {CharacterName(p)});
    }
    return {};
}

// The same for a value tested only when `tested`: a column not in force, or an optional value left empty.
std::string BreachWhen(bool tested, const std::string& text, const TextRule& rule) {
    // When `tested` is false the value passes, whatever it holds.
    return tested ? Breach(text, rule) : std::string();
}

// Every character passes except the listed shell-sensitive ones, so spaces and non-ASCII are
// accepted for PPP values.
bool PppCharacter(char32_t p) {
    return !In(U"&`()|\\<>;'\"", p);
}

constexpr TextRule kPppUser{1, 63, true, PppCharacter};
constexpr TextRule kPppPassword{1, 29, true, PppCharacter};
// Counted in UTF-8 bytes, so non-Chinese non-ASCII text is allowed as long as it fits 32 bytes.
constexpr TextRule kSsid{1, 32, true, [](char32_t p) { return !IsCjk(p) && p != U' '; }};
// Counted in characters, but only code points up to 0x7F pass, so characters and bytes coincide
// for any value that passes.
constexpr TextRule kWifiKey{8, 63, false, [](char32_t p) { return p <= 0x7F && !In(U"\\'\"", p); }};
// An empty LOID passes (min 0). Note that the allowed set has no space.
constexpr TextRule kLoid{
    0, 24, true, [](char32_t p) { return IsAsciiAlnum(p) || In(U"`~!@#$%^&*()_+-=[]\\{}|;':\"<>,./", p); }};
bool GponCharacter(char32_t p) {
    return IsAsciiAlnum(p) || In(U".:-_/@", p);
}
// Empty passes here. CheckParamSheet separately demands a LOID when this password is set.
constexpr TextRule kLoidPassword{0, 12, true, GponCharacter};
// Min 1, but CheckParamSheet tests it only when it is non-empty, so in effect an empty value is
// allowed.
constexpr TextRule kPloamPassword{1, 10, true, GponCharacter};
constexpr TextRule kLoginPassword{1, 30, false, [](char32_t p) { return p <= 0x7F && p != U' '; }};

// Bytes a field holds on the device, its terminating NUL excluded.
std::size_t FieldLimit(const Column& column) {
    using P = para_info_stu;
    // Fields are matched by member pointer. Each width includes the NUL, hence the minus one.
    if (column.text == &P::mac)
        return P::kMacWidth - 1;
    if (column.text == &P::ssid5g || column.text == &P::ssid24g)
        return P::kSsidWidth - 1;
    if (column.text == &P::wlanPsk5g || column.text == &P::wlanPsk24g)
        return P::kPskWidth - 1;
    if (column.text == &P::ploamPassword)
        return P::kPloamWidth - 1;
    // Every other single field (loid and the passwords) falls back to the LOID width.
    if (column.text)
        return P::kLoidWidth - 1;
    // Every per-group field (WanName, vid, PPP) shares one width.
    return P::kWanTextWidth - 1;
}

// "mac(*This column cannot be modified*)" gives "mac". A header with no '(' is returned whole.
std::string ColumnName(const Column& column) {
    const std::size_t bracket = column.header.find('(');
    return column.header.substr(0, bracket);
}

}  // namespace

// Refuses configuration text that is not UTF-8, since the sheet would carry it altered. The MAC is
// skipped because the configuration's own MAC is not a row value. The WAN count is clamped to the
// array size before columns are built.
Problem CheckConfigText(const para_info_stu& config, bool wifi_columns) {
    // A copy because Column::In needs a mutable record.
    para_info_stu copy = config;
    for (const Column& column :
         Columns(config, std::clamp(config.wanCount, 0, kMaxWanEntries), wifi_columns)) {
        if (column.text != &para_info_stu::mac && !IsValidUtf8(*column.In(copy)))
            return {FillText(TranslateText("The configuration value %s is not UTF-8 text: it would reach the "
                                           "devices changed although nobody edited it! Please save the "
                                           "configuration file as UTF-8."),
                             {ColumnName(column)}),
                    {},
                    ColumnName(column)};
    }
    return {};
}

// Builds the name from the broken-down local time, with tm_year counted from 1900 and tm_mon from
// 0. `folder` is prefixed as is, so it must end in its own separator.
std::string ParamSheetPath(const std::tm& local, const std::string& folder) {
    char name[64];
    std::snprintf(name, sizeof name, "ExcelFiels%04d-%02d-%02d-%02d-%02d-%02d.xlsx", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return folder + name;
}

// Wi-Fi columns are used only when the device has both an SSID2 and an SSID5 stored. If either is
// empty, the whole sheet is written without them.
bool SheetWifiColumns(const ap_info_stu& first_device) {
    return !first_device.ssid2.empty() && !first_device.ssid5.empty();
}

// The header row exactly as WriteParamSheet writes it. MaxMasterRows uses its size as the column
// count.
std::vector<std::string> ParamSheetHeader(const para_info_stu& config, bool wifi_columns) {
    std::vector<std::string> header;
    for (const Column& column : Columns(config, std::clamp(config.wanCount, 0, kMaxWanEntries), wifi_columns))
        header.push_back(column.header);
    return header;
}

// Same as ExportParamSheetTo, with a time-stamped file name inside `folder`.
SheetExport ExportParamSheet(const para_info_stu& config, const SelectionQueue& devices,
                             const DeviceInfoLookup& lookup, const std::tm& local,
                             const std::string& template_path, const std::string& folder) {
    return ExportParamSheetTo(config, devices, lookup, template_path, ParamSheetPath(local, folder));
}

SheetExport ExportParamSheetTo(const para_info_stu& config, const SelectionQueue& devices,
                               const DeviceInfoLookup& lookup, const std::string& template_path,
                               const std::string& target) {
    // With no lookup, every device counts as having no stored values, so the sheet has no Wi-Fi
    // columns.
    const auto stored_of = [&](std::size_t i) { return lookup ? lookup(devices[i].mac) : ap_info_stu(); };
    // The first device decides the layout before any row is written.
    const ap_info_stu first = devices.empty() ? ap_info_stu() : stored_of(0);
    // Each row is the configuration with the device's MAC and its stored, trimmed Wi-Fi values in
    // place of the configuration's.
    const auto row_values = [&](std::size_t i) {
        // Reuses `first` so the lookup runs once per device.
        const ap_info_stu stored = i == 0 ? first : stored_of(i);
        para_info_stu values = config;
        values.mac = devices[i].mac;
        values.ssid5g = Trimmed(stored.ssid5);
        values.wlanPsk5g = Trimmed(stored.wpakey5);
        values.ssid24g = Trimmed(stored.ssid2);
        values.wlanPsk24g = Trimmed(stored.wpakey2);
        return values;
    };
    return WriteParamSheet(config, SheetWifiColumns(first), devices.size(), row_values, template_path,
                           target);
}

// Steps in order: check the configuration text, copy the template over `target`, load it, write
// the header in row 0, write row i of `count` into sheet row i+1, then save. `ok` is set only
// after a successful save. On any refusal `message` is set, except when the loaded workbook has no
// sheet.
SheetExport WriteParamSheet(const para_info_stu& config, bool wifi_columns, std::size_t count,
                            const SheetRowValues& row_values, const std::string& template_path,
                            const std::string& target) {
    SheetExport result;
    result.path = target;
    if (const Problem text = CheckConfigText(config); !text.Passed()) {
        result.message = text.message;
        return result;
    }
    // A failed copy shows as the load failure below.
    if (const Result<std::string> copy = ReadFileBytes(template_path, kMaxTemplateBytes); copy.Passed())
        WriteFileReplacing(target, copy.value, Durability::Unflushed);

    CWorkbook book;
    if (!book.Load(target).Passed()) {
        result.message = TranslateText("Failed to load the excel file!");
        return result;
    }
    // Returns with `ok` still unset and no message.
    if (!book.HasSheet())
        return result;

    // Set before the rows are written, so a refusal in the middle still reports the layout chosen.
    result.wifi_columns = wifi_columns;
    const std::vector<Column> columns =
        Columns(config, std::clamp(config.wanCount, 0, kMaxWanEntries), wifi_columns);
    for (std::size_t c = 0; c < columns.size(); ++c)
        book.WriteStr(0, static_cast<int>(c), columns[c].header);
    for (std::size_t i = 0; i < count; ++i) {
        para_info_stu values = row_values(i);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // Every column, MAC included, is tested before it is written. The first value that is
            // not UTF-8 stops the export before the save, so no partial sheet is written.
            const std::string& text = *columns[c].In(values);
            // The sheet cannot carry it unchanged (see CheckConfigText); a device's own Wi-Fi text alike.
            if (!IsValidUtf8(text)) {
                result.message =
                    FillText(TranslateText("The MAC:%s %s is not UTF-8 text: it would reach the device "
                                           "changed although nobody edited it!"),
                             {values.mac, ColumnName(columns[c])});
                return result;
            }
            book.WriteStr(static_cast<int>(i + 1), static_cast<int>(c), text);
        }
    }
    // An unsaved sheet would be opened empty and its rows lost, so a failed save is reported.
    if (!book.Save(target).Passed()) {
        result.message = TranslateText("Failed to save the excel file!");
        return result;
    }
    result.ok = true;
    return result;
}

// Walks the header from column 1 (column 0 is the MAC) and counts how many consecutive WAN groups
// match the configuration's per-group layout. It stops at the first group whose WanName prefix,
// vid header or PPP pair is missing. Example: if the configuration gives group 1 a vid and the
// header reads "WanName1..., WanName2...", the vid check fails and 0 is returned.
int CountWanGroups(const CWorkbook& book, const para_info_stu& config) {
    int column = 1;
    int k = 0;
    for (; k < kMaxWanEntries; ++k) {
        const std::string number = std::to_string(k + 1);
        // A prefix match, so the bracketed note after "WanName<n>" is not compared.
        if (book.ReadStr(0, column).rfind("WanName" + number, 0) != 0)
            break;
        int next = column + 1;
        // The post-increment moves `next` past the vid column only when the group has one.
        if (HasVid(config, k) && book.ReadStr(0, next++) != "vid" + number)
            break;
        if (HasPpp(config, k) && (book.ReadStr(0, next) != "pppUser" + number ||
                                  book.ReadStr(0, next + 1) != "pppPassword" + number))
            break;
        // Skips the PPP pair only when the group has one, so `column` lands on the next group's
        // WanName.
        column = HasPpp(config, k) ? next + 2 : next;
    }
    return k;
}

bool HeaderHasWifiColumns(const CWorkbook& book, const para_info_stu& config) {
    const int groups = CountWanGroups(book, config);
    // Index of the first column after the WAN groups. In the two-group example above that is 10 -
    // 4 = 6, which must read "ssid_5g" with dual band and "ssid_2.4g" otherwise.
    const std::size_t after_groups = Columns(config, groups, false).size() - 4;
    return book.ReadStr(0, static_cast<int>(after_groups)) ==
           (config.dualBand == 1 ? "ssid_5g" : "ssid_2.4g");
}

// Key used to pair and deduplicate rows. A cell that parses as a MAC becomes FormatMacUpper's
// form, so letter case and surrounding blanks no longer matter. Any other text stays as its
// trimmed self, and an empty cell gives an empty key.
std::string SheetMacKey(const std::string& cell) {
    const std::string trimmed = Trimmed(cell);
    const std::optional<MacAddress> mac = ParseMac(trimmed);
    return mac ? FormatMacUpper(*mac) : trimmed;
}

// Only a file that cannot be read at all has its message replaced. The load's own message is kept
// as the Problem's fourth member. Other failures pass through unchanged.
Problem LoadParamSheet(const std::string& path, CWorkbook& book) {
    Problem loaded = book.Load(path);
    // The system's reason for a file that cannot be read at all is not the operator's text.
    if (loaded.cause == ProblemCause::Unreadable)
        return {TranslateText("Obtaining excel format information is incorrect!"), {}, {}, loaded.message};
    return loaded;
}

Problem VisitParamSheetRows(const CWorkbook& book, const para_info_stu& config, bool wifi_columns,
                            const SheetRowVisitor& on_row) {
    // The first header cell must start with "mac", otherwise the whole sheet is refused as being
    // in the wrong format.
    if (!book.HasSheet() || book.ReadStr(0, 0).rfind("mac", 0) != 0)
        return {TranslateText("Obtaining excel format information is incorrect!")};
    if (const Problem text = CheckConfigText(config); !text.Passed())
        return text;
    // Columns are read by position, using the group count found in this sheet's header and the
    // caller's Wi-Fi choice.
    const int groups = CountWanGroups(book, config);
    const std::vector<Column> columns = Columns(config, groups, wifi_columns);
    // Starts at 1 to skip the header.
    for (int r = 1; r < book.RowCount(); ++r) {
        para_info_stu record;
        // Recorded so that CheckParamSheet knows how many groups this row carries.
        record.wanCount = groups;
        bool any_text = false;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::string* field = columns[c].In(record);
            *field = book.ReadStr(r, static_cast<int>(c));
            any_text = any_text || !field->empty();
        }
        // Spreadsheet programs keep rows that were only formatted or emptied.
        if (!any_text)
            continue;
        // The visitor gets the row as spreadsheet programs number it: r = 1 is passed as 2. The
        // first refusal stops the walk.
        if (Problem refused = on_row(r + 1, record); !refused.Passed())
            return refused;
    }
    return {};
}

Problem ReadParamSheet(const CWorkbook& book, const para_info_stu& config,
                       const std::vector<std::string>& macs, bool wifi_columns,
                       std::vector<para_info_stu>& rows, std::size_t* set_aside) {
    // Builds a refusal whose message names the MAC and whose third member carries it.
    const auto fail = [](const char* english, const std::string& mac) {
        return Problem{FillText(TranslateText(english), {mac}), {}, mac};
    };
    // Either letter case names the same device; a text that is no MAC matches only itself.
    std::map<std::string, std::size_t> device_at;
    // If two selected MACs give one key, emplace keeps the first index.
    for (std::size_t i = 0; i < macs.size(); ++i)
        device_at.emplace(SheetMacKey(macs[i]), i);
    // Only the selected devices' rows are kept, however many rows the sheet holds.
    std::vector<std::optional<para_info_stu>> found(macs.size());
    std::size_t others = 0;
    // Rows are filled per selected device. A row is refused if it has no MAC, or if it names an
    // unselected device (unless `set_aside` is given, in which case such rows are only counted),
    // or if it names a device a second time.
    const Problem read = VisitParamSheetRows(book, config, wifi_columns, [&](int, para_info_stu& record) {
        const std::string key = SheetMacKey(record.mac);
        if (key.empty())
            return Problem{TranslateText("A row of the batch sheet has values but no MAC!")};
        const auto device = device_at.find(key);
        if (device == device_at.end() && set_aside) {
            ++others;
            return Problem{};
        }
        if (device == device_at.end())
            return fail("The MAC:%s in the batch sheet is not a selected device!", record.mac);
        if (found[device->second])
            return fail("The MAC:%s has more than one row in the batch sheet!", record.mac);
        found[device->second] = std::move(record);
        return Problem{};
    });
    if (!read.Passed())
        return read;
    std::vector<para_info_stu> paired;
    paired.reserve(macs.size());
    // Then every selected device must have found a row. The result is in `macs` order, not sheet
    // order.
    for (std::size_t i = 0; i < macs.size(); ++i) {
        if (!found[i])
            return fail("The MAC:%s has no row in the batch sheet!", macs[i]);
        paired.push_back(std::move(*found[i]));
    }
    // Outputs are written only on success, so on refusal `rows` and `*set_aside` keep their old
    // values.
    rows = std::move(paired);
    if (set_aside)
        *set_aside = others;
    return {};
}

Problem ReadParamSheet(const std::string& path, const para_info_stu& config,
                       const std::vector<std::string>& macs, bool wifi_columns,
                       std::vector<para_info_stu>& rows, std::size_t* set_aside) {
    CWorkbook book;
    if (const Problem loaded = LoadParamSheet(path, book); !loaded.Passed())
        return loaded;
    return ReadParamSheet(book, config, macs, wifi_columns, rows, set_aside);
}

// Checks rows in order and returns at the first broken rule. Within a row the order is: control
// characters in any column but the MAC, VLAN IDs, PPP values, Wi-Fi values (only with Wi-Fi
// columns, 5 GHz only with dual band), LOID, LOID password, PLOAM password, login password, then
// the stored widths. Most messages are the rule text followed by a line from Breach.
Problem CheckParamSheet(const std::vector<para_info_stu>& rows, const para_info_stu& config,
                        bool wifi_columns) {
    const auto fail = [](std::string message) { return Problem{std::move(message)}; };
    // The rule's own message, then a line that names what in the value broke it.
    const auto refuse = [](const std::string& message, const std::string& why) {
        return Problem{message + "\n" + why};
    };
    const auto translated = [](const char* english, std::initializer_list<std::string> values) {
        return FillText(TranslateText(english), values);
    };
    const bool dual = config.dualBand == 1;
    for (const para_info_stu& row : rows) {
        const std::string& mac = row.mac;
        // The per-row group count is clamped, so a record with an out-of-range wanCount still
        // indexes the arrays within bounds.
        const int groups = std::clamp(row.wanCount, 0, kMaxWanEntries);
        para_info_stu copy = row;
        // A line break or tab pasted into a cell would reach the device's configuration as it is. The
        // MAC only pairs the row and is never sent.
        for (const Column& column : Columns(config, groups, true)) {
            if (column.text != &para_info_stu::mac && HasControlCharacter(*column.In(copy)))
                return fail(
                    translated("The MAC:%s %s is invalid. Please check that the following rules are "
                               "met:it must not contain control characters such as line breaks or "
                               "tabs!",
                               {mac, ColumnName(column)}));
        }
        for (int k = 0; k < groups; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            const std::string number = std::to_string(k + 1);
            if (HasVid(config, k)) {
                const int vid = ParseSettingInteger(row.vid[i]);
                // A vid text that does not parse is tested as whatever ParseSettingInteger returns
                // for it, and is refused unless that lies within 1 to 4094.
                if (vid < 1 || vid > 4094)
                    return fail(FillText(
                        "The MAC:%s vid%d value:%d is invalid. Please check that the following rules "
                        "are met:VLAN ID must be an integer ranging from 1 to 4094!",
                        {mac, number, std::to_string(vid)}));
            }
            if (HasPpp(config, k)) {
                if (const std::string why = Breach(row.pppUser[i], kPppUser); !why.empty())
                    return refuse(
                        translated("The MAC:%s pppUser%d is invalid. Please check that the following rules "
                                   "are met:userName "
                                   "must contain 1 to 63 characters, except special characters &`()|\\<>;'\"",
                                   {mac, number}),
                        why);
                if (const std::string why = Breach(row.pppPassword[i], kPppPassword); !why.empty())
                    return refuse(
                        FillText("The MAC:%s pppPassword%d is invalid. Please check that the following rules "
                                 "are met:must contain 1 to 29 characters, except special characters "
                                 "&`()|\\<>;'\"",
                                 {mac, number}),
                        why);
            }
        }
        if (const std::string why = BreachWhen(wifi_columns && dual, row.ssid5g, kSsid); !why.empty())
            return refuse(
                translated("The MAC:%s ssid_5g is invalid. Please check that the following rules are "
                           "met:ssid_5G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!",
                           {mac}),
                why);
        if (const std::string why = BreachWhen(wifi_columns, row.ssid24g, kSsid); !why.empty())
            return refuse(
                translated("The MAC:%s ssid_2.4g is invalid. Please check that the following rules are "
                           "met:ssid_2.4G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!",
                           {mac}),
                why);
        if (const std::string why = BreachWhen(wifi_columns && dual, row.wlanPsk5g, kWifiKey); !why.empty())
            return refuse(
                translated("The MAC:%s wlanPsk_5g is invalid. Please check that the following rules are "
                           "met:wlanPsk_5G must contain 8 to 63 ASCII characters, except special "
                           "characters \\ ' \" ",
                           {mac}),
                why);
        if (const std::string why = BreachWhen(wifi_columns, row.wlanPsk24g, kWifiKey); !why.empty())
            return refuse(
                translated("The MAC:%s wlanPsk_2.4g is invalid. Please check that the following rules "
                           "are met：wlanPsk_2.4G must contain 8 to 63 ASCII characters, except special "
                           "characters \\ ' \" ",
                           {mac}),
                why);
        if (const std::string why = Breach(row.loid, kLoid); !why.empty())
            return refuse(
                translated("The MAC:%s loidis is invalid. Please check that the following rules are "
                           "met：loid contains a maximum of 24 characters, including digits, uppercase "
                           "and lowercase letters, and special characters  "
                           "`~!@#$%%^&*()_+-=[]\\{}|;':\"<>,./",
                           {mac}),
                why);
        if (const std::string why = Breach(row.loidPassword, kLoidPassword); !why.empty())
            return refuse(
                translated("The MAC:%s loidPassword is invalid. Please check that the following rules "
                           "are met：to enter the loidPassword, you must first enter loid;The "
                           "'loidPassword' support 12 characters, including digits, letters, and special "
                           "characters.:-_/@;",
                           {mac}),
                why);
        // Tested after the LOID password's own rule, so a malformed password is reported before a
        // missing LOID.
        if (!row.loidPassword.empty() && row.loid.empty())
            return fail(translated("The MAC:%s to set loidPassword, you must set loid first.", {mac}));
        // An empty PLOAM password skips its rule.
        if (const std::string why = BreachWhen(!row.ploamPassword.empty(), row.ploamPassword, kPloamPassword);
            !why.empty())
            return refuse(
                translated("The MAC:%s ploamPassword is invalid. Please check that the following rules "
                           "are met：ploamPassword must contain 1 to 10 characters, including digits, "
                           "letters, and special characters .:-_/@",
                           {mac}),
                why);
        if (const std::string why = Breach(row.loginPassword, kLoginPassword); !why.empty())
            return refuse(
                translated("The MAC:%s loginPassword is invalid. Please check that the following rules "
                           "are met：loginPassword must contain 1 to 30 ASCII characters without "
                           "spaces,not allowed blank space!",
                           {mac}),
                why);

        // Values no rule bounds (the MAC, WAN names, VLAN texts such as "100abc...") still have to fit.
        for (const Column& column : Columns(config, groups, true)) {
            const std::size_t limit = FieldLimit(column);
            if (column.In(copy)->size() > limit)
                return fail(translated("The MAC:%s %s is too long: it can hold at most %d UTF-8 bytes!",
                                       {mac, ColumnName(column), std::to_string(limit)}));
        }
    }
    return {};
}

}  // namespace provix
