// Loads pages in Debian's Chromium at a desktop and a phone width and reports,
// per page and width, what a visitor's browser would hold against it: console
// errors and uncaught page errors, sub-resources that failed or answered
// >= 400, axe-core violations of impact "critical" or "serious", and at phone
// width a page wider than the screen. Writes a screenshot of each.
//
// node check.js PLAN.json prints {"results": [...]} as JSON. The plan:
//   {"base": "http://127.0.0.1:PORT", "password": "...", "screenshots": "DIR",
//    "pages": [{"name": "news-list", "address": "/13", "loggedIn": false,
//               "click": "button caption", "expect": "text shown after the click"}]}
// Pages with "loggedIn" are visited after logging in to the back office with
// the password; the others without a login.
import { readFileSync } from "fs";
import { createRequire } from "module";
import path from "path";
import { chromium } from "playwright-core";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const plan = JSON.parse(readFileSync(process.argv[2], "utf8"));
const widths = [
  { width: 1280, options: { viewport: { width: 1280, height: 900 } } },
  { width: 375, options: { viewport: { width: 375, height: 812 }, isMobile: true, hasTouch: true } },
];
const reported = new Set(["critical", "serious"]);
// The time a loaded page's own scripts and timers get before it is checked.
const settleMs = 300;

async function logIn(context) {
  const page = await context.newPage();
  await page.goto(plan.base + "/manager/default.asp");
  await page.fill("input[name=password]", plan.password);
  await Promise.all([page.waitForNavigation(), page.press("input[name=password]", "Enter")]);
  const shown = page.url();
  await page.close();
  if (shown.includes("default.asp") || shown.includes("login")) throw new Error("back-office login failed at " + shown);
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

// A folded menu (label.fold-label before #nav or the back office's nav): "none"
// when the page has none, "opens" when it is hidden and a tap on its label shows it.
async function fold(page) {
  const label = page.locator("label.fold-label");
  if ((await label.count()) === 0) return "none";
  const menu = page.locator("#nav, .top nav").first();
  if (await menu.isVisible()) return "shown before the tap";
  await label.tap();
  return (await menu.isVisible()) ? "opens" : "stays hidden after the tap";
}

async function check(context, entry, width) {
  const page = await context.newPage();
  const result = { name: entry.name, address: entry.address, width, console: [], failed: [], violations: [] };
  page.on("console", (message) => {
    // A failed load also logs itself here; it is reported once, as a failed resource.
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) {
      result.console.push(message.text());
    }
  });
  page.on("pageerror", (error) => result.console.push("uncaught: " + error.message));
  // Requests on their way, so that the page is not closed under one (which would cut it off).
  let pending = 0;
  page.on("request", () => ++pending);
  page.on("requestfinished", () => --pending);
  const answered = new Set();
  page.on("requestfailed", (request) => {
    --pending;
    // A streamed answer that the page's script has read to its end can still be
    // reported as aborted (the reader let go before the browser marked it done):
    // once its status has come, what became of its body is the script's to show.
    if (answered.has(request) && request.failure()?.errorText === "net::ERR_ABORTED") return;
    result.failed.push(request.url() + " (" + (request.failure()?.errorText ?? "failed") + ")");
  });
  page.on("response", (response) => {
    answered.add(response.request());
    if (response.status() >= 400) result.failed.push(response.url() + " (" + response.status() + ")");
  });
  // Pop-up windows a page opens are the page's business, not a page of the plan.
  page.on("popup", (opened) => opened.close().catch(() => {}));

  const answer = await page.goto(plan.base + entry.address, { waitUntil: "load" });
  result.status = answer ? answer.status() : 0;
  await page.waitForTimeout(settleMs);

  await page.addScriptTag({ content: axeSource });
  const axe = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"], iframes: false }));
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
  await page.screenshot({ path: path.join(plan.screenshots, `browser-${entry.name}-${width}.png`), fullPage: true });
  if (width < 1000) result.fold = await fold(page);

  if (entry.click) {
    await page.getByRole("button", { name: entry.click }).click();
    if (entry.expect) await page.getByText(entry.expect).first().waitFor({ timeout: 10000 }).catch(() => {});
    for (let waited = 0; pending > 0 && waited < 10000; waited += 100) await page.waitForTimeout(100);
    result.afterClick = (await page.evaluate(() => document.body ? document.body.innerText : "")).trim();
    await page.screenshot({ path: path.join(plan.screenshots, `browser-${entry.name}-clicked-${width}.png`), fullPage: true });
  }
  await page.close();
  return result;
}

const browser = await chromium.launch({
  executablePath: plan.chromium ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-background-networking", "--disable-component-update"],
});
const results = [];
try {
  for (const { width, options } of widths) {
    const guest = await browser.newContext(options);
    let owner = null;
    for (const entry of plan.pages) {
      let context = guest;
      if (entry.loggedIn) {
        if (!owner) {
          owner = await browser.newContext(options);
          await logIn(owner);
        }
        context = owner;
      }
      try {
        results.push(await check(context, entry, width));
      } catch (error) {
        results.push({ name: entry.name, address: entry.address, width, error: String(error) });
      }
    }
    await guest.close();
    if (owner) await owner.close();
  }
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify({ results }));
