/*
 * Builds and serves the back-office pages. For each request, a Call bundles the request and
 * response, the login's form token and the site name; a handler fills it, and Serve returns its
 * status, content type and any download. Pages are rendered from templates read once per folder
 * and shared: the named page template is set inside "layout" together with the token, the title,
 * the site name and a notice. Form tokens and the notices carried by redirects after a change are
 * both HMACs of the login value under the cookie signer, each under its own purpose name, and both
 * are compared in constant time. ShowAsItGoes streams a page in pieces around a marker, and
 * Confirmed turns an unconfirmed form into a page that posts it again.
 */
#include "server/back_office/manager_pages.h"

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "host/core/error.h"
#include "host/html_text.h"
#include "host/log.h"
#include "host/program_files.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "server/repository/site_settings_repository.h"
#include "template/vex_template.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// The HMAC of the login value under this name is the login's form token.
constexpr const char* kTokenPurpose = "ManagerFormToken";
// The HMAC of the login value and a "done" message under this name signs the message.
constexpr const char* kDonePurpose = "ManagerDoneMessage";
// These are the query fields of the address Done redirects to: the message, then its signature.
constexpr const char* kDoneField = "done";
constexpr const char* kDoneSignatureField = "sig";

// The page templates of a folder, read once and shared by every site of the process (a server of
// many sites would otherwise keep a copy per open site).
std::shared_ptr<const std::map<std::string, std::string>> TemplatesOf(const std::string& folder) {
  static std::mutex mutex;
  // Holding weak pointers means a folder's templates are freed once no ManagerPages holds them and
  // are read again by the next one; while any instance holds them, later callers share the same
  // copy.
  static std::map<std::string, std::weak_ptr<const std::map<std::string, std::string>>> read;
  std::lock_guard lock(mutex);
  if (auto kept = read[folder].lock()) return kept;
  auto templates = std::make_shared<std::map<std::string, std::string>>();
  std::error_code ec;
  // An error ends the loop without throwing, and files other than .html are skipped. Each file is
  // keyed by its name without the extension, so layout.html becomes "layout".
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".html") continue;
    (*templates)[it->path().stem().string()] =
        text::ReadFileBytes(it->path().string(), it->path().filename().string());
  }
  // A missing or empty folder is only logged, and the empty set is still cached; Render then
  // throws when any page is asked for.
  if (ec || templates->empty()) {
    host::Log(host::LogLevel::kError,
              "back-office page templates not found in " + folder + (ec ? ": " + ec.message() : std::string()));
  }
  read[folder] = templates;
  return templates;
}

}  // namespace

ManagerPages::ManagerPages(const host::CookieSigner& signer, BackOfficeLogin& login, const std::string& templateFolder)
    : signer_(signer), login_(login), templates_(TemplatesOf(templateFolder)) {}

std::string ManagerPages::TemplateFolder() {
  if (const char* over = std::getenv("ZEFRA_MANAGER_TEMPLATES")) return over;
  return host::DataFolder("manager/templates", ZEFRA_MANAGER_TEMPLATE_DIR);
}

std::string ManagerPages::Mac(std::string_view purpose, std::string_view value) const {
  const std::string signedValue = signer_.Sign(purpose, value);
  return signedValue.substr(signedValue.rfind('|') + 1);
}

std::string ManagerPages::TokenOf(const std::string& login) const { return Mac(kTokenPurpose, login); }

bool ManagerPages::FormTokenValid(const host::Request& request, const std::string& login) const {
  const std::string sent = request.Form(kTokenField);
  const std::string expected = TokenOf(login);
  // The sizes are compared first because sodium_memcmp compares a fixed length; its time does not
  // depend on where the bytes differ.
  return sent.size() == expected.size() && sodium_memcmp(sent.data(), expected.data(), sent.size()) == 0;
}

ManagerPages::Call ManagerPages::CallOf(const std::string& login, const host::ConnectionPtr& connection,
                                        const std::string& remoteAddress) const {
  const host::HostContext& context = host::CurrentContext();
  // Status starts at 200 and the content type and download fields start empty, so a handler sets
  // only what its answer needs.
  return {*context.request, *context.response, connection, remoteAddress, TokenOf(login), SiteName(connection),
          200, login, {}, {}, {}};
}

