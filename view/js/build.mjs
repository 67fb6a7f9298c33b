// Builds the scene library: one text made of the readable sources in load order, with the
// pinned stack-trace package in its place. Later parts use earlier ones while the text loads,
// so the order below is the order of the text.
//
//   node build.mjs <out.js> [<out-bytes.inc>]
//
// The second output holds the same bytes as a comma-separated list for the C++ constant.
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const STACKTRACE = "node_modules/stacktrace-js/stacktrace.js";

export const PARTS = [
  "src/01_stack.js",
  "src/02_click.js",
  "src/03_bridge.js",
  "src/04_handover.js",
  "src/05_core.js",
  "src/06_validation.js",
  "src/07_manager.js",
  "src/10_constants.js",
  "src/11_context.js",
  "src/12_hardware.js",
  "src/13_platform.js",
  "src/14_logger.js",
  "src/15_radar.js",
  "src/20_drawable.js",
  "src/21_objects.js",
  "src/22_gestures.js",
  "src/30_style.js",
  "src/31_image.js",
  "src/32_model.js",
  "src/33_html.js",
  "src/34_video_sound.js",
  "src/40_location.js",
  "src/45_animation.js",
  "src/50_image_tracking.js",
  "src/55_instant_object.js",
  "src/90_interface.js",
  STACKTRACE,
  "src/95_stack_impl.js",
  "src/97_consoles.js",
];

// The package decides between module systems by what the page defines; a page that uses an AMD
// loader or defines `exports` must still get the global printStackTrace, so those names are
// hidden from it.
function wrapStackTrace(text) {
  return "(function (exports, module, define) {\n" + logCaughtExceptions(text) + "\n}).call(this);\n";
}

// Where the package swallows an exception (arguments or callers it may not read, a source it
// cannot fetch, a request object it cannot make), the world's log hears of it. The exception
// that `createException` throws on purpose to get a stack is no failure and stays silent.
const CAUGHT = "} catch (e) {";
const REPORT =
  ' if (typeof AR !== "undefined" && AR.logger && AR.logger.info) { AR.logger.info("Exception caught: " + e); }';
export function logCaughtExceptions(text) {
  const parts = text.split(CAUGHT);
  if (parts.length < 2) throw new Error("the stack-trace package has no catch clause to report from");
  let out = parts[0];
  for (let i = 1; i < parts.length; i++) {
    const deliberate = /createException\s*:\s*function\s*\(\)\s*\{\s*try\s*\{\s*this\.undef\(\);\s*$/.test(parts[i - 1]);
    out += CAUGHT + (deliberate ? "" : REPORT) + parts[i];
  }
  return out;
}

export function buildLibrary(root = here) {
  let out = "";
  for (const part of PARTS) {
    let text = readFileSync(join(root, part), "utf8");
    if (part === STACKTRACE) {
      text = wrapStackTrace(text);
    }
    if (!text.endsWith("\n")) {
      text += "\n";
    }
    out += text;
  }
  return out;
}

function byteList(text) {
  const bytes = Buffer.from(text, "utf8");
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) {
    lines.push(Array.from(bytes.subarray(i, i + 24), (b) => String(b)).join(","));
  }
  return lines.join(",\n") + "\n";
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const [outJs, outBytes] = process.argv.slice(2);
  if (!outJs) {
    console.error("usage: node build.mjs <out.js> [<out-bytes.inc>]");
    process.exit(2);
  }
  const text = buildLibrary();
  mkdirSync(dirname(outJs), { recursive: true });
  writeFileSync(outJs, text);
  if (outBytes) {
    mkdirSync(dirname(outBytes), { recursive: true });
    writeFileSync(outBytes, byteList(text));
  }
}
