/*
 * Serves the account pages (changing the password, logging out) and the site-settings pages. Each
 * save reads its form, sets status 400 first, and returns through the form-showing helper at the
 * first failed check, so a refused form comes back with its message and a 400 status. Only after
 * every check passes does a save write, set 200 and finish with pages.Done. Saving a password goes
 * through BackOfficeLogin. It checks the old password, then stores the new hash in the site config
 * and on the login object, then issues a fresh cookie. Saving the settings writes three values in
 * one transaction, then updates Common_Class's copies.
 */
#include "server/back_office/manager_account_pages.h"

#include <algorithm>
#include <string>

#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/log.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/repository/site_settings_repository.h"
#include "template/vex_template.h"

namespace zefra::server {
namespace {

// The same key is used to store the value through the connection and to read or update it through
// Common_Class.
constexpr const char* kLinkModeKey = "(\"SysInfo\")(\"stat_IsOpen\")";
constexpr const char* kShopKey = "(\"SysInfo\")(\"shopStatue\")";
// Counted with text::Length, the same way the password length is measured.
constexpr std::size_t kMaxSiteNameLength = 100;

// Each value here both fills the select box and is the only value a save accepts, checked with
// IsChoice.
const std::vector<ManagerPages::Option>& LinkModes() {
  static const std::vector<ManagerPages::Option> modes{
      {"1", "动态地址（.asp）"}, {"2", "伪静态地址（.aspx）"}, {"3", "静态页面（.shtml）"}};
  return modes;
}

const std::vector<ManagerPages::Option>& ShopStates() {
  static const std::vector<ManagerPages::Option> states{{"1", "开启"}, {"0", "关闭"}};
  return states;
}

// An exact match: " 1" or "01" is refused.
bool IsChoice(const std::vector<ManagerPages::Option>& options, const std::string& value) {
  return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.value == value; });
}

// The error text also marks the form as refused; an empty error shows a fresh form.
void ShowPasswordForm(ManagerPages& pages, ManagerPages::Call& call, std::string_view error) {
  pages.Show(call, "修改密码", "password", [](vexTemplate& page) {
    page.set_var("MinLength", std::to_string(ManagerAccountPages::kMinPasswordLength));
  }, error, !error.empty());
}

// The settings form; a refused form (`error`) comes back as it was typed.
void ShowSettingsForm(ManagerPages& pages, ManagerPages::Call& call, std::string_view error) {
  Common_Class common;
  // An empty link mode is shown as choice "1". A shop value other than "1" is shown as "0".
  const std::string linkMode = common.SiteSetting(kLinkModeKey);
  const std::string shop = common.SiteSetting(kShopKey);
  const bool refused = !error.empty();
  pages.Show(call, "网站设置", "settings", [&](vexTemplate& page) {
    // When the form was refused, FieldValue gives back what was posted; otherwise it gives the
    // stored value or the default passed in.
    ManagerPages::SetText(page, "SiteNameValue", ManagerPages::FieldValue(call, refused, "SiteName", call.siteName));
    ManagerPages::FillOptions(page, "mode", LinkModes(),
                              ManagerPages::FieldValue(call, refused, "LinkMode", linkMode.empty() ? "1" : linkMode));
    ManagerPages::FillOptions(page, "shop", ShopStates(),
                              ManagerPages::FieldValue(call, refused, "Shop", shop == "1" ? "1" : "0"));
  }, error, refused);
}

}  // namespace

void ManagerAccountPages::PasswordForm(ManagerPages& pages, ManagerPages::Call& call) {
  ShowPasswordForm(pages, call, {});
}

void ManagerAccountPages::PasswordSave(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string current = call.request.Form("OldPassword");
  const std::string next = call.request.Form("NewPassword");
  // Set before any check, so every early return below answers with 400.
  call.status = 400;
  // The cheap checks on the new password come first. An attempt that fails them never reaches
  // CheckPassword, so it costs no hash and adds no failure to the address's delay.
  if (text::Length(next) < kMinPasswordLength) {
    return ShowPasswordForm(pages, call, "新密码至少" + std::to_string(kMinPasswordLength) + "个字符。");
  }
  if (next != call.request.Form("NewPassword2")) return ShowPasswordForm(pages, call, "两次输入的新密码不一致。");
  // The old password goes through the login's own check, with the same delays after failures and
  // the same limit on checks at once.
  if (!pages.login().CheckPassword(current, call.remoteAddress)) {
    return ShowPasswordForm(pages, call, "原密码有误。");
  }
  const std::string hash = BackOfficeLogin::HashPassword(next);
  host::SiteConfig config = host::SiteConfig::Load(host::CurrentContext().server->siteRoot());
  config.adminPasswordHash = hash;
  // The hash is saved to the site config first and only then set on the login object, so the
  // running server does not use a hash that was never stored.
  config.Save();
  pages.login().SetPasswordHash(hash);
  // The other logins have ended; this one goes on under a new cookie.
  pages.login().Issue(call.response);
  host::Log(host::LogLevel::kInfo, "back-office password changed from " + call.remoteAddress);
  call.status = 200;
  pages.Done(call, "/manager/password.asp", "已修改后台密码。");
}

void ManagerAccountPages::Logout(ManagerPages& pages, ManagerPages::Call& call) {
  pages.login().Logout(call.login, call.response);
}

void ManagerAccountPages::SettingsForm(ManagerPages& pages, ManagerPages::Call& call) {
  ShowSettingsForm(pages, call, {});
}

void ManagerAccountPages::SettingsSave(ManagerPages& pages, ManagerPages::Call& call) {
  // Trimmed first, so a name made only of spaces counts as empty.
  const std::string name = Trim(call.request.Form("SiteName"));
  const std::string linkMode = call.request.Form("LinkMode");
  const std::string shop = call.request.Form("Shop");
  call.status = 400;
  if (name.empty() || text::Length(name) > kMaxSiteNameLength) {
    return ShowSettingsForm(pages, call, "网站名称不能为空，且不超过" + std::to_string(kMaxSiteNameLength) + "个字符。");
  }
  if (!IsChoice(LinkModes(), linkMode) || !IsChoice(ShopStates(), shop)) {
    return ShowSettingsForm(pages, call, "请选择有效的链接方式和购物开关。");
  }
  auto& connection = *call.connection;
  const std::string modId = TemplateInUse(connection);
  // The site name is stored per template, so without a template in use nothing is written.
  if (modId.empty()) return ShowSettingsForm(pages, call, "网站尚未选用模板，不能设置网站名称。");
  // All three writes commit together or not at all.
  connection.RunInTransaction([&] {
    StoreSiteSetting(connection, kLinkModeKey, linkMode);
    StoreSiteSetting(connection, kShopKey, shop);
    SiteSettingsRepository(call.connection).StoreSiteName(modId, name);
  });
  // Common_Class's copies are updated only after the transaction has returned, so they do not get
  // ahead of what the database holds.
  Common_Class common;
  common.SetSiteSetting(kLinkModeKey, linkMode);
  common.SetSiteSetting(kShopKey, shop);
  call.status = 200;
  pages.Done(call, "/manager/settings.asp", "已保存网站设置：" + name + "。");
}

}  // namespace zefra::server
