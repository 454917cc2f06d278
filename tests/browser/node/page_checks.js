// What the browser scripts (check.js, journeys.js) hold against a page, in one
// place: console errors and uncaught page errors, sub-resources that failed or
// answered >= 400, axe-core violations of impact "critical" or "serious", and
// at phone width a page wider than the screen.
import { readFileSync } from "fs";
import { createRequire } from "module";
import { chromium } from "playwright-core";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const reported = new Set(["critical", "serious"]);

// The desktop and the phone the pages are checked at.
export const widths = [
  { width: 1280, options: { viewport: { width: 1280, height: 900 } } },
  { width: 375, options: { viewport: { width: 375, height: 812 }, isMobile: true, hasTouch: true } },
];

// Debian's Chromium (or `executablePath`), headless, with nothing of its own on the network.
export function launch(executablePath) {
  return chromium.launch({
    executablePath: executablePath ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-background-networking", "--disable-component-update"],
  });
}

// Logs `context` in to the back office of the site at `base`.
export async function logIn(context, base, password) {
  const page = await context.newPage();
  await page.goto(base + "/manager/default.asp");
  await page.fill("input[name=password]", password);
  await Promise.all([page.waitForNavigation(), page.press("input[name=password]", "Enter")]);
  const shown = page.url();
  await page.close();
  if (shown.includes("default.asp") || shown.includes("login")) throw new Error("back-office login failed at " + shown);
}

// Starts listening to `page`: what goes wrong in it is collected until `take()`
// hands it over (and starts afresh); `pending()` counts requests on their way.
export function watch(page) {
  let seen = { console: [], failed: [] };
  let pending = 0;
  const answered = new Set();
  page.on("console", (message) => {
    // A failed load also logs itself here; it is reported once, as a failed resource.
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) {
      seen.console.push(message.text());
    }
  });
  page.on("pageerror", (error) => seen.console.push("uncaught: " + error.message));
  page.on("request", () => ++pending);
  page.on("requestfinished", () => --pending);
  page.on("requestfailed", (request) => {
    --pending;
    // A streamed answer that the page's script has read to its end can still be
    // reported as aborted (the reader let go before the browser marked it done),
    // and so is an answer the browser saves as a download: once its status has
    // come, what became of its body is the page's (or the download's) to show.
    // A frame's page cut short by the page around it moving on (a work frame's
    // answer that shows the whole page again) is left behind, not failed.
    const aborted = request.failure()?.errorText === "net::ERR_ABORTED";
    if (aborted && (answered.has(request) || (request.isNavigationRequest() && request.frame() !== page.mainFrame()))) {
      return;
    }
    seen.failed.push(request.url() + " (" + (request.failure()?.errorText ?? "failed") + ")");
  });
  page.on("response", (response) => {
    answered.add(response.request());
    if (response.status() >= 400) seen.failed.push(response.url() + " (" + response.status() + ")");
  });
  return {
    pending: () => pending,
    take() {
      const taken = seen;
      seen = { console: [], failed: [] };
      return taken;
    },
  };
}

// The outermost elements that reach past the right edge of a `width` wide screen.
function overflowing(width) {
  const wide = [];
  const walk = (element) => {
    for (const child of element.children) {
      const box = child.getBoundingClientRect();
      if (box.right > width + 1 && getComputedStyle(child).position !== "fixed") {
        const id = child.id ? "#" + child.id : "";
        const cls = typeof child.className === "string" && child.className ? "." + child.className.split(/\s+/).join(".") : "";
        wide.push(child.tagName.toLowerCase() + id + cls + " (" + Math.round(box.right) + "px)");
      } else {
        walk(child);
      }
      if (wide.length >= 5) return;
    }
  };
  walk(document.body);
  return { scrollWidth: document.documentElement.scrollWidth, elements: wide };
}

// The page as it stands: its axe-core violations that count and, below 1000
// px, how it reaches past the screen ("overflow", only when it does).
export async function audit(page, width) {
  await page.addScriptTag({ content: axeSource });
  const axe = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"], iframes: false }));
  const result = { violations: [] };
  for (const violation of axe.violations) {
    if (!reported.has(violation.impact)) continue;
    result.violations.push({
      id: violation.id,
      impact: violation.impact,
      help: violation.help,
      nodes: violation.nodes.map((node) => ({ target: node.target.join(" "), html: node.html })),
    });
  }
  if (width < 1000) {
    const wide = await page.evaluate(overflowing, width);
    if (wide.scrollWidth > width) result.overflow = wide;
  }
  return result;
}
