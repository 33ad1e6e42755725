/*
 * Reads an xlsx workbook from memory and returns its sheets as rows of display text. Open wraps
 * the bytes in a zip archive and runs Load, which follows the relationships to the workbook part
 * and collects sheet names, shared strings and styles in Impl. ReadSheet later parses one sheet by
 * name and has CellText turn its cells into text from that collected state, so Load must have
 * succeeded first. Part contents come in through ReadPart, which enforces the size limits.
 * Failures return false or null with a message in `error`.
 */
#include "core/xlsx/reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <pugixml.hpp>
#include <utility>

#include "core/xlsx/number_format.h"

namespace norvessa::xlsx {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kMaxColumns = 16384;     // XFD
constexpr int kMaxRowNumber = 1048576;
// Well-formed XML only; no DOCTYPE node kept, no entity but the predefined ones expanded.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Whole multiples of 1048576 read as MiB, the rest as bytes: 2097152 gives "2 MiB", 1500 gives
// "1500 bytes".
std::string LimitText(std::uint64_t bytes) {
  if (bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The element's name without its namespace prefix ("x:row" -> "row").
std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first matching child element, or a null node. pugixml lets a null node be searched like an
// empty one, so callers nest these calls and test the end result.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == local) return c;
  }
  return {};
}

// Ignores prefixes and returns the first match in document order; a null attribute reads as an
// empty string, or as the default given to as_int.
pugi::xml_attribute Attr(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = a.name();
    const std::size_t colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) return a;
  }
  return {};
}

// The relationship id of a <sheet>: the "id" attribute of the relationships namespace,
// whatever its prefix.
std::string_view SheetRelId(const pugi::xml_node& sheet) {
  for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = a.name();
    // The colon is part of the test, so a plain "sheetId" is passed over; the length check asks
    // for at least one prefix character.
    if (name.size() > 3 && name.ends_with(":id")) return a.value();
  }
  return {};
}

// The first byte tells the length and the following ones carry six bits each: 0xE9 becomes 0xC3
// 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Spreadsheet text escapes characters XML cannot hold as "_xHHHH_" ("_x000D_" is a
// carriage return).
std::string Unescape(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // An escape is exactly seven characters with four hex digits; anything else that starts with
    // an underscore is copied as it stands.
    if (i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && text[i + 6] == '_' &&
        IsHex(text[i + 2]) && IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5])) {
      std::uint32_t cp = 0;
      std::from_chars(text.data() + i + 2, text.data() + i + 6, cp, 16);
      AppendUtf8(out, cp);
      // Jumping past the whole escape keeps decoded text from being decoded again: "_x005F_x000D_"
      // yields the literal "_x000D_".
      i += 7;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The text of a shared string or an inline string: its own <t>, then the <t> of each
// rich run; phonetic runs (<rPh>) are not part of what is shown.
std::string StringItemText(const pugi::xml_node& item) {
  // A null item has no children and gives empty text, which CellText relies on for an inline
  // string without an <is>.
  std::string out;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = LocalName(c);
    if (name == "t") {
      out += c.text().get();
    } else if (name == "r") {
      if (pugi::xml_node t = Child(c, "t")) out += t.text().get();
    }
  }
  return Unescape(out);
}

