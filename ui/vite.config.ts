/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The Latin files of the interface font are asked for with the page itself: found only once the
// first layout needs them, that layout would look for the text's glyphs through every fallback
// family of the font stack first (a system font lookup each), about 45 ms before the first paint.
function preloadLatinFont(): Plugin {
  return {
    name: "halvek-preload-latin-font",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const files = Object.keys(ctx.bundle ?? {}).filter((f) => /ibm-plex-sans-latin-\d+-normal-[^/]*\.woff2$/.test(f));
        return files.sort().map((f) => ({
          tag: "link",
          attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: "", href: `/${f}` },
          injectTo: "head",
        }));
      },
    },
  };
}

// The start-up module (everything the login page and the signed-in frame need, in one file) and a
// chunk per screen, loaded with its route; the window shell embeds dist/ as it is.
export default defineConfig({
  plugins: [react(), preloadLatinFont()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        // One start-up file rather than a dozen small shared ones, each a request of its own.
        codeSplitting: { groups: [{ name: "start", tags: ["$initial"] }] },
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
