// Walks a demo site end to end in Debian's Chromium, as its visitor and then
// its owner would, once per screen width (each width on a site of its own),
// and holds against every page the journey opens what check.js holds against
// a page (page_checks.js). Writes a screenshot at each key step.
//
// node journeys.js PLAN.json prints {"steps": [...], "pages": [...], "screenshots": [...]}.
// The plan: {"runs": [{"width": 1280, "base": "http://127.0.0.1:PORT"}, ...],
//   "password": "...", "newPassword": "...", "code": "the verification code every picture shows",
//   "screenshots": "DIR", "chromium": "/usr/bin/chromium"}
// A step is {"width", "step", "ok", "detail"}; a page is a check.js result; a
// screenshot is {"file", "shows"}.
import { readFileSync } from "fs";
import path from "path";
import { audit, launch, watch, widths } from "./page_checks.js";

const plan = JSON.parse(readFileSync(process.argv[2], "utf8"));
// Every wait is bounded: a journey that stalls fails its step instead of hanging.
const timeout = 15000;
const steps = [];
const pages = [];
const screenshots = [];

// One browser tab walking one site at one width.
class Walk {
  constructor(page, width, base) {
    this.page = page;
    this.width = width;
    this.base = base;
    this.watched = watch(page);
    // The person means what they do: every confirmation a page asks for is accepted.
    page.on("dialog", (dialog) => dialog.accept().catch(() => {}));
  }

  // Records the result of one step of the journey.
  expect(step, ok, detail = "") {
    steps.push({ width: this.width, step, ok: !!ok, detail: ok ? "" : detail });
  }

  // Checks the page the journey is on and records it under `name`.
  async checked(name, status = 200) {
    const found = await audit(this.page, this.width);
    const address = this.page.url().replace(this.base, "");
    pages.push({ name, address, width: this.width, status, ...this.watched.take(), ...found });
  }

  async open(name, address) {
    const answer = await this.page.goto(this.base + address, { timeout });
    await this.checked(name, answer ? answer.status() : 0);
  }

  // Runs `action`, which leads to another page, and checks that page.
  async follow(name, action) {
    const [answer] = await Promise.all([this.page.waitForNavigation({ timeout }), action()]);
    await this.checked(name, answer ? answer.status() : 0);
  }

  async shot(step, shows) {
    const file = `journey-${this.width}-${step}.png`;
    await this.page.screenshot({ path: path.join(plan.screenshots, file), fullPage: true });
    screenshots.push({ file, shows });
  }

  // The site's menu, unfolded first on a phone.
  async menuLink(name) {
    const fold = this.page.locator("label.fold-label");
    if (await fold.isVisible()) await fold.tap();
    return this.page.locator("#nav, .top nav").first().getByRole("link", { name, exact: true });
  }

  text(selector = "body") {
    return this.page.locator(selector).first().innerText({ timeout });
  }
}

// A picture as the owner's camera would give one: a PNG drawn by the browser.
async function picture(page) {
  const data = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 480;
    canvas.height = 320;
    const g = canvas.getContext("2d");
    const sky = g.createLinearGradient(0, 0, 0, 320);
    sky.addColorStop(0, "#2b6cb0");
    sky.addColorStop(1, "#bee3f8");
    g.fillStyle = sky;
    g.fillRect(0, 0, 480, 320);
    g.fillStyle = "#2f855a";
    g.fillRect(0, 230, 480, 90);
    g.fillStyle = "#fff";
    g.font = "bold 40px sans-serif";
    g.fillText("新厂房", 160, 140);
    return canvas.toDataURL("image/png").split(",")[1];
  });
  return { name: "factory.png", mimeType: "image/png", buffer: Buffer.from(data, "base64") };
}

