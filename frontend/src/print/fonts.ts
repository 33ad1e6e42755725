// The two typefaces of every printed sheet: Noto Sans for Latin text and Noto Sans Arabic
// for Arabic. The files come from the system's fonts when the interface is built and are
// served beside it under fonts/; they are read once per window.
import type { jsPDF } from "jspdf";

export const kFontFiles = {
  latin: { normal: "NotoSans-Regular.ttf", bold: "NotoSans-Bold.ttf" },
  arabic: { normal: "NotoSansArabic-Regular.ttf", bold: "NotoSansArabic-Bold.ttf" },
} as const;

export const kLatinFamily = "NotoSans";
export const kArabicFamily = "NotoSansArabic";

export type FontReader = (file: string) => Promise<Uint8Array>;

// The served copy, relative to the page's root.
export const servedFonts: FontReader = async (file) => {
  const answer = await fetch(`/fonts/${file}`);
  if (!answer.ok) throw new Error(`font ${file} not available (${answer.status})`);
  return new Uint8Array(await answer.arrayBuffer());
};

function toBase64(bytes: Uint8Array): string {
  let text = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    text += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(text);
}

export interface FontSet {
  files: Record<string, string>; // file name -> base64
}

const loaded = new Map<FontReader, Promise<FontSet>>();

export function loadFonts(read: FontReader): Promise<FontSet> {
  let set = loaded.get(read);
  if (!set) {
    const names = [
      kFontFiles.latin.normal,
      kFontFiles.latin.bold,
      kFontFiles.arabic.normal,
      kFontFiles.arabic.bold,
    ];
    set = Promise.all(names.map(async (n) => [n, toBase64(await read(n))] as const)).then((pairs) => ({
      files: Object.fromEntries(pairs),
    }));
    set.catch(() => loaded.delete(read)); // a failed read is tried again next time
    loaded.set(read, set);
  }
  return set;
}

// Adds one face to a document. jsPDF reads the whole font file on each addition, so a
// sheet adds a face only when it first draws with it.
export function installFont(doc: jsPDF, fonts: FontSet, arabic: boolean, weight: "normal" | "bold"): void {
  const file = (arabic ? kFontFiles.arabic : kFontFiles.latin)[weight];
  doc.addFileToVFS(file, fonts.files[file]);
  doc.addFont(file, arabic ? kArabicFamily : kLatinFamily, weight);
}
