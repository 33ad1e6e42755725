// jsPDF loads html2canvas, DOMPurify and canvg only for its html() and SVG drawing, which
// the print module never calls; the build points them here so that they are not bundled.
export default function unused(): never {
  throw new Error("not part of this build");
}