ManagerPages::Served ManagerPages::Serve(Handler handler, const std::string& login,
                                         const host::ConnectionPtr& connection, const std::string& remoteAddress) {
  Call call = CallOf(login, connection, remoteAddress);
  handler(*this, call);
  return {call.status, std::move(call.contentType), std::move(call.downloadBody), std::move(call.downloadName)};
}

int ManagerPages::Refuse(bool postOnly, const std::string& path, const std::string& login,
                         const host::ConnectionPtr& connection, const std::string& remoteAddress) {
  Call call = CallOf(login, connection, remoteAddress);
  // A form sent without POST gets 405 and no log line; a post without the right token gets 403 and
  // a warning naming the path and address.
  if (postOnly) {
    ShowNotice(call, "操作被拒绝", "此操作只接受表单提交。", true, "/manager/index.asp");
    return 405;
  }
  host::Log(host::LogLevel::kWarning, "back-office form " + path + " from " + remoteAddress +
                                          " refused: missing or wrong token");
  ShowNotice(call, "操作被拒绝", "表单已失效，请重新打开页面后再提交。", true, "/manager/index.asp");
  return 403;
}

void ManagerPages::Home(ManagerPages& pages, Call& call) {
  pages.Show(call, "后台首页", "home", [](vexTemplate&) {});
}

std::string ManagerPages::SiteName(const host::ConnectionPtr& connection) {
  return SiteSettingsRepository(connection).SiteName();
}

void ManagerPages::Show(Call& call, std::string_view title, const std::string& name, const Fill& fill,
                        std::string_view notice, bool failed) {
  call.response.Write(Render(call, title, name, fill, notice, failed));
}

std::string ManagerPages::Render(Call& call, std::string_view title, const std::string& name, const Fill& fill,
                                 std::string_view notice, bool failed) {
  const auto layout = templates_->find("layout");
  const auto content = templates_->find(name);
  if (layout == templates_->end() || content == templates_->end()) {
    throw Error("back-office page template " + name + " or the layout is missing");
  }
  vexTemplate page;
  // Page templates hold style sheets and scripts: braces that are no variable stay as they are.
  page.set_unknowns("keep");
  page.set_file("layout", layout->second);
  page.set_file("content", content->second);
  page.set_var("Token", call.token);
  SetText(page, "Title", title);
  SetText(page, "SiteName", call.siteName.empty() ? "网站" : call.siteName);
  // A verified done message from the address is used only when the caller passes no notice of its
  // own.
  const std::string done = notice.empty() ? DoneMessage(call) : std::string();
  if (!done.empty()) notice = done;
  page.set_var("Notice", notice.empty() ? std::string()
                                        : "<p class=\"" + std::string(failed ? "error" : "done") + "\">" +
                                              Escape(notice) + "</p>");
  // The fill runs after the shared variables are set; the content is parsed into "Content" before
  // the layout is parsed, so the layout can hold it.
  fill(page);
  page.parse("Content", "content");
  page.parse("Out", "layout");
  return page.p("Out");
}

void ManagerPages::ShowAsItGoes(Call& call, std::string_view title, std::string_view backAddress,
                                const std::function<void(const Say& say)>& work) {
  // Stands for the lines in the rendered page; no escaped value can hold it.
  constexpr std::string_view kLines = "<!-- lines -->";
  const std::string whole =
      Render(call, title, "progress", [&](vexTemplate& page) {
        page.set_var("Lines", kLines);
        SetText(page, "BackAddress", backAddress);
      }, {}, false);
  // The page is rendered once with the marker standing for the lines. The part before the marker
  // is sent and flushed at once, each line follows as work says it, and the part after the marker
  // ends the page.
  const std::size_t cut = whole.find(kLines);
  if (cut == std::string::npos) throw Error("back-office page template progress holds no {Lines}");
  call.response.Write(std::string_view(whole).substr(0, cut));
  call.response.Flush();
  work([&](std::string_view line, bool failed) {
    // Each line is escaped, given the class "error" or "step", and flushed so it shows while work
    // continues.
    call.response.Write("<p class=\"" + std::string(failed ? "error" : "step") + "\">" + Escape(line) + "</p>\n");
    call.response.Flush();
  });
  call.response.Write(std::string_view(whole).substr(cut + kLines.size()));
}

