import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import path from "node:path";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The typefaces of the printed PDFs come from the system's Noto fonts (Debian's
// fonts-noto-core) and are served beside the interface under fonts/; they are copied at
// build time, never kept in the repository.
const kFontDir = process.env.NORVESSA_FONT_DIR ?? "/usr/share/fonts/truetype/noto";
const kFonts = ["NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"];

function readFont(name: string): Buffer {
  try {
    return readFileSync(path.join(kFontDir, name));
  } catch (e) {
    throw new Error(`font ${name} not found in ${kFontDir} (install fonts-noto-core): ${String(e)}`);
  }
}

function printFonts(): Plugin {
  return {
    name: "norvessa-print-fonts",
    generateBundle() {
      for (const name of kFonts) this.emitFile({ type: "asset", fileName: `fonts/${name}`, source: readFont(name) });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = req.url?.startsWith("/fonts/") ? decodeURIComponent(req.url.slice("/fonts/".length)) : "";
        if (!kFonts.includes(name)) return next();
        res.setHeader("Content-Type", "font/ttf");
        res.end(readFont(name));
      });
    },
  };
}

// The page is served from the program itself (a custom URI scheme in the window, a
// loopback HTTP server in browser mode), which answers index.html for every path that
// is not a file: assets are addressed from the root so deep routes find them.
const kUnused = path.resolve(__dirname, "src/print/stubs/unused.ts");

export default defineConfig({
  plugins: [react(), printFonts()],
  base: "/",
  resolve: {
    alias: { html2canvas: kUnused, dompurify: kUnused, canvg: kUnused },
  },
  build: {
    outDir: "out",
    emptyOutDir: true,
    // Debian bookworm's WebKitGTK 2.4x and its chromium both run this.
    target: ["es2020", "safari14"],
    cssTarget: ["safari14"],
    chunkSizeWarningLimit: 2000,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // Page tests render whole pages in jsdom, which takes seconds on a busy two-core
    // machine; a slow render is not a fault, a render that never ends is.
    testTimeout: 60_000,
    // One worker a core: by default a worker is left for the main process, which mostly
    // waits, so on a two-core machine the files ran one at a time.
    maxWorkers: availableParallelism(),
    minWorkers: 1,
  },
});
