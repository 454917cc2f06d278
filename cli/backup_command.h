#pragma once

namespace CLI {
class App;
}

namespace zefra::cli {

// `zefra backup DIR [--output FILE]`: packs the site into a zip archive, by
// default a dated one in DIR/bak/. `zefra restore DIR ARCHIVE`: restores the
// site from such an archive, leaving it as it was when the archive is
// damaged. Both show their progress and do what the back office's backup
// page does (see SiteArchive).
void AddBackupCommands(CLI::App& app, int& exitCode);

}  // namespace zefra::cli
