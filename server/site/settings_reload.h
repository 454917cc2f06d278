#pragma once
#include <functional>
#include <string>
#include <utility>

#include "host/data/connection.h"
#include "host/host_objects.h"

namespace zefra::server {

// The site settings stored in the site database (the link mode, the shop
// switch), put into the application values when the server starts (Load) and
// again once a restore has run, however it ended (a SettingsReload alive
// around the restore): a restore brings back the database of its time, the
// stored site settings with it.
// Thread safety: Load may run on many threads at once; a reload belongs to
// the request that made it.
class SettingsReload {
 public:
  // Nothing is read again when `databasePath` is empty (a request that restores nothing).
  SettingsReload(std::string databasePath, host::Application& application)
      : databasePath_(std::move(databasePath)), application_(application) {}
  SettingsReload(const SettingsReload&) = delete;
  SettingsReload& operator=(const SettingsReload&) = delete;
  ~SettingsReload();

  // Puts the settings stored in the site database into the application values.
  // A failure is logged and leaves the values as they were: the site is served
  // either way, its pages saying what is wrong with the database.
  static void Load(const std::string& databasePath, host::Application& application, const char* when);
  // The same through a connection already open (a failure to give one is logged as well).
  static void Load(const std::function<host::ConnectionPtr()>& connection, host::Application& application,
                   const char* when);

 private:
  const std::string databasePath_;
  host::Application& application_;
};

}  // namespace zefra::server