// "B12" -> column 1, row 12; false when the text is not a cell reference in range.
bool ParseRef(std::string_view ref, int& column, int& row) {
  std::size_t i = 0;
  int col = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital.
    const char up = static_cast<char>(ref[i] & ~0x20);
    // Base 26 with A as 1 and no zero digit: "XFD" is 24 * 676 + 6 * 26 + 4 = 16384, the last
    // column accepted. Testing the limit inside the loop also keeps a long run of letters from
    // overflowing.
    col = col * 26 + (up - 'A' + 1);
    if (col > kMaxColumns) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  int r = 0;
  auto [ptr, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  // The digits must reach the end of the text, so "B12x" is refused. Nothing has been written to
  // the outputs by then.
  if (ec != std::errc() || ptr != ref.data() + ref.size() || r < 1 || r > kMaxRowNumber) {
    return false;
  }
  column = col - 1;
  row = r;
  return true;
}

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"; a target
// that starts with "/" is taken from the archive's root.
std::string ResolvePart(std::string_view from_part, std::string_view target) {
  std::vector<std::string> parts;
  if (!target.starts_with("/")) {
    // Without a slash rfind returns npos, and adding 1 wraps it to 0, which leaves the folder
    // empty.
    std::string_view dir = from_part.substr(0, from_part.rfind('/') + 1);
    std::size_t start = 0;
    while (start < dir.size()) {
      std::size_t slash = dir.find('/', start);
      if (slash == std::string_view::npos) slash = dir.size();
      if (slash > start) parts.emplace_back(dir.substr(start, slash - start));
      start = slash + 1;
    }
  }
  std::size_t start = 0;
  // The bound includes the end position; start moves to one past it after the last segment, and
  // that ends the loop.
  while (start <= target.size()) {
    std::size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    std::string_view seg = target.substr(start, slash - start);
    if (seg == "..") {
      // A ".." at the root is dropped, so the result stays inside the archive:
      // "xl/worksheets/sheet1.xml" with "../comments1.xml" gives "xl/comments1.xml".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.emplace_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// "<rels part>" of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  // An empty part name gives "_rels/.rels", the relationships of the package itself; Load depends
  // on this.
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) +
         ".rels";
}

// Holds copies, because the XML text it was read from is gone once ReadRels returns. The target is
// already resolved to a path from the archive's root.
struct Relationship {
  std::string type;  // the last segment of the type URI ("worksheet", "sharedStrings", ...)
  std::string target;
};

}  // namespace

// Binary search, so the cells must be sorted by column without repeats, as Impl::ReadSheet leaves
// them. A missing cell gives an empty view; a found one gives a view into the row, valid while
// that cell is unchanged.
std::string_view Row::At(int column) const {
  auto it = std::lower_bound(cells.begin(), cells.end(), column,
                             [](const Cell& c, int col) { return c.column < col; });
  if (it == cells.end() || it->column != column) return {};
  return it->text;
}

struct Workbook::Impl {
  // Not a copy: libzip reads from this memory too, so the caller's buffer must outlive the
  // workbook.
  std::string_view bytes;
  ReadLimits limits;
  zip_t* zip = nullptr;
  // Running total over the parts read since Open; reading a sheet a second time adds its size
  // again.
  std::uint64_t inflated = 0;
  bool date1904 = false;
  std::vector<std::string> sheet_names;
  std::vector<std::string> sheet_parts;  // beside sheet_names; empty when it has none
  // Position matters here: cells refer to these strings by index.
  std::vector<std::string> shared;
  std::vector<int> xf_format;            // cellXfs index -> number format id
  std::map<int, std::string> custom_formats;

  ~Impl() {
    // Discarding closes the archive without writing and releases its source; the pointer is null
    // when opening failed.
    if (zip != nullptr) zip_discard(zip);
  }

  // The inflated content of a part, counted against both limits while it inflates.
  bool ReadPart(const std::string& name, std::string& out, std::string& error) {
    out.clear();
    const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) {
      error = "the part " + name + " is missing";
      return false;
    }
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
      error = name + ": " + zip_error_strerror(zip_get_error(zip));
      return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // The size stated in the archive serves as a hint for the reservation and is capped by the
    // part limit. The limits themselves are enforced on the bytes that come out.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE)) {
      out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, limits.max_part_bytes)));
    }
    bool ok = true;
    char buf[kChunk];
    for (;;) {
      // Never asks for more than one byte past either limit, so the count stops there.
      const std::uint64_t part_room = limits.max_part_bytes - std::min<std::uint64_t>(out.size(), limits.max_part_bytes);
      const std::uint64_t total_room = limits.max_total_bytes - std::min(inflated, limits.max_total_bytes);
      // The extra byte is what reveals an overrun. With a limit of 100 and 90 bytes held, 11 are
      // requested: getting 11 fails, while 10 fit exactly and the next read decides.
      const std::uint64_t want = std::min<std::uint64_t>({kChunk, part_room + 1, total_room + 1});
      const zip_int64_t n = zip_fread(file, buf, want);
      if (n < 0) {
        error = name + ": " + zip_file_strerror(file);
        ok = false;
        break;
      }
      if (n == 0) break;
      const auto got = static_cast<std::uint64_t>(n);
      // Added before the checks, so the bytes of a part that is then refused still count towards
      // the workbook's total. total_room was taken before this and is still the right one to
      // compare with.
      inflated += got;
      if (got > part_room) {
        error = name + " inflates to more than " + LimitText(limits.max_part_bytes);
        ok = false;
        break;
      }
      if (got > total_room) {
        error = "the workbook inflates to more than " + LimitText(limits.max_total_bytes);
        ok = false;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    // A failed read leaves no partial content behind.
    if (!ok) out.clear();
    return ok;
  }

  // The document parses `data` in place, so `data` must outlive it.
  bool ParsePart(const std::string& name, std::string& data, pugi::xml_document& doc,
                 std::string& error) {
    if (!ReadPart(name, data, error)) return false;
    pugi::xml_parse_result r = doc.load_buffer_inplace(data.data(), data.size(), kParseOptions);
    if (!r) {
      error = name + ": " + r.description() + " at offset " + std::to_string(r.offset);
      return false;
    }
    return true;
  }

  // The relationships of `part` by id; a part without a rels part has none.
  bool ReadRels(const std::string& part, std::map<std::string, Relationship>& rels,
                std::string& error) {
    const std::string rels_part = RelsPartOf(part);
    // No rels part is a success with `rels` left as it was, unlike a rels part that is present but
    // cannot be read.
    if (zip_name_locate(zip, rels_part.c_str(), ZIP_FL_NOCASE) < 0) return true;
    // Declared before `doc`, so it is destroyed after the document that points into it; the other
    // loaders keep the same order.
    std::string data;
    pugi::xml_document doc;
    if (!ParsePart(rels_part, data, doc, error)) return false;
    for (pugi::xml_node r = Child(doc, "Relationships").first_child(); r; r = r.next_sibling()) {
      if (r.type() != pugi::node_element || LocalName(r) != "Relationship") continue;
      // External targets lie outside the archive and have no part to resolve.
      if (std::string_view(Attr(r, "TargetMode").value()) == "External") continue;
      std::string_view type = Attr(r, "Type").value();
      // With no slash, npos + 1 wraps to 0 and the type is kept whole.
      type = type.substr(type.rfind('/') + 1);
      // Targets are resolved against `part`, not against the rels part's own folder. A repeated id
      // keeps its last entry.
      rels[Attr(r, "Id").value()] = {std::string(type), ResolvePart(part, Attr(r, "Target").value())};
    }
    return true;
  }

  // Fills the shared state in order: the package relationships give the workbook part, and the
  // workbook's own relationships then give the sheets, shared strings and styles.
  bool Load(std::string& error) {
    std::map<std::string, Relationship> root;
    if (!ReadRels("", root, error)) return false;
    // Stands when the package relationships name no office document.
    std::string workbook_part = "xl/workbook.xml";
    for (const auto& [id, rel] : root) {
      if (rel.type == "officeDocument") workbook_part = rel.target;
    }
    std::string data;
    pugi::xml_document wb;
    if (!ParsePart(workbook_part, data, wb, error)) return false;
    pugi::xml_node workbook = Child(wb, "workbook");
    if (!workbook) {
      error = workbook_part + ": no workbook element";
      return false;
    }
    std::string_view d1904 = Attr(Child(workbook, "workbookPr"), "date1904").value();
    date1904 = d1904 == "1" || d1904 == "true";

    std::map<std::string, Relationship> rels;
    if (!ReadRels(workbook_part, rels, error)) return false;
    for (pugi::xml_node s = Child(workbook, "sheets").first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || LocalName(s) != "sheet") continue;
      sheet_names.emplace_back(Attr(s, "name").value());
      auto it = rels.find(std::string(SheetRelId(s)));
      // Pushed together with the name so both lists share an index. A sheet whose id is unknown is
      // still listed, and fails when it is read.
      sheet_parts.push_back(it == rels.end() ? std::string() : it->second.target);
    }
    // A workbook may do without either part, even where its relationships name one.
    for (const auto& [id, rel] : rels) {
      // An absent part is skipped, but one that is present and malformed fails the whole open.
      const bool present = zip_name_locate(zip, rel.target.c_str(), ZIP_FL_NOCASE) >= 0;
      if (rel.type == "sharedStrings" && present && !LoadSharedStrings(rel.target, error)) {
        return false;
      }
      if (rel.type == "styles" && present && !LoadStyles(rel.target, error)) return false;
    }
    return true;
  }

  bool LoadSharedStrings(const std::string& part, std::string& error) {
    std::string data;
    pugi::xml_document doc;
    if (!ParsePart(part, data, doc, error)) return false;
    for (pugi::xml_node si = Child(doc, "sst").first_child(); si; si = si.next_sibling()) {
      if (si.type() == pugi::node_element && LocalName(si) == "si") {
        // Items with empty text are stored as well; skipping one would shift the index of those
        // after it.
        shared.push_back(StringItemText(si));
      }
    }
    return true;
  }

  bool LoadStyles(const std::string& part, std::string& error) {
    std::string data;
    pugi::xml_document doc;
    if (!ParsePart(part, data, doc, error)) return false;
    pugi::xml_node sheet = Child(doc, "styleSheet");
    for (pugi::xml_node f = Child(sheet, "numFmts").first_child(); f; f = f.next_sibling()) {
      if (f.type() != pugi::node_element || LocalName(f) != "numFmt") continue;
      // An entry without a readable id is filed under -1, clear of the built-in ids.
      custom_formats[Attr(f, "numFmtId").as_int(-1)] = Attr(f, "formatCode").value();
    }
    for (pugi::xml_node x = Child(sheet, "cellXfs").first_child(); x; x = x.next_sibling()) {
      if (x.type() != pugi::node_element || LocalName(x) != "xf") continue;
      // One entry per xf keeps the index equal to the cell's style number; a missing id counts as
      // 0, which is General.
      xf_format.push_back(Attr(x, "numFmtId").as_int(0));
    }
    return true;
  }

  std::string_view FormatCodeOf(int style) const {
    // A style index outside the table is not an error; the number shows as General.
    if (style < 0 || static_cast<std::size_t>(style) >= xf_format.size()) return "General";
    const int id = xf_format[static_cast<std::size_t>(style)];
    // The workbook's own definition comes before the built-in table, so a file can redefine an id
    // such as 14.
    if (auto it = custom_formats.find(id); it != custom_formats.end()) return it->second;
    return BuiltinFormatCode(id);
  }

  // The displayed text of one <c>; false for a reference to a shared string that is not
  // there.
  bool CellText(const pugi::xml_node& c, std::string& out, std::string& error) const {
    std::string_view type = Attr(c, "t").value();
    pugi::xml_node v = Child(c, "v");
    std::string_view value = v ? v.text().get() : "";
    if (type == "s") {
      std::size_t index = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
      // The index must be a whole number with nothing after it and lie inside the table; an empty
      // value fails as well.
      if (ec != std::errc() || ptr != value.data() + value.size() || index >= shared.size()) {
        error = "a cell refers to shared string " + std::string(value) + ", which is not there";
        return false;
      }
      out = shared[index];
    } else if (type == "inlineStr") {
      out = StringItemText(Child(c, "is"));
    } else if (type == "b") {
      // Text other than "0" counts as true, and a cell without a value stays empty.
      out = value.empty() ? "" : (value == "0" ? "FALSE" : "TRUE");
    } else if (type == "str" || type == "e" || type == "d") {
      // Formula strings, error codes and ISO dates already hold their text, so no number format is
      // applied.
      out = Unescape(value);
    } else {
      double number = 0;
      // from_chars ignores the locale, so the point is the decimal mark wherever the program runs.
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (value.empty()) {
        out.clear();
      } else if (ec != std::errc() || ptr != value.data() + value.size()) {
        // Content that is not wholly a number is shown as it stands and does not fail the sheet.
        out = std::string(value);
      } else {
        out = FormatNumber(number, FormatCodeOf(Attr(c, "s").as_int(0)), date1904);
      }
    }
    return true;
  }

  // Rows are appended in document order, so rows numbered out of order stay that way.
  bool ReadSheet(std::size_t index, std::vector<Row>& rows, std::string& error) {
    if (sheet_parts[index].empty()) {
      error = "sheet " + sheet_names[index] + " has no part";
      return false;
    }
    std::string data;
    pugi::xml_document doc;
    if (!ParsePart(sheet_parts[index], data, doc, error)) return false;
    pugi::xml_node sheet_data = Child(Child(doc, "worksheet"), "sheetData");
    std::size_t count = 0;
    int row_number = 0;
    for (pugi::xml_node r = sheet_data.first_child(); r; r = r.next_sibling()) {
      if (r.type() != pugi::node_element || LocalName(r) != "row") continue;
      // Counts row elements, including those that turn out to have nothing to show and are left
      // out of the result.
      if (++count > limits.max_rows) {
        error = "sheet " + sheet_names[index] + " has more than " +
                std::to_string(limits.max_rows) + " rows";
        return false;
      }
      if (pugi::xml_attribute ra = Attr(r, "r")) {
        std::string_view text = ra.value();
        int n = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || ptr != text.data() + text.size() || n < 1 || n > kMaxRowNumber) {
          error = "sheet " + sheet_names[index] + " has a row numbered " + std::string(text);
          return false;
        }
        row_number = n;
      } else {
        // A row without a number follows the one before it: after row 5 it is row 6, and at the
        // start it is row 1.
        ++row_number;
      }
      Row row{row_number, {}};
      // Starts before the first column, so an unnumbered first cell lands in column 0. Later ones
      // take the column after the previous cell: after "D4", which is column 3, comes 4.
      int column = -1;
      for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || LocalName(c) != "c") continue;
        if (pugi::xml_attribute ref = Attr(c, "r")) {
          int ref_row = 0;
          // Sets `column` for this cell and as the base for the next. The row part must be valid,
          // but the cell stays in the row of its parent element.
          if (!ParseRef(ref.value(), column, ref_row)) {
            error = "sheet " + sheet_names[index] + " has a cell " + ref.value();
            return false;
          }
        } else if (++column >= kMaxColumns) {
          error = "sheet " + sheet_names[index] + " has a row wider than " +
                  std::to_string(kMaxColumns) + " columns";
          return false;
        }
        std::string text;
        if (!CellText(c, text, error)) return false;
        // Tested after the column has moved on, so an empty cell still takes up its place for
        // unnumbered cells that follow.
        if (text.empty()) continue;
        if (!row.cells.empty() && row.cells.back().column >= column) {
          // Out of order or repeated: the later cell wins its place.
          auto it = std::lower_bound(row.cells.begin(), row.cells.end(), column,
                                     [](const Cell& x, int col) { return x.column < col; });
          if (it != row.cells.end() && it->column == column) {
            it->text = std::move(text);
          } else {
            // Inserting at the found position keeps the order Row::At needs: with columns 0 and 3
            // present, column 1 goes in before 3.
            row.cells.insert(it, Cell{column, std::move(text)});
          }
        } else {
          row.cells.push_back(Cell{column, std::move(text)});
        }
      }
      // Rows with nothing to show are dropped, so a row's place in the list may differ from its
      // number.
      if (!row.cells.empty()) rows.push_back(std::move(row));
    }
    return true;
  }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because destroying the unique_ptr needs its full type.
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::Open(std::string_view bytes, std::string& error,
                                         ReadLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  impl->limits = limits;
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 tells libzip not to free the buffer, which remains the caller's.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (src == nullptr) {
    error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return nullptr;
  }
  impl->zip = zip_open_from_source(src, ZIP_RDONLY, &zerr);
  if (impl->zip == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here; after a successful one
    // the archive owns it.
    zip_source_free(src);
    error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_error_fini(&zerr);
  // On failure `impl` goes out of scope and its destructor closes the archive.
  if (!impl->Load(error)) return nullptr;
  return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

const std::vector<std::string>& Workbook::SheetNames() const { return impl_->sheet_names; }

bool Workbook::ReadSheet(std::string_view name, std::vector<Row>& rows, std::string& error) {
  rows.clear();
  for (std::size_t i = 0; i < impl_->sheet_names.size(); ++i) {
    // Names must match exactly, case included; when two sheets share a name, the first is read.
    if (impl_->sheet_names[i] != name) continue;
    if (!impl_->ReadSheet(i, rows, error)) {
      // Rows gathered before the failure are thrown away, so the caller does not get part of a
      // sheet.
      rows.clear();
      return false;
    }
    return true;
  }
  error = "no sheet named " + std::string(name);
  return false;
}

std::uint64_t Workbook::InflatedBytes() const { return impl_->inflated; }

}  // namespace norvessa::xlsx
