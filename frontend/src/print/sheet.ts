// A page of a printed record over jsPDF: millimetres from the top-left corner, text in
// the right typeface for its script (Arabic runs in Noto Sans Arabic, laid out right to
// left by jsPDF), colours that turn to grey for a grayscale layout, and the pieces every
// sheet shares (rules, watermark, barcode, signature area). Every record text goes through
// text(): it is drawn as the characters it holds, never read as markup.
import { GState, jsPDF } from "jspdf";
import { code128Bars } from "./barcode";
import { installFont, kArabicFamily, kLatinFamily, type FontSet } from "./fonts";
import type { PrintImage } from "./records";

export type Weight = "normal" | "bold";
export type Align = "left" | "center" | "right";

export const kPaperSizes = {
  A4: { width: 210, height: 297 },
  A5: { width: 148, height: 210 },
} as const;
export type PaperSize = keyof typeof kPaperSizes;

export function paperSizeOf(value: string | undefined): PaperSize {
  return value === "A5" ? "A5" : "A4";
}

const kArabicLetter = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;
// What the Arabic face also draws, so that spaces and digits between Arabic words stay in
// their run.
const kArabicNeutral = /[\s0-9\u00A0.,:!\u00AB\u00BB\u060C\u061B\u061F-]/;

export interface Run {
  text: string;
  arabic: boolean;
}

// Splits a text into runs of one script. Neutral characters between two Arabic letters
// belong to the Arabic run; elsewhere to the Latin one.
export function scriptRuns(text: string): Run[] {
  const chars = Array.from(text);
  const kind: boolean[] = chars.map((c) => kArabicLetter.test(c));
  for (let i = 0; i < chars.length; i++) {
    if (kind[i] || !kArabicNeutral.test(chars[i])) continue;
    let j = i;
    while (j < chars.length && !kind[j] && kArabicNeutral.test(chars[j])) j++;
    const before = i > 0 && kind[i - 1];
    const after = j < chars.length && kind[j];
    if (before && after) for (let k = i; k < j; k++) kind[k] = true;
    i = j - 1;
  }
  const runs: Run[] = [];
  chars.forEach((c, i) => {
    const last = runs[runs.length - 1];
    if (last && last.arabic === kind[i]) last.text += c;
    else runs.push({ text: c, arabic: kind[i] });
  });
  return runs;
}

// In a line that reads right to left, the spaces and stops at the edges of a Latin run
// belong to the line, not to the run: "تاريخ 15/12/2026." ends with its stop at the far
// left and keeps its space between the word and the date. Splits them off into runs of
// their own (in visual order) so that the reversed run order puts them there.
export function rightToLeftRuns(runs: Run[]): Run[] {
  const out: Run[] = [];
  for (const run of runs) {
    const m = run.arabic ? null : /^([\s.,:;!?]*)(.*?)([\s.,:;!?]*)$/su.exec(run.text);
    if (!m) {
      out.push(run);
      continue;
    }
    const flip = (t: string) => Array.from(t).reverse().join("");
    for (const piece of [m[1], m[2], m[3]]) {
      if (piece) out.push({ text: piece === m[2] ? piece : flip(piece), arabic: false });
    }
  }
  return out.reverse();
}

// A text whose first letter is Arabic reads right to left as a whole.
export function isRightToLeft(text: string): boolean {
  for (const c of text) {
    if (kArabicLetter.test(c)) return true;
    if (/\p{L}/u.test(c)) return false;
  }
  return false;
}

export function toGray(hex: string): string {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) return hex;
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h, 16));
  const y = Math.round(0.299 * r + 0.587 * g + 0.114 * b)
    .toString(16)
    .padStart(2, "0");
  return `#${y}${y}${y}`;
}

export function validColor(value: string | undefined, fallback: string): string {
  return value && /^#[0-9A-Fa-f]{6}$/.test(value) ? value : fallback;
}

export interface SheetOptions {
  paper: PaperSize;
  grayscale?: boolean;
}

export class Sheet {
  readonly doc: jsPDF;
  readonly width: number;
  readonly height: number;
  private readonly grayscale: boolean;
  private readonly fonts: FontSet;
  private readonly installed = new Set<string>();
  private size = 10;
  private weight: Weight = "normal";
  private color = "#000000";