void ManagerPages::ShowNotice(Call& call, std::string_view title, std::string_view notice, bool failed,
                              std::string_view backAddress) {
  Show(call, title, "notice", [&](vexTemplate& page) { SetText(page, "BackAddress", backAddress); }, notice, failed);
}

void ManagerPages::Done(Call& call, const std::string& address, std::string_view message) const {
  // The login and message are joined by a newline before signing, so a done address only verifies
  // for the login it was made for.
  const std::string signature = Mac(kDonePurpose, call.login + '\n' + std::string(message));
  // The separator is '&' when the address already holds a query, else '?'; the message is
  // percent-encoded as CP936 text.
  call.response.Redirect(address + (address.find('?') == std::string::npos ? "?" : "&") + kDoneField + "=" +
                         PercentEncode(text::ToCp936(message), false) + "&" + kDoneSignatureField + "=" + signature);
}

std::string ManagerPages::DoneMessage(const Call& call) const {
  const std::string message = call.request.QueryString(kDoneField);
  // A missing message and a failed signature both give an empty result, so a changed message is
  // dropped without any notice.
  if (message.empty()) return {};
  const std::string sent = call.request.QueryString(kDoneSignatureField);
  const std::string expected = Mac(kDonePurpose, call.login + '\n' + message);
  if (sent.size() != expected.size() || sodium_memcmp(sent.data(), expected.data(), sent.size()) != 0) return {};
  return message;
}

bool ManagerPages::Confirmed(Call& call, std::string_view title, std::string_view question,
                             std::string_view backAddress) {
  if (call.request.Form(kConfirmedField) == "1") return true;
  Show(call, title, "confirm", [&](vexTemplate& page) {
    SetText(page, "Question", question);
    SetText(page, "Action", call.request.ServerVariable("URL"));
    SetText(page, "BackAddress", backAddress);
    std::string fields;
    // Every posted field except the token and the confirmation flag is repeated as an escaped
    // hidden input, so the repost carries the same values.
    for (const std::string& name : call.request.FormNames()) {
      if (name == kTokenField || name == kConfirmedField) continue;
      fields += "<input type=\"hidden\" name=\"" + Escape(name) + "\" value=\"" + Escape(call.request.Form(name)) +
                "\">";
    }
    page.set_var("Fields", fields);
  });
  // False means nothing has been changed yet; the handler is expected to stop, since the
  // confirmation page is already written.
  return false;
}

std::string ManagerPages::Escape(std::string_view text) {
  return host::BraceFreeText(host::HtmlAttributeText(text));
}

void ManagerPages::FillOptions(vexTemplate& page, std::string_view block, const std::vector<Option>& options,
                               std::string_view current) {
  // The block is cut out of "content" into the variable "<block>List", which is emptied first;
  // each option is then appended, because the third argument of parse is true.
  const std::string list = std::string(block) + "List";
  page.set_block("content", block, list);
  page.set_var(list, "");
  for (const Option& option : options) {
    SetText(page, "Value", option.value);
    SetText(page, "Label", option.label);
    page.set_var("Selected", option.value == current ? " selected" : "");
    page.parse(list, block, true);
  }
}

std::string ManagerPages::FieldValue(const Call& call, bool refused, const char* field, std::string_view stored) {
  // When refused is true, the posted text is shown again so nothing typed is lost; otherwise the
  // stored value is shown.
  return refused ? call.request.Form(field) : std::string(stored);
}

void ManagerPages::SetText(vexTemplate& page, std::string_view name, std::string_view value) {
  page.set_var(name, Escape(value));
}

}  // namespace zefra::server
