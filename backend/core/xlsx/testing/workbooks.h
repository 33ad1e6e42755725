#pragma once

// Test helpers: zip archives made part by part (for workbooks no spreadsheet program would
// write), the parts of a minimal workbook, and a run of python3 with openpyxl, the other
// implementation that checks what the writer makes.

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norvessa::xlsx::testing {

struct Part {
  std::string name;
  std::string content;
  bool stored = false;  // kept uncompressed
};

// A zip archive of the parts, built in a temporary file and read back.
inline std::string ZipOf(const std::vector<Part>& parts) {
  char path[] = "/tmp/nv-xlsx-zip-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  int err = 0;
  zip_t* z = zip_open(path, ZIP_TRUNCATE, &err);
  for (const auto& p : parts) {
    zip_source_t* src = zip_source_buffer(z, p.content.data(), p.content.size(), 0);
    zip_int64_t index = zip_file_add(z, p.name.c_str(), src, ZIP_FL_OVERWRITE);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                             p.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  zip_close(z);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove(path);
  return ss.str();
}

// The package and workbook parts of sheets named `names`, each at
// "xl/worksheets/sheetN.xml" (N from 1), with a shared-strings part and a styles part.
inline std::vector<Part> WorkbookParts(const std::vector<std::string>& names, bool date1904 = false) {
  std::string sheets;
  std::string rels;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sheets += "<sheet name=\"" + names[i] + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  rels +=
      "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "<Relationship Id=\"rIdT\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/styles\" Target=\"/xl/styles.xml\"/>";
  return {
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
       "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
       "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
       "</Relationships>"},
      {"xl/workbook.xml",
       std::string("<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
                   "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                   "officeDocument/2006/relationships\"><workbookPr") +
           (date1904 ? " date1904=\"1\"" : "") + "/><sheets>" + sheets +
           "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
       "2006/relationships\">" + rels + "</Relationships>"},
  };
}

// A worksheet part around `rows_xml` (the <row> elements).
inline std::string SheetXml(const std::string& rows_xml) {
  return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
         "spreadsheetml/2006/main\"><sheetData>" + rows_xml + "</sheetData></worksheet>";
}

struct PythonRun {
  int status = -1;
  std::string out;
};

// The interpreter that has openpyxl: Debian's (python3-openpyxl installs there), else the
// first python3 on the path; empty when neither has it.
inline const std::string& PythonWithOpenpyxl() {
  static const std::string found = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      const std::string cmd = std::string(candidate) + " -c 'import openpyxl' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return found;
}

inline bool HaveOpenpyxl() { return !PythonWithOpenpyxl().empty(); }

// Runs `script` with python3; `args` are paths the test made itself.
inline PythonRun RunPython(const std::string& script, const std::vector<std::string>& args) {
  char path[] = "/tmp/nv-xlsx-py-XXXXXX";
  int fd = mkstemp(path);
  PythonRun run;
  if (fd < 0) return run;
  ::close(fd);
  { std::ofstream(path) << script; }
  std::string cmd = PythonWithOpenpyxl() + " " + path;
  for (const auto& a : args) cmd += " '" + a + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p != nullptr) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    run.status = pclose(p);
  }
  std::remove(path);
  return run;
}

}  // namespace norvessa::xlsx::testing
