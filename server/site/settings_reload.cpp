/*
 * Reads the stored site settings into the application values at start-up, and again when a
 * SettingsReload with a database path is destroyed. Any failure is logged, not thrown.
 */
#include "server/site/settings_reload.h"

#include <exception>
#include <memory>

#include "common/site_schema.h"
#include "host/data/connection.h"
#include "host/log.h"

namespace zefra::server {

SettingsReload::~SettingsReload() {
  if (databasePath_.empty()) return;
  // A destructor runs whether the restore returned or threw, so the settings are read again either
  // way.
  Load(databasePath_, application_, "again after a restore");
}

void SettingsReload::Load(const std::string& databasePath, host::Application& application, const char* when) {
  Load(
      [&] {
        // Opening inside the callback lets the other overload's try catch and log an Open failure.
        auto connection = std::make_shared<host::Connection>();
        connection->Open(databasePath);
        return connection;
      },
      application, when);
}

void SettingsReload::Load(const std::function<host::ConnectionPtr()>& connection, host::Application& application,
                          const char* when) {
  try {
    ApplyStoredSiteSettings(connection(), application);
  } catch (const std::exception& error) {
    host::Log(host::LogLevel::kError, std::string("stored site settings not read ") + when + ": " + error.what());
  }
}

}  // namespace zefra::server
