import { readdirSync } from "node:fs";
import js from "@eslint/js";
import babelParser from "@babel/eslint-parser";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

// Features: each screen folder, the login page and the settings drawers. The shell composes them;
// shared code (bridge, lib, components, i18n, routes) is used by all and uses none of them.
const screens = readdirSync(new URL("./src/screens", import.meta.url), { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => `./src/screens/${d.name}`);
const features = [...screens, "./src/login", "./src/settings"];
const composers = ["./src/shell", "./src/screens/index.tsx", "./src/App.tsx", "./src/main.tsx"];
const shared = ["./src/bridge", "./src/lib", "./src/components", "./src/i18n", "./src/routes.ts"];

const zones = [
  ...features.map((target) => ({
    target,
    from: [...features.filter((f) => f !== target), ...composers],
    message: "A feature does not import another feature or the shell; move what both need to shared code.",
  })),
  ...shared.map((target) => ({
    target,
    from: [...features, ...composers, "./src/screens/records.tsx"],
    message: "Shared code imports no feature and not the shell.",
  })),
];

export default [
  { ignores: ["dist/", "node_modules/", "public/"] },
  js.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "vite.config.ts"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: ["@babel/preset-typescript", ["@babel/preset-react", { runtime: "automatic" }]],
        },
      },
      globals: { ...globals.browser },
    },
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    settings: {
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".json"] })],
    },
    rules: {
      // The type checker answers these, and knows the names that only types use.
      "no-undef": "off",
      "no-unused-vars": "off",
      "no-redeclare": "off",
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      "import-x/no-restricted-paths": ["error", { zones }],
    },
  },
  {
    files: ["e2e/**/*.{js,mjs}", "*.{js,cjs,mjs}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: { "no-unused-vars": ["error", { caughtErrors: "none" }] },
  },
  // Filled in when the page's fake core is injected.
  { files: ["e2e/fakeCore.js"], languageOptions: { globals: { __CONFIG__: "readonly" } } },
];
