#!/usr/bin/env python3
"""Writes the seed workbooks of xlsx_read_fuzz into xlsx_seeds/: one from openpyxl (shared
strings, styles with date and time formats, a formula without a cached value) and one from
libxlsxwriter's constant-memory mode (inline strings, a formula with its result), the two
writers whose files the import reads, and their parts as xlsx_parts_fuzz takes them
(xlsx_parts_seeds/). Needs python3-openpyxl, gcc and libxlsxwriter-dev."""

import datetime
import os
import subprocess
import tempfile
import zipfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "xlsx_seeds")

LIBXLSXWRITER_PROGRAM = r"""
#include <xlsxwriter.h>
int main(int argc, char **argv) {
  lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = argv[2]};
  lxw_workbook *wb = workbook_new_opt(argv[1], &options);
  lxw_format *date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_worksheet *ws = workbook_add_worksheet(wb, "Patients");
  worksheet_write_string(ws, 0, 0, "Patient Import ID", NULL);
  worksheet_write_string(ws, 1, 0, "P1", NULL);
  worksheet_write_string(ws, 1, 1, "Amina", NULL);
  worksheet_write_number(ws, 1, 3, 32645, date);
  worksheet_write_formula_num(ws, 1, 5, "=1000+234", NULL, 1234);
  worksheet_write_boolean(ws, 2, 0, 1, NULL);
  lxw_worksheet *cs = workbook_add_worksheet(wb, "Consultations");
  worksheet_write_string(cs, 0, 0, "Patient Import ID", NULL);
  worksheet_write_number(cs, 1, 1, 45352.378472, date);
  return workbook_close(wb);
}
"""


def openpyxl_seed(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Patients"
    ws.append(["Patient Import ID", "First Name"])
    ws.append(["P1", "Amina", "Benali", datetime.date(1990, 5, 17), "F", 555123456])
    ws["D2"].number_format = "yyyy-mm-dd"
    ws.append(["P2", "Karim", None, datetime.date(1985, 1, 9), None, 72.5, "=1+1"])
    ws["D3"].number_format = "mm-dd-yy"
    c = wb.create_sheet("Rendez-vous")
    c.append(["P1", datetime.time(9, 5), datetime.datetime(2024, 3, 2, 14, 0)])
    c["B1"].number_format = "h:mm"
    c["C1"].number_format = "[$-409]dddd, mmmm d, yyyy h:mm AM/PM"
    wb.save(path)


def libxlsxwriter_seed(path):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "seed.c")
        exe = os.path.join(tmp, "seed")
        with open(src, "w") as f:
            f.write(LIBXLSXWRITER_PROGRAM)
        subprocess.run(["gcc", src, "-o", exe, "-lxlsxwriter"], check=True)
        subprocess.run([exe, path, tmp], check=True)


def stored_copy(src, dst):
    """The same parts kept uncompressed, so that mutations reach the XML itself."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_STORED) as zout:
        for item in zin.infolist():
            zout.writestr(item.filename, zin.read(item.filename))


# The parts xlsx_parts_fuzz takes, in its order, each ended by a NUL byte.
PARTS = ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
         "xl/sharedStrings.xml", "xl/styles.xml", "xl/worksheets/sheet2.xml"]


def parts_seed(src, dst):
    """The workbook's parts as xlsx_parts_fuzz reads them; an absent part is left empty."""
    with zipfile.ZipFile(src) as z:
        names = set(z.namelist())
        with open(dst, "wb") as f:
            for part in PARTS:
                f.write((z.read(part) if part in names else b"") + b"\0")


def write_parts_seeds():
    out = os.path.join(HERE, "xlsx_parts_seeds")
    os.makedirs(out, exist_ok=True)
    for name in ("openpyxl", "libxlsxwriter_constant_memory"):
        parts_seed(os.path.join(OUT, name + ".xlsx"), os.path.join(out, name))


def main():
    os.makedirs(OUT, exist_ok=True)
    openpyxl_seed(os.path.join(OUT, "openpyxl.xlsx"))
    libxlsxwriter_seed(os.path.join(OUT, "libxlsxwriter_constant_memory.xlsx"))
    stored_copy(os.path.join(OUT, "openpyxl.xlsx"), os.path.join(OUT, "openpyxl_stored.xlsx"))
    stored_copy(os.path.join(OUT, "libxlsxwriter_constant_memory.xlsx"),
                os.path.join(OUT, "libxlsxwriter_stored.xlsx"))
    write_parts_seeds()


if __name__ == "__main__":
    main()
