#pragma once
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// The administrator's own pages: the password, the site settings (the site
// name of the template in use, the link mode and the shop switch, kept in the
// site database and as application values) and the logout.
class ManagerAccountPages {
 public:
  static void PasswordForm(ManagerPages& pages, ManagerPages::Call& call);
  // Checks the current password as a login attempt is checked, stores the new
  // hash in site.toml and makes the running server check against it.
  static void PasswordSave(ManagerPages& pages, ManagerPages::Call& call);
  static void SettingsForm(ManagerPages& pages, ManagerPages::Call& call);
  static void SettingsSave(ManagerPages& pages, ManagerPages::Call& call);
  // Ends this login and clears its cookie.
  static void Logout(ManagerPages& pages, ManagerPages::Call& call);

  static constexpr std::size_t kMinPasswordLength = 8;
};

}  // namespace zefra::server