async function visitor(walk, run) {
  const { page } = walk;
  await walk.open("home", "/");
  walk.expect("the home page shows the site's name", (await walk.text("#head")).includes("华星科技"));
  await walk.shot("home", "the demo's home page as a visitor first sees it");

  await walk.follow("news-list", async () => (await walk.menuLink("新闻中心")).click());
  // The list starts with the newest article, which has no next one: the second has.
  const listed = page.locator("a[href*='NewsDetail.asp']").nth(1);
  const articleTitle = (await listed.innerText({ timeout })).trim();
  await walk.follow("article", () => listed.click());
  walk.expect("the article opened from the news list shows its title", (await walk.text()).includes(articleTitle),
    articleTitle);
  // The innermost cell that says 下一篇 (the page's layout tables hold it too).
  const next = page.locator("td", { hasText: "下一篇" }).last().locator("a");
  const nextTitle = (await next.innerText({ timeout })).trim();
  await walk.follow("next-article", () => next.click());
  walk.expect("the next-article link opens the next article", nextTitle !== "没有了" &&
    (await walk.text()).includes(nextTitle), nextTitle);
  await walk.shot("article", "the next news article, reached from the news list through an article and its 下一篇 link");

  await walk.follow("product-list", async () => (await walk.menuLink("产品展示")).click());
  const product = page.locator("a[href*='ProsDetail.asp']:has(img)").first();
  const productName = await product.locator("img").getAttribute("alt");
  await walk.follow("product", () => product.click());
  const productPicture = page.locator(`img[alt="${productName}"]`).first();
  const pictureShown = await productPicture.evaluate((img) => img.complete && img.naturalWidth > 0);
  walk.expect("the product page shows its price and its picture",
    /价格：￥\d+/.test(await walk.text()) && pictureShown, productName);
  await walk.shot("product", "a product's page with its picture and its price (价格：￥…)");

  await walk.follow("download-list", async () => (await walk.menuLink("下载中心")).click());
  const file = page.locator("a[href*='FileDetail.asp']").first();
  const fileTitle = (await file.innerText({ timeout })).trim();
  await walk.follow("download", () => file.click());
  const [download] = await Promise.all([
    page.waitForEvent("download", { timeout }),
    page.getByRole("link", { name: "下载", exact: true }).click(),
  ]);
  const fileName = download.suggestedFilename();
  const downloaded = await download.path();
  walk.expect("the download arrives as a file under its name", fileName.startsWith(fileTitle) &&
    /\.\w+$/.test(fileName) && downloaded && readFileSync(downloaded).length > 0, fileTitle + " / " + fileName);
  await walk.shot("download", "a download's detail page, whose 下载 link delivered the file under its own name");

  await walk.follow("guestbook", async () => (await walk.menuLink("在线留言")).click());
  // The tags' forms sit in tables, which hold their fields but not their <form>.
  const post = page.locator("fieldset.GuestInfoPost_Tab");
  await post.getByLabel("姓名").fill("旅程访客");
  await post.getByLabel("标题").fill(run.message);
  await post.getByLabel("内容").fill("请问有没有样品？");
  // The code goes into the session when the picture loads.
  await post.locator("img[src='/include/Radcode.asp']").evaluate((img) => img.complete ||
    new Promise((loaded) => img.addEventListener("load", loaded)));
  await post.getByLabel("校验码").fill(plan.code);
  await walk.follow("guestbook-posted", () => post.locator("input[name=g_Post]").click());
  walk.expect("a posted message waits for the owner's approval",
    (await walk.text()).includes("留言成功!您发表的留言需要管理员审核通过后才能显示"));
  await walk.shot("guestbook", "the guestbook's answer to the visitor's message: it waits for the owner's approval");

  await walk.follow("order", async () => (await walk.menuLink("在线订单")).click());
  const order = page.locator("table.OnlineOrdTab");
  await walk.follow("order-refused", () => order.getByRole("button", { name: "确定" }).click());
  const refusal = await walk.text(".OrderRefusal");
  walk.expect("an empty order is refused, naming the fields it lacks", refusal.includes("订单未提交") &&
    refusal.includes("姓名") && refusal.includes("电话"), refusal);
  await walk.shot("order-refused", "the order form sent empty: refused, naming the fields that must be filled in");
  await order.getByLabel("姓名").fill("旅程客户");
  await order.getByLabel("电话").fill("0571-7654321");
  await order.getByLabel("产品").selectOption({ label: "智能仪表" });
  await order.getByLabel("备注").fill("需要三台");
  await walk.follow("order-sent", () => order.getByRole("button", { name: "确定" }).click());
  walk.expect("a full order is accepted", (await walk.text()).includes("提交成功"));
  await walk.shot("order", "the order form's answer to a full order: 提交成功!");

  await walk.open("order-form", "/17");
  await walk.follow("registration", () => page.getByRole("button", { name: "注 册" }).click());
  walk.expect("the login box's registration button leads to the registration page",
    page.url().endsWith("/user/Reg.asp"), page.url());
  await walk.shot("registration", "the registration page, reached by the login box's 注 册 button");
}

