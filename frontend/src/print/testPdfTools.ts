/// <reference types="node" />
// Reading a drawn PDF back as a person's tools do: poppler's pdftotext and pdfinfo, a
// 300 dpi page from pdftoppm, and zbarimg on that page.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

function withFile<T>(bytes: Uint8Array, fn: (file: string, dir: string) => T): T {
  const dir = mkdtempSync(path.join(tmpdir(), "norvessa-print-"));
  try {
    const file = path.join(dir, "out.pdf");
    writeFileSync(file, bytes);
    return fn(file, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const kQuiet = { stdio: ["ignore", "pipe", "ignore"] as ("ignore" | "pipe")[] };

// The text after NFKC (Arabic presentation forms back to letters), without the direction
// marks that pdftotext puts around right-to-left runs, white space folded to one space.
// "reading" is pdftotext's reading order (right-to-left runs in logical order); "layout"
// keeps each printed row on one line (amount columns); "raw" follows the drawing order,
// which keeps a rotated watermark in one piece.
export function pdfText(bytes: Uint8Array, mode: "reading" | "layout" | "raw" = "reading"): string {
  return withFile(bytes, (file) => {
    const flags = mode === "layout" ? ["-layout"] : mode === "raw" ? ["-raw"] : [];
    const raw = execFileSync("pdftotext", [...flags, "-enc", "UTF-8", file, "-"], { ...kQuiet, encoding: "utf8" });
    return raw
      .normalize("NFKC")
      .replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "")
      .replace(/\s+/g, " ")
      .trim();
  });
}

export function pdfInfo(bytes: Uint8Array): { pages: number; widthPt: number; heightPt: number } {
  return withFile(bytes, (file) => {
    const out = execFileSync("pdfinfo", [file], { ...kQuiet, encoding: "utf8" });
    const pages = Number(/^Pages:\s+(\d+)/m.exec(out)?.[1]);
    const size = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(out);
    return { pages, widthPt: Number(size?.[1]), heightPt: Number(size?.[2]) };
  });
}

// Page 1 at the given resolution as PNG bytes.
export function pagePNG(bytes: Uint8Array, dpi = 300): Buffer {
  return withFile(bytes, (file, dir) => {
    execFileSync("pdftoppm", ["-r", String(dpi), "-png", "-f", "1", "-l", "1", "-singlefile", file, path.join(dir, "page")], kQuiet);
    return readFileSync(path.join(dir, "page.png"));
  });
}

// The symbols zbarimg reads on page 1 at 300 dpi, as "CODE-128:1820260000042" lines.
export function barcodesOnPage(bytes: Uint8Array): string[] {
  const png = pagePNG(bytes, 300);
  const dir = mkdtempSync(path.join(tmpdir(), "norvessa-scan-"));
  try {
    const file = path.join(dir, "page.png");
    writeFileSync(file, png);
    let out = "";
    try {
      out = execFileSync("zbarimg", ["-q", file], { ...kQuiet, encoding: "utf8" });
    } catch (e) {
      // zbarimg exits 4 when it finds no symbol.
      out = (e as { stdout?: string }).stdout ?? "";
    }
    return out.split("\n").map((l) => l.trim()).filter(Boolean);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// How many pixels of page 1 (at 50 dpi) are not grey.
export function colouredPixels(bytes: Uint8Array): number {
  return withFile(bytes, (file, dir) => {
    execFileSync("pdftoppm", ["-r", "50", "-f", "1", "-l", "1", "-singlefile", file, path.join(dir, "page")], kQuiet);
    const ppm = readFileSync(path.join(dir, "page.ppm"));
    // P6, width, height, maximum value, each followed by one white-space byte.
    let at = 0;
    for (let fields = 0; fields < 4; fields++) {
      while (/\s/.test(String.fromCharCode(ppm[at]))) at++;
      while (!/\s/.test(String.fromCharCode(ppm[at]))) at++;
    }
    at++;
    let coloured = 0;
    for (let i = at; i + 2 < ppm.length; i += 3) {
      if (Math.max(ppm[i], ppm[i + 1], ppm[i + 2]) - Math.min(ppm[i], ppm[i + 1], ppm[i + 2]) > 8) coloured++;
    }
    return coloured;
  });
}

// How many pictures the document holds (pdfimages of poppler).
export function pdfImages(bytes: Uint8Array): number {
  return withFile(bytes, (file) => {
    const out = execFileSync("pdfimages", ["-list", file], { ...kQuiet, encoding: "utf8" });
    return out.split("\n").slice(2).filter((l) => l.trim()).length;
  });
}
