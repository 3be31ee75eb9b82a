import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const SCRIPT_LIMIT_BYTES = 350 * 1024;

// The program embeds the one script whole; its size is printed so that growth is seen.
function scriptSize(): Plugin {
  return {
    name: "tovi-script-size",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk" || !file.isEntry) continue;
        const bytes = Buffer.byteLength(file.code);
        const verdict = bytes <= SCRIPT_LIMIT_BYTES ? "within" : "OVER";
        console.log(`interface script ${file.fileName}: ${bytes} bytes before compression (${verdict} the ${SCRIPT_LIMIT_BYTES}-byte budget)`);
      }
    },
  };
}

// The development build of the program enforces the page policy on the development server's
// pages too, and that policy runs no inline script: the component refresh's inline start-up
// script is served as a module of its own instead.
const PREAMBLE_PATH = "/@tovi/refresh-preamble.js";

function externalPreamble(): Plugin {
  let preamble = "";
  return {
    name: "tovi-external-preamble",
    apply: "serve",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        return html.replace(/<script type="module">([\s\S]*?)<\/script>/, (_whole, code: string) => {
          preamble = code;
          return `<script type="module" src="${PREAMBLE_PATH}"></script>`;
        });
      },
    },
    configureServer(server) {
      server.middlewares.use(PREAMBLE_PATH, (_request, response) => {
        response.setHeader("Content-Type", "text/javascript");
        response.end(preamble);
      });
    },
  };
}

// The recognizer's model is described once, beside the back end's recognizer module; the
// interface names it with the same words.
const RECOGNIZER = JSON.parse(
  readFileSync(fileURLToPath(new URL("../src/whisper/recognizer.json", import.meta.url)), "utf8"),
) as { modelLabel: string; transcriptionModel: string };

// The version is set once, in the top CMakeLists.txt's project(). The program's build passes
// it in TOVI_VERSION; the development server and the tests, started without the build, read
// the same line themselves.
function programVersion(): string {
  if (process.env.TOVI_VERSION) return process.env.TOVI_VERSION;
  const cmake = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const found = /^project\(\s*tovi\s+VERSION\s+(\d+\.\d+\.\d+)/m.exec(cmake);
  if (!found) throw new Error("CMakeLists.txt sets no project version");
  return found[1];
}

// One page, one script module and one style sheet: the program embeds exactly these files,
// so code splitting and inlined assets are switched off.
export default defineConfig(({ command }) => ({
  plugins: [react(), tailwindcss(), scriptSize(), externalPreamble()],
  define: {
    __TOVI_VERSION__: JSON.stringify(programVersion()),
    __TOVI_RECOGNIZER__: JSON.stringify({
      modelLabel: RECOGNIZER.modelLabel,
      transcriptionModel: RECOGNIZER.transcriptionModel,
    }),
  },
  // The sounds are made by the program's build; the development server serves them from its
  // folder (TOVI_DEV_ASSETS), the build embeds them itself.
  publicDir: command === "serve" ? (process.env.TOVI_DEV_ASSETS ?? false) : false,
  // The development build of the program loads both windows from exactly this address.
  server: { host: "localhost", port: 1420, strictPort: true },
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    target: "es2022",
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // Some view tests page through hundreds of rendered rows; under a full parallel run they
    // need more than the default five seconds.
    testTimeout: 20_000,
  },
}));