async function owner(walk, run) {
  const { page } = walk;
  const logIn = async (password, name) => {
    await walk.open(name, "/manager/default.asp");
    await page.fill("input[name=password]", password);
    await walk.follow(name + "-done", () => page.press("input[name=password]", "Enter"));
    return page.url().includes("/manager/index.asp");
  };
  walk.expect("the owner logs in", await logIn(plan.password, "login"));
  await walk.shot("back-office", "the back office's home page, just after the owner logged in");

  await walk.open("settings", "/manager/settings.asp");
  await page.getByLabel("网站名称").fill(run.siteName);
  await walk.follow("settings-saved", () => page.getByRole("button", { name: "保存设置" }).click());
  await walk.open("renamed-home", "/");
  walk.expect("the new site name shows on the public home page", (await walk.text("#head")).includes(run.siteName));
  await walk.shot("renamed", "the public home page under the site name the owner just saved in 网站设置");

  await walk.open("boards", "/manager/boards.asp");
  const add = page.locator("form[action='/manager/board_add.asp']");
  await add.getByLabel("栏目名称").fill("旅程新闻");
  await add.getByLabel("栏目类型").selectOption("NewsInfo");
  await walk.follow("board-added", () => add.getByRole("button", { name: "添加栏目" }).click());
  const boardRow = page.locator("table.list tr", { hasText: "旅程新闻" });
  const board = (await boardRow.locator("td").nth(1).innerText({ timeout })).trim();
  walk.expect("the new board is listed", /^\d+$/.test(board), board);
  await walk.shot("board", "栏目管理 with the news board 旅程新闻 the owner added, and the notice saying so");

  await walk.open("article-new", `/manager/content_edit.asp?BoardId=${board}`);
  await page.fill("input[name=Title]", run.article);
  const editor = page.locator(".ql-editor");
  await editor.click();
  await page.keyboard.type("第一行：新厂房落成。");
  await page.keyboard.press("Enter");
  await page.keyboard.type("第二行：欢迎参观。");
  await page.keyboard.press("Enter");
  const [chooser] = await Promise.all([page.waitForEvent("filechooser", { timeout }),
    page.getByRole("button", { name: "插入图片" }).click()]);
  await chooser.setFiles(await picture(page));
  await editor.locator("img").waitFor({ timeout });
  await walk.shot("editor", "the owner's article in the editor: two typed lines and a picture put in with the editor's picture button");
  await walk.follow("article-saved", () => page.getByRole("button", { name: "保存" }).click());
  await walk.open("board-public", `/${board}/`);
  await walk.follow("article-public", () => page.getByRole("link", { name: run.article, exact: true }).click());
  const body = page.locator("p", { hasText: "第一行：新厂房落成。" });
  const lines = await page.evaluate(() => {
    const first = [...document.querySelectorAll("p")].find((p) => p.textContent.includes("第一行"));
    const second = first && first.nextElementSibling;
    const img = document.querySelector("img[src*='/UploadFile/']");
    return { apart: !!second && second.textContent.includes("第二行"),
      picture: !!img && img.complete && img.naturalWidth > 0 };
  });
  walk.expect("the article shows on the public page with its line breaks and its picture",
    (await body.count()) === 1 && lines.apart && lines.picture, JSON.stringify(lines));
  await walk.shot("article-public", "the new article on the public site: its two lines as two paragraphs, the picture below them");

  await walk.open("product-new", "/manager/content_edit.asp?BoardId=14");
  await page.getByLabel("产品名称").fill(run.product);
  await page.getByLabel("价格").fill("3280");
  await walk.follow("product-saved", () => page.getByRole("button", { name: "保存" }).click());
  await walk.open("product-list-public", "/14/");
  const listed = page.locator("td", { hasText: run.product }).last();
  walk.expect("the new product is listed with its price", (await listed.innerText({ timeout })).includes("价格：￥3280"));
  await walk.shot("product-added", "the public product list with the owner's new product and its price ￥3280");

  await walk.open("guestbook-manager", "/manager/guestbook.asp?BoardId=16");
  const message = () => page.locator("table.list tr", { hasText: run.message }).first();
  walk.expect("the visitor's message waits for approval", (await message().innerText({ timeout })).includes("待审核"));
  await walk.follow("guestbook-approved", () => message().getByRole("button", { name: "通过审核" }).click());
  await message().getByLabel("回复内容").fill(run.reply);
  await walk.follow("guestbook-replied", () => message().getByRole("button", { name: "回复" }).click());
  await walk.shot("moderation", "留言管理 after approving the visitor's message and answering it: the reply listed under it");
  await walk.open("guestbook-public", "/16/");
  await walk.follow("thread-public", () => page.getByRole("link", { name: run.message, exact: true }).click());
  const thread = await walk.text();
  walk.expect("the approved message shows with the reply under it", thread.indexOf(run.message) >= 0 &&
    thread.indexOf(run.reply) > thread.indexOf(run.message));
  await walk.shot("thread", "the public thread page: the approved message with the owner's reply under it");

  await walk.open("orders", "/manager/orders.asp");
  const placed = () => page.locator("table.list tr", { hasText: "旅程客户" });
  const heads = await walk.text("table.list tr");
  walk.expect("the orders are listed under their fields' labels, the product by its name",
    ["姓名", "电话", "产品"].every((label) => heads.includes(label)) &&
    (await placed().innerText()).includes("智能仪表"), heads);
  await walk.follow("order-view", () => placed().getByRole("link", { name: "查看" }).click());
  const shown = await walk.text("table.list");
  walk.expect("an order's page lists each value by its label", shown.includes("姓名\t旅程客户") &&
    shown.includes("产品\t智能仪表") && shown.includes("备注\t需要三台"), shown);
  await walk.shot("order-view", "an order's own page: each value beside its field's label, the product by name");
  await walk.follow("order-handled", () => page.getByRole("button", { name: "标记为已处理" }).click());
  await walk.open("orders-handled", "/manager/orders.asp");
  walk.expect("the order is marked handled", (await placed().innerText()).includes("已处理"));
  const [csv] = await Promise.all([page.waitForEvent("download", { timeout }),
    page.getByRole("link", { name: "导出 CSV" }).click()]);
  const exported = readFileSync(await csv.path());
  walk.expect("the orders export as a CSV file that starts with the BOM", csv.suggestedFilename().endsWith(".csv") &&
    exported.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])) && exported.toString().includes("旅程客户"),
  csv.suggestedFilename());
  await walk.shot("orders", "订单管理 after the owner marked the visitor's order handled (已处理) and exported the orders as CSV");

  await walk.open("articles", `/manager/content.asp?BoardId=${board}`);
  const row = page.locator("table.list tr", { hasText: run.article });
  // Sent as a browser without scripts sends it: the back office asks on a page of its own.
  await walk.follow("delete-confirm", () => row.locator("form[action='/manager/content_delete.asp']")
    .evaluate((form) => form.submit()));
  walk.expect("deleting an article asks first", (await walk.text()).includes(run.article));
  await walk.shot("delete-confirm", "the page that asks before the article is deleted (as a browser without scripts is asked)");
  await walk.follow("deleted", () => page.getByRole("button", { name: "确定删除" }).click());
  walk.expect("the deletion is confirmed by name", (await walk.text()).includes(`已删除新闻“${run.article}”`));
  await walk.shot("deleted", "the board's article list after the deletion, saying 已删除新闻“…”");

  await walk.open("backups", "/manager/BakOrGet.asp");
  await page.getByLabel("备份文件名").fill(run.backup);
  // The backup runs in the page's work frame, whose answer shows the page again with its notice.
  await walk.follow("backed-up", () => page.getByRole("button", { name: "备份整个网站" }).click());
  const notice = await walk.text("#partNotice");
  walk.expect("the backup is made and listed", notice.includes("系统备份成功") &&
    (await page.locator("table.list tr", { hasText: run.backup }).count()) === 1, notice);
  await walk.shot("backup", "备份与恢复 with the notice 系统备份成功 and the new backup in the list");
  const backupRow = page.locator("table.list tr", { hasText: run.backup });
  await walk.follow("restored", () => backupRow.getByRole("button", { name: "恢复" }).click());
  const restored = await walk.text(".main");
  walk.expect("the restore says what it restored and where the site as it was went",
    restored.includes(`已从备份 ${run.backup} 恢复网站`) && restored.includes("before-restore-"), restored);
  await walk.shot("restored", "the page after restoring that backup: what was restored, and the backup of the site as it was");

  await walk.open("password", "/manager/password.asp");
  await page.getByLabel("原密码").fill(plan.password);
  await page.getByLabel(/^新密码/).fill(plan.newPassword);
  await page.getByLabel("再次输入新密码").fill(plan.newPassword);
  await walk.follow("password-changed", () => page.getByRole("button", { name: "修改密码" }).click());
  await walk.follow("logged-out", () => page.getByRole("button", { name: "退出登录" }).click());
  walk.expect("the owner logs in with the new password", await logIn(plan.newPassword, "login-again"));
  await walk.shot("new-password", "the back office's home page after logging in again with the new password");
}

const browser = await launch(plan.chromium);
try {
  for (const run of plan.runs) {
    const { options } = widths.find((w) => w.width === run.width);
    const named = {
      message: `旅程留言 ${run.width}`,
      reply: `谢谢来信 ${run.width}`,
      siteName: `星河科技 ${run.width}`,
      article: `新厂房落成 ${run.width}`,
      product: `旅程控制器 HX-${run.width}`,
      backup: `journey-${run.width}.zip`,
    };
    for (const [who, journey] of [["visitor", visitor], ["owner", owner]]) {
      const context = await browser.newContext({ ...options, acceptDownloads: true });
      context.setDefaultTimeout(timeout);
      const walk = new Walk(await context.newPage(), run.width, run.base);
      try {
        await journey(walk, { ...run, ...named });
      } catch (error) {
        walk.expect(`the ${who}'s journey goes on to its end`, false, String(error).split("\n")[0] + " at " +
          walk.page.url());
      }
      await context.close();
    }
  }
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify({ steps, pages, screenshots }));
