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
import path from "path";
import { audit, launch, logIn, watch, widths } from "./page_checks.js";

const plan = JSON.parse(readFileSync(process.argv[2], "utf8"));
// The time a loaded page's own scripts and timers get before it is checked.
const settleMs = 300;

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
  const watched = watch(page);
  // Pop-up windows a page opens are the page's business, not a page of the plan.
  page.on("popup", (opened) => opened.close().catch(() => {}));

  const answer = await page.goto(plan.base + entry.address, { waitUntil: "load" });
  const status = answer ? answer.status() : 0;
  await page.waitForTimeout(settleMs);
  const found = await audit(page, width);
  const result = { name: entry.name, address: entry.address, width, status, ...watched.take(), ...found };
  await page.screenshot({ path: path.join(plan.screenshots, `browser-${entry.name}-${width}.png`), fullPage: true });
  if (width < 1000) result.fold = await fold(page);

  if (entry.click) {
    await page.getByRole("button", { name: entry.click }).click();
    if (entry.expect) await page.getByText(entry.expect).first().waitFor({ timeout: 10000 }).catch(() => {});
    for (let waited = 0; watched.pending() > 0 && waited < 10000; waited += 100) await page.waitForTimeout(100);
    result.afterClick = (await page.evaluate(() => document.body ? document.body.innerText : "")).trim();
    await page.screenshot({ path: path.join(plan.screenshots, `browser-${entry.name}-clicked-${width}.png`), fullPage: true });
  }
  // What went wrong after the check (the click's requests) counts for the page too.
  const later = watched.take();
  result.console.push(...later.console);
  result.failed.push(...later.failed);
  await page.close();
  return result;
}

const browser = await launch(plan.chromium);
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
          await logIn(owner, plan.base, plan.password);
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
