// Workbooks for the import tests, written and read back by openpyxl (python3-openpyxl), so
// that the files the program reads and writes are checked by a spreadsheet library of its
// own, not by the program's.
import { execFile } from "node:child_process";

const kPython = "/usr/bin/python3";

function python(script, input) {
  return new Promise((resolve, reject) => {
    const child = execFile(kPython, ["-c", script], { maxBuffer: 16 << 20 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${error.message}\n${stderr}`));
      else resolve(stdout);
    });
    child.stdin.end(JSON.stringify(input));
  });
}

const kWrite = `
import json, sys
from openpyxl import Workbook
spec = json.load(sys.stdin)
wb = Workbook()
wb.remove(wb.active)
for sheet in spec["sheets"]:
    ws = wb.create_sheet(sheet["name"])
    ws.append(sheet["header"])
    for row in sheet["rows"]:
        ws.append(row)
wb.save(spec["path"])
`;

const kRead = `
import json, sys
from openpyxl import load_workbook
path = json.load(sys.stdin)
wb = load_workbook(path, read_only=True)
out = []
for ws in wb.worksheets:
    rows = [["" if c is None else c for c in r] for r in ws.iter_rows(values_only=True)]
    out.append({"name": ws.title, "rows": rows})
print(json.dumps(out))
`;

// sheets: [{name, header, rows}]
export async function writeWorkbook(path, sheets) {
  await python(kWrite, { path, sheets });
}

// Every sheet with its rows as objects keyed by the header row.
export async function readWorkbook(path) {
  const sheets = JSON.parse(await python(kRead, path));
  return sheets.map(({ name, rows }) => {
    const [header = [], ...data] = rows;
    return { name, header, rows: data.map((r) => Object.fromEntries(header.map((h, i) => [h, r[i] ?? ""]))) };
  });
}

const kReadCsv = `
import csv, json, sys
path = json.load(sys.stdin)
with open(path, newline="", encoding="utf-8-sig") as f:
    print(json.dumps(list(csv.reader(f))))
`;

// A CSV file's rows as Python's csv module reads it with the encoding "utf-8-sig".
export async function readCsv(path) {
  return JSON.parse(await python(kReadCsv, path));
}
