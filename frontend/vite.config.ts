import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The page is served from the program itself (a custom URI scheme in the window, a
// loopback HTTP server in browser mode), which answers index.html for every path that
// is not a file: assets are addressed from the root so deep routes find them.
export default defineConfig({
  plugins: [react()],
  base: "/",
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
  },
});
