/// <reference types="vitest/config" />
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import postcss, { type Container } from "postcss";
import { createServer, defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The Latin files of the interface font are asked for with the page itself: found only once the
// first layout needs them, that layout would look for the text's glyphs through every fallback
// family of the font stack first (a system font lookup each), about 45 ms before the first paint.
// Only the weights the login card uses: the first paint waits until no load of the page is pending.
function preloadLatinFont(): Plugin {
  return {
    name: "halvek-preload-latin-font",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const files = Object.keys(ctx.bundle ?? {}).filter((f) => /ibm-plex-sans-latin-[456]00-normal-[^/]*\.woff2$/.test(f));
        return files.sort().map((f) => ({
          tag: "link",
          attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: "", href: `/${f}` },
          injectTo: "head",
        }));
      },
    },
  };
}

// The rules of a stylesheet that can apply to markup with these classes: every selector whose
// classes all occur (the rest of a selector is not looked at), with the at-rules around them.
export function rulesFor(css: string, classes: ReadonlySet<string>): string {
  const root = postcss.parse(css);
  const prune = (node: Container) => {
    node.each((child) => {
      if (child.type === "rule") {
        if (child.parent?.type === "atrule" && /keyframes$/.test(child.parent.name)) return;
        const kept = child.selectors.filter((sel) => [...sel.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].every((m) => classes.has(m[1])));
        if (kept.length === 0) child.remove();
        else child.selectors = kept;
      } else if (child.type === "atrule" && child.nodes) {
        prune(child);
        if (child.nodes.length === 0) child.remove();
      }
    });
  };
  prune(root);
  return root.toString();
}

// The login card from the page's first bytes: a small classic script, run before the start-up
// module, puts in the card of the page's language (pre-rendered here from the login page itself,
// through a server-side render) until the application takes it over. The card brings the rules of
// the start-up stylesheet that it can use; the whole stylesheet comes after the first paint, and
// the start-up module waits for it.
function earlyLoginCard(): Plugin {
  let file = "";
  let source = "";
  let classes = new Set<string>();
  let outDir = "";
  const styles: { file: string; source: string }[] = [];
  return {
    name: "halvek-early-login-card",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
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
      classes = new Set([...source.matchAll(/class=\\"([^"\\]*)\\"/g)].flatMap((m) => m[1].split(/\s+/)));
      file = `assets/early-login-${createHash("sha256").update(source).digest("hex").slice(0, 8)}.js`;
      this.emitFile({ type: "asset", fileName: file, source });
    },
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const later: string[] = [];
        const sheets = [...html.matchAll(/<link rel="stylesheet"[^>]*href="\/(assets\/[^"]+\.css)"[^>]*>/g)];
        for (const [tag, href] of sheets) {
          const asset = ctx.bundle?.[href];
          if (!asset || asset.type !== "asset") throw new Error(`early login card: no ${href} in the bundle`);
          const css = rulesFor(String(asset.source), classes);
          const own = `assets/early-login-${createHash("sha256").update(css).digest("hex").slice(0, 8)}.css`;
          styles.push({ file: own, source: css });
          html = html.replace(tag, `<link rel="stylesheet" href="/${own}">`);
          later.push(`/${href}`);
        }
        // The application's modules and stylesheet start once the card's first frame is drawn (the
        // first script adds them), so neither their evaluation nor the sheet's parsing holds that
        // frame back.
        const modules: string[] = [];
        html = html.replace(/\s*<script type="module" crossorigin src="([^"]+)"><\/script>/g, (_tag, src: string) => {
          modules.push(src);
          return "";
        });
        if (!modules.some((m) => m.includes("/start-"))) throw new Error("early login card: no start-up module");
        return {
          html,
          tags: [
            { tag: "div", attrs: { id: "early-login" }, injectTo: "body-prepend" },
            {
              tag: "script",
              attrs: { src: `/${file}`, "data-modules": modules.join(" "), "data-sheets": later.join(" ") },
              injectTo: "body-prepend",
            },
          ],
        };
      },
    },
    writeBundle() {
      mkdirSync(join(outDir, "assets"), { recursive: true });
      for (const { file: f, source: css } of styles) writeFileSync(join(outDir, f), css);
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
