// Code 128 of a record number, drawn as filled rectangles so that it stays sharp at any
// printer resolution. bwip-js encodes; its raw form gives the alternating bar and space
// widths in modules, starting with a bar.
import bwipjs from "bwip-js";

export function code128Widths(text: string): number[] {
  // The default export's raw() gives the widths; the named `raw` is a symbology of its own.
  const encoded = bwipjs.raw("code128", text, {}) as { sbs?: number[] }[];
  const widths = encoded[0]?.sbs;
  if (!widths || widths.length === 0) throw new Error(`cannot encode ${text} as Code 128`);
  return widths;
}

export interface Bar {
  x: number;
  width: number;
}

// Bars of the code laid from x with `module` millimetres per module.
export function code128Bars(text: string, x: number, module: number): { bars: Bar[]; width: number } {
  const bars: Bar[] = [];
  let at = x;
  code128Widths(text).forEach((w, i) => {
    if (i % 2 === 0) bars.push({ x: at, width: w * module });
    at += w * module;
  });
  return { bars, width: at - x };
}