  constructor(fonts: FontSet, opts: SheetOptions) {
    const paper = kPaperSizes[opts.paper];
    this.doc = new jsPDF({ unit: "mm", format: [paper.width, paper.height], orientation: "portrait", compress: true });
    this.fonts = fonts;
    this.width = paper.width;
    this.height = paper.height;
    this.grayscale = opts.grayscale ?? false;
    this.use(false);
  }

  ink(hex: string): string {
    return this.grayscale ? toGray(hex) : hex;
  }

  newPage(): void {
    this.doc.addPage([this.width, this.height], "portrait");
  }

  font(size: number, weight: Weight = "normal", color = "#000000"): this {
    this.size = size;
    this.weight = weight;
    this.color = color;
    return this;
  }

  // The height of one line of the current size, in millimetres.
  lineHeight(factor = 1.35): number {
    return (this.size * factor * 25.4) / 72;
  }

  private use(arabic: boolean): void {
    const face = `${arabic}:${this.weight}`;
    if (!this.installed.has(face)) {
      installFont(this.doc, this.fonts, arabic, this.weight);
      this.installed.add(face);
    }
    this.doc.setFont(arabic ? kArabicFamily : kLatinFamily, this.weight);
    this.doc.setFontSize(this.size);
  }

  private runWidth(run: Run): number {
    this.use(run.arabic);
    return this.doc.getTextWidth(run.text);
  }

  textWidth(text: string): number {
    return scriptRuns(text).reduce((sum, r) => sum + this.runWidth(r), 0);
  }

  // One line of text with its baseline at y.
  text(text: string, x: number, y: number, align: Align = "left"): void {
    if (text === "") return;
    const runs = isRightToLeft(text) ? rightToLeftRuns(scriptRuns(text)) : scriptRuns(text);
    const total = runs.reduce((sum, r) => sum + this.runWidth(r), 0);
    let at = align === "left" ? x : align === "right" ? x - total : x - total / 2;
    this.doc.setTextColor(this.ink(this.color));
    for (const run of runs) {
      this.use(run.arabic);
      this.doc.text(run.text, at, y, { baseline: "alphabetic" });
      at += this.doc.getTextWidth(run.text);
    }
  }

  // Breaks a text into lines no wider than `width`, keeping its own line breaks.
  wrap(text: string, width: number): string[] {
    const lines: string[] = [];
    for (const paragraph of text.replace(/\r\n?/g, "\n").split("\n")) {
      let line = "";
      for (const word of paragraph.split(/ +/)) {
        const candidate = line ? `${line} ${word}` : word;
        if (this.textWidth(candidate) <= width || !line) {
          line = candidate;
        } else {
          lines.push(line);
          line = word;
        }
        while (this.textWidth(line) > width && Array.from(line).length > 1) {
          const chars = Array.from(line);
          let cut = chars.length - 1;
          while (cut > 1 && this.textWidth(chars.slice(0, cut).join("")) > width) cut--;
          lines.push(chars.slice(0, cut).join(""));
          line = chars.slice(cut).join("");
        }
      }
      lines.push(line);
    }
    return lines;
  }

  // A wrapped paragraph from baseline y; starts a new page (at `top`) when the next line
  // would pass `bottom`. Returns the baseline after the last line.
  paragraph(text: string, x: number, y: number, width: number, opts: { bottom?: number; top?: number } = {}): number {
    const bottom = opts.bottom ?? this.height - 15;
    const step = this.lineHeight();
    let at = y;
    for (const line of this.wrap(text, width)) {
      if (at > bottom) {
        this.newPage();
        at = opts.top ?? 20;
      }
      // A line that reads right to left starts at the right edge.
      if (isRightToLeft(line)) this.text(line, x + width, at, "right");
      else this.text(line, x, at);
      at += step;
    }
    return at;
  }

  rule(x1: number, y: number, x2: number, color: string, thickness = 0.3): void {
    this.doc.setDrawColor(this.ink(color));
    this.doc.setLineWidth(thickness);
    this.doc.line(x1, y, x2, y);
  }

