/// <reference types="vitest/config" />
import { createHash } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { createServer, defineConfig, type Plugin } from "vite";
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

// The login card from the page's first bytes: a small classic script, run before the start-up
// module, puts in the card of the page's language (pre-rendered here from the login page itself,
// through a server-side render) until the application takes it over.
function earlyLoginCard(): Plugin {
  let file = "";
  let source = "";
  return {
    name: "halvek-early-login-card",
    apply: "build",
    async buildStart() {
      const root = import.meta.dirname;
      const locales = join(root, "public", "locales");
      const resources: Record<string, Record<string, unknown>> = {};
      for (const lng of readdirSync(locales)) {
        resources[lng] = {};
        for (const ns of ["lp", "err"]) resources[lng][ns] = JSON.parse(readFileSync(join(locales, lng, `${ns}.json`), "utf8"));
      }
      const server = await createServer({
        root,
        configFile: join(root, "vite.config.ts"),
        server: { middlewareMode: true, hmr: false, ws: false },
        appType: "custom",
        logLevel: "error",
      });
      try {
        const mod = await server.ssrLoadModule("/src/prerender.tsx");
        source = await mod.earlyScript(resources);
      } finally {
        await server.close();
      }
      file = `assets/early-login-${createHash("sha256").update(source).digest("hex").slice(0, 8)}.js`;
      this.emitFile({ type: "asset", fileName: file, source });
    },
    transformIndexHtml: {
      order: "post",
      handler() {
        return [
          { tag: "div", attrs: { id: "early-login" }, injectTo: "body-prepend" },
          { tag: "script", attrs: { src: `/${file}` }, injectTo: "body-prepend" },
        ];
      },
    },
  };
}

// CSS module class names from the file and the class alone, the same in the build and in the
// server-side render of the early login card.
function scopedName(name: string, filename: string) {
  const path = relative(import.meta.dirname, filename.split("?")[0]);
  return `_${name}_${createHash("sha256").update(path).digest("base64url").slice(0, 5)}`;
}

// The start-up module (everything the login page and the signed-in frame need, in one file) and a
// chunk per screen, loaded with its route; the window shell embeds dist/ as it is.
export default defineConfig({
  plugins: [react(), preloadLatinFont(), earlyLoginCard()],
  base: "/",
  css: { modules: { generateScopedName: scopedName } },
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