  box(x: number, y: number, w: number, h: number, fill: string | null, stroke: string | null = null): void {
    if (fill) this.doc.setFillColor(this.ink(fill));
    if (stroke) {
      this.doc.setDrawColor(this.ink(stroke));
      this.doc.setLineWidth(0.3);
    }
    const style = fill && stroke ? "FD" : fill ? "F" : "S";
    this.doc.rect(x, y, w, h, style);
  }

  circle(x: number, y: number, r: number, fill: string): void {
    this.doc.setFillColor(this.ink(fill));
    this.doc.circle(x, y, r, "F");
  }

  // A large, light diagonal text across the middle of the current page.
  watermark(text: string, color = "#9aa5b1"): void {
    const value = text.trim();
    if (!value) return;
    const doc = this.doc;
    doc.saveGraphicsState();
    doc.setGState(new GState({ opacity: 0.15 }));
    // About two thirds of the page's diagonal, at most 60 points.
    const diagonal = Math.hypot(this.width, this.height);
    const perPoint = this.font(10, "bold", color).textWidth(value) / 10;
    this.font(Math.min(60, (diagonal * 0.65) / Math.max(perPoint, 0.01)), "bold", color);
    const runs = scriptRuns(value);
    const arabic = runs.some((r) => r.arabic) && runs.every((r) => r.arabic);
    this.use(arabic);
    doc.setTextColor(this.ink(color));
    doc.text(value, this.width / 2, this.height / 2, { angle: 35, align: "center", baseline: "middle" });
    doc.restoreGraphicsState();
  }

  // A voided record prints with a mark across the page and, at the top, the word and the
  // reason: a copy must never pass for a valid one.
  voidMark(word: string, reason?: string): void {
    this.watermark(word, "#b00020");
    this.font(9, "bold", "#b00020");
    const text = reason?.trim() ? `${word} : ${reason.trim()}` : word;
    this.text(text, this.width / 2, 6, "center");
  }

  // The record number as Code 128 with its digits below; returns the height used.
  barcode(value: string, x: number, y: number, opts: { module?: number; height?: number; align?: Align } = {}): number {
    const module = opts.module ?? 0.3;
    const barHeight = opts.height ?? 9;
    const probe = code128Bars(value, 0, module);
    const left = opts.align === "right" ? x - probe.width : opts.align === "center" ? x - probe.width / 2 : x;
    const { bars, width } = code128Bars(value, left, module);
    this.doc.setFillColor("#000000");
    for (const bar of bars) this.doc.rect(bar.x, y, bar.width, barHeight, "F");
    this.font(7, "normal", "#000000");
    this.text(value, left + width / 2, y + barHeight + 3, "center");
    return barHeight + 4;
  }

  // A picture fitted into maxWidth x maxHeight from (x, y); returns its size, or null when
  // the bytes do not decode (the sheet is drawn without it).
  image(img: PrintImage, x: number, y: number, maxWidth: number, maxHeight: number, align: Align = "left"): { width: number; height: number } | null {
    try {
      const props = this.doc.getImageProperties(img.bytes);
      const scale = Math.min(maxWidth / props.width, maxHeight / props.height);
      const width = props.width * scale;
      const height = props.height * scale;
      const left = align === "right" ? x - width : align === "center" ? x - width / 2 : x;
      this.doc.addImage(img.bytes, img.format, left, y, width, height);
      return { width, height };
    } catch {
      return null;
    }
  }

  // The label, the practitioner's signature when there is one, and the line to sign on.
  signatureArea(x: number, y: number, width = 50, signature?: PrintImage | null, label = "Signature et cachet"): void {
    this.font(8, "normal", "#444444");
    this.text(label, x, y);
    if (signature && !this.grayscale) this.image(signature, x, y + 1.5, width, 13.5);
    this.rule(x, y + 16, x + width, "#888888", 0.2);
  }

  bytes(): Uint8Array {
    return new Uint8Array(this.doc.output("arraybuffer"));
  }
}

// "2026-12-15" (or an instant) as 15/12/2026; any other text as it is.
export function frenchDate(value: string | undefined): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value ?? "");
  return m ? `${m[3]}/${m[2]}/${m[1]}` : (value ?? "");
}
