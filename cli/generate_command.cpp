#include "cli/generate_command.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "backoffice/changed_pages.h"
#include "backoffice/create_html_content.h"
#include "backoffice/generation_record.h"
#include "backoffice/tivra_ajax.h"
#include "cli/progress_bar.h"
#include "cli/usage_error.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/host_objects.h"
#include "host/http_page_source.h"
#include "host/log.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/site/site_documents.h"
#include "server/site/site_server.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

// The board default pages first, then the operations of the back-office batches, each with the table it walks.
struct Step {
  const char* operation;
  const char* table;
};
constexpr Step kSteps[] = {
    {"create_index", "Board"},
    {"create_newsinfo_board", "ns_Board"},
    {"create_newsinfo_content", "NewsList"},
    {"create_prosinfo_board", "ProBoard"},
    {"create_prosinfo_content", "ProList"},
    {"create_fileinfo_board", "FileBoard"},
    {"create_fileinfo_content", "FileList"},
};
constexpr const char* kDone = "更新完毕";
constexpr const char* kFailedMark = "更新失败";

// Where a run stopped: the step and the Id of the last row written. Kept in
// the database folder, which the server never serves, and removed at the end.
struct Position {
  std::size_t step = 0;
  std::int64_t lastId = 0;
};

std::optional<Position> ReadPosition(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  std::istringstream in(text::ReadFileBytes(file.string()));
  std::string operation;
  Position position;
  if (!(in >> operation >> position.lastId) || position.lastId < 0) throw Error("unreadable " + file.string());
  for (position.step = 0; position.step < std::size(kSteps); ++position.step) {
    if (operation == kSteps[position.step].operation) return position;
  }
  throw Error("unreadable " + file.string());
}

void WritePosition(const fs::path& file, const Position& position) {
  text::ReplaceFile(file.string(),
                    std::string(kSteps[position.step].operation) + " " + std::to_string(position.lastId) + "\n");
}

// The progress of one step, shared by the threads that write its batches.
class StepProgress {
 public:
  StepProgress(ProgressBar& bar, std::string_view step, std::int64_t total) : bar_(bar), step_(step), total_(total) {}
  void Page(std::string_view line) {
    std::lock_guard lock(mutex_);
    ++done_;
    const bool failed = line.find(kFailedMark) != std::string_view::npos;
    if (failed) ++failures_;
    bar_.Update(step_, done_, total_, line, failed);
  }
  std::int64_t done() const { return done_; }
  int failures() const { return failures_; }

 private:
  std::mutex mutex_;
  ProgressBar& bar_;
  std::string step_;
  std::int64_t total_;
  std::int64_t done_ = 0;
  int failures_ = 0;
};

// Shows the pages of a batch as the generator flushes them: a progress bar
// on a terminal (failed pages kept above it), one plain line per page otherwise.
class ProgressResponse : public host::Response {
 public:
  explicit ProgressResponse(StepProgress& progress) : progress_(progress) {}

 protected:
  void onFlush(std::string_view pending) override {
    std::string lines = Common_Class::ReplaceText(std::string(pending), "<BR>", "\n");
    std::size_t start = 0;
    for (std::size_t end = lines.find('\n'); end != std::string::npos; end = lines.find('\n', start)) {
      progress_.Page(std::string_view(lines).substr(start, end - start));
      start = end + 1;
    }
  }

 private:
  StepProgress& progress_;
};

struct Site {
  std::shared_ptr<host::SiteConfig> config;
  host::ConnectionPtr connection;
  std::shared_ptr<host::Application> application = std::make_shared<host::Application>();
  std::shared_ptr<host::Server> server;
  std::shared_ptr<host::PageSource> pages;
};

host::ConnectionPtr OpenSiteDatabase(const Site& site) {
  auto db = std::make_shared<host::Connection>();
  db->Open(site.config->siteDatabaseAddress());
  // The run's record of pages names the tables it writes, or every tag output the run keeps would be dropped.
  if (!db->StampChanges()) host::Log(host::LogLevel::kWarning, "no change stamps in " + site.config->siteDatabaseAddress());
  return db;
}

host::HostContext PageOf(const Site& site, std::shared_ptr<host::Response> response) {
  host::HostContext context;
  context.application = site.application;
  context.server = site.server;
  context.session = std::make_shared<host::Session>();
  context.request = std::make_shared<host::Request>();
  context.request->setServerVariable("URL", "/manager/generate");
  context.response = std::move(response);
  context.pages = site.pages;
  return context;
}

// Where each batch of a step starts: after `after`, then after every
// `batch`-th row (rows in Id order, as the batches take them). `rows` is
// set to the number of rows left.
std::vector<std::int64_t> BatchStarts(const Site& site, const char* table, std::int64_t after, int batch,
                                      std::int64_t& rows) {
  host::Recordset rs;
  rs.Open("Select Id From " + std::string(table) + " Where Id > " + std::to_string(after) + " Order By Id",
          site.connection, host::adOpenForwardOnly, host::adLockReadOnly);
  std::vector<std::int64_t> starts{after};
  for (rows = 0; !rs.EOF_(); rs.MoveNext()) {
    if (++rows % batch == 0) starts.push_back(rs.Field(0).toInteger());
  }
  // A start after the last row would begin an empty batch.
  if (rows % batch == 0) starts.pop_back();
  return starts;
}

// The body of a response that ended early (a refusal): the run cannot go on.
[[noreturn]] void Refused(const host::Response& response) {
  throw Error("generation refused: " + (response.redirect() ? *response.redirect() : response.body()));
}

// One back-office batch of `step` after `lastId`, on this thread's own page
// and connection. Returns the Id of the last row written, or nothing when no
// row was left.
std::optional<std::int64_t> RunBatch(const Site& site, const host::ConnectionPtr& db, const Step& step, int batch,
                                     std::int64_t lastId, StepProgress& progress) {
  auto response = std::make_shared<ProgressResponse>(progress);
  host::ContextBinding binding(PageOf(site, response));
  CreateHtmlContent generator;
  Variant connection{ObjectPtr(db)};
  generator.Main(connection);
  Variant type = step.operation, count = batch, pause = 0, last = lastId, modId = generator.TemplateInUse();
  try {
    generator.MainContent(type, count, pause, last, modId);
  } catch (const host::ResponseEnd&) {
    Refused(*response);
  }
  if (response->body() == kDone) return std::nullopt;
  return last.toInteger();
}

// Writes the batches that begin at `starts` on `jobs` threads, each with its
// own connection; the position file follows the batches finished in order, so
// a run stopped here resumes without a gap. Returns the Id the last batch
// ended at. The first failure stops the other threads and is thrown here.
std::int64_t RunBatchesInParallel(const Site& site, const Step& step, std::size_t stepIndex, int batch, int jobs,
                                  const std::vector<std::int64_t>& starts, StepProgress& progress,
                                  const fs::path& positionFile) {
  std::mutex mutex;
  std::vector<std::optional<std::int64_t>> ends(starts.size());
  std::size_t finished = 0;  // batches [0, finished) are all written
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  auto work = [&] {
    try {
      const auto db = OpenSiteDatabase(site);
      for (std::size_t k = next++; k < starts.size() && !stop; k = next++) {
        const auto end = RunBatch(site, db, step, batch, starts[k], progress);
        std::lock_guard lock(mutex);
        ends[k] = end.value_or(starts[k]);
        const std::size_t before = finished;
        while (finished < ends.size() && ends[finished]) ++finished;
        if (finished > before && finished < ends.size()) WritePosition(positionFile, {stepIndex, starts[finished]});
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < jobs; ++i) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return *ends.back();
}

// The same record the back office keeps of a generation (the time in
// /site.xml). A site without that file still has its pages: the run is not
// failed for it.
void RecordGeneration(const Site& site, Variant& connection) {
  auto response = std::make_shared<host::Response>();
  host::ContextBinding binding(PageOf(site, response));
  tivra_ajax ajax;
  ajax.Main(connection);
  Variant type = "AgainCreateHTML";
  try {
    ajax.MainContent(type);
    std::cout << response->body() << "\n";
  } catch (const host::ResponseEnd&) {
    Refused(*response);
  } catch (const Error& e) {
    host::Log(host::LogLevel::kWarning, std::string("generation time not recorded: ") + e.what());
    std::cout << "generation time not recorded: " << e.what() << "\n";
  }
}

// The sitemap, the feed and robots.txt beside the pages, addressed as the site's public pages are.
// Written on a connection and thread of their own, while the run's record is stored; the line
// naming them is printed once they are written (WrittenDocuments).
std::future<std::string> WriteSiteDocuments(const Site& site) {
  return std::async(std::launch::async, [&site, connection = OpenSiteDatabase(site)] {
    std::string names;
    for (const auto& name : server::SiteDocuments::WriteGenerated(*site.config, connection)) {
      names += (names.empty() ? "" : ", ") + name;
    }
    return names;
  });
}

void WrittenDocuments(std::future<std::string>& documents) {
  const std::string names = documents.get();
  if (!names.empty()) std::cout << names << " written\n";
}

// Makes the planned pages on `jobs` threads, each with its share, its own page and connection. Returns the failures.
int MakePlannedPages(const Site& site, const ChangedPages::Plan& plan, int jobs, ProgressBar& bar) {
  StepProgress progress(bar, "changed pages", static_cast<std::int64_t>(plan.make.size()));
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::exception_ptr failure;
  const std::size_t share = (plan.make.size() + static_cast<std::size_t>(jobs) - 1) / static_cast<std::size_t>(jobs);
  auto work = [&](std::size_t from) {
    try {
      host::ContextBinding binding(PageOf(site, std::make_shared<host::Response>()));
      CreateHtmlContent generator;
      Variant connection{ObjectPtr(OpenSiteDatabase(site))};
      generator.Main(connection);
      const auto pages = std::span(plan.make).subspan(from, std::min(share, plan.make.size() - from));
      failures += ChangedPages::MakePages(generator, pages,
                                          [&](const std::string& line, bool) { progress.Page(line); });
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t from = share; from < plan.make.size(); from += share) threads.emplace_back(work, from);
  if (!plan.make.empty()) work(0);
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  bar.Finish();
  return failures;
}

// `zefra generate --changed`: only the pages whose content or template changed since the last run.
int RunChanged(const Site& site, const GenerateOptions& options) {
  const std::string templateId = TemplateInUse(*site.connection);
  if (!IsModuleId(templateId)) throw Error("the template in use '" + templateId + "' is not a template id");
  const auto plan = ChangedPages::Changed(*site.connection, *site.pages, templateId);
  std::cout << plan.make.size() << " of " << plan.sitePages << " pages changed, " << plan.remove.size()
            << " removed\n";
  ProgressBar bar(std::cout);
  const int failures = MakePlannedPages(site, plan, options.jobs, bar);
  auto documents = WriteSiteDocuments(site);
  ChangedPages::Finish(*site.connection, *site.server, plan);
  Variant connection{ObjectPtr(site.connection)};
  RecordGeneration(site, connection);
  WrittenDocuments(documents);
  std::cout << plan.make.size() - static_cast<std::size_t>(failures) << " pages written";
  if (failures > 0) std::cout << ", " << failures << " failed (their earlier files kept)";
  std::cout << std::endl;
  return failures > 0 ? 1 : 0;
}

}  // namespace

int RunGenerate(const GenerateOptions& options) {
  if (!fs::is_directory(options.folder)) throw UsageError("no site folder at " + options.folder);
  if (options.batch < 1 || options.batch > 100000) throw UsageError("--batch must be 1 to 100000");
  if (options.jobs < 1 || options.jobs > 64) throw UsageError("--jobs must be 1 to 64");
  host::LogLevel level;
  if (!host::ParseLogLevel(options.logLevel, level)) {
    throw UsageError("--log-level must be error, warning, info or debug");
  }
  host::SetLogLevel(level);
  const std::string root = fs::absolute(options.folder).lexically_normal().string();
  Site site;
  site.config = std::make_shared<host::SiteConfig>(host::SiteConfig::Load(root));
  const std::string database = site.config->siteDatabaseAddress();
  if (site.config->siteDatabaseIsFile() && !fs::exists(database)) throw UsageError("no site database at " + database + " (run `zefra init` first)");
  site.connection = OpenSiteDatabase(site);

  // Pages are rendered in this process by the site's own server, which is never started (no socket), or
  // asked of a running server of the site that proves it is one (GenerationToken).
  std::unique_ptr<server::SiteServer> ownServer;
  if (options.overHttp || !options.url.empty()) {
    const std::string& address = options.url.empty() ? site.config->generationSiteAddress : options.url;
    site.pages = std::make_shared<host::HttpPageSource>(address, site.config->cookieSecret);
  } else {
    ownServer = std::make_unique<server::SiteServer>(root, server::HttpServerOptions{});
    // One run: the batches' pages reuse the output of the tags they share.
    site.pages = ownServer->generationPages()->ForOneRun();
  }
  site.server = std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(site.config));
  if (options.changed) {
    if (fs::exists(fs::path(database).parent_path() / "generation.progress")) {
      throw UsageError("a whole run was stopped part way: run `zefra generate` without --changed to finish it");
    }
    return RunChanged(site, options);
  }

  const fs::path positionFile = fs::path(database).parent_path() / "generation.progress";
  const std::optional<Position> resumed = ReadPosition(positionFile);
  Position position = resumed.value_or(Position{});
  // The site as it stands before any page is made; a resumed run made its first pages from an older one,
  // so it records none, and the next run of only what changed makes every page.
  std::future<std::optional<ChangedPages::Plan>> whole;
  if (resumed) {
    std::cout << "resuming at " << kSteps[position.step].operation << " after Id " << position.lastId << "\n";
    GenerationRecord::ForgetState(*site.connection);
  } else {
    // Read in a snapshot taken now, on a thread of its own while the first pages are made.
    auto snapshot = OpenSiteDatabase(site);
    snapshot->driver().BeginSnapshot();
    const std::string templateId = TemplateInUse(*snapshot);
    whole = std::async(std::launch::async, [snapshot, templateId]() -> std::optional<ChangedPages::Plan> {
      if (!IsModuleId(templateId)) return std::nullopt;
      auto plan = ChangedPages::Whole(*snapshot, templateId);
      snapshot->driver().Commit();
      return plan;
    });
  }
  ProgressBar bar(std::cout);
  Variant connection{ObjectPtr(site.connection)};
  int failures = 0;
  std::int64_t pages = 0;
  for (; position.step < std::size(kSteps); ++position.step, position.lastId = 0) {
    const Step& step = kSteps[position.step];
    std::int64_t done = 0;
    if (position.step == 0) {
      auto response = std::make_shared<host::Response>();
      host::ContextBinding binding(PageOf(site, response));
      tivra_ajax ajax;
      ajax.Main(connection);
      Variant type = step.operation;
      try {
        ajax.MainContent(type);
      } catch (const host::ResponseEnd&) {
        Refused(*response);
      }
      // The default pages are written in one request and reported once, failures by board.
      const std::string lines = Common_Class::ReplaceText(response->body(), "<BR>", "\n");
      for (std::size_t at = lines.find(kFailedMark); at != std::string::npos; at = lines.find(kFailedMark, at + 1)) {
        ++failures;
      }
      std::cout << (lines == "更新成功" ? std::string("board default pages written\n") : lines) << std::flush;
    } else {
      std::int64_t total = 0;
      const auto starts = BatchStarts(site, step.table, position.lastId, options.batch, total);
      StepProgress progress(bar, step.operation, total);
      if (!starts.empty()) {
        position.lastId = RunBatchesInParallel(site, step, position.step, options.batch, options.jobs, starts,
                                               progress, positionFile);
        WritePosition(positionFile, position);
      }
      // Rows added while the batches ran come last, as the back office would take them.
      while (auto last = RunBatch(site, site.connection, step, options.batch, position.lastId, progress)) {
        position.lastId = *last;
        WritePosition(positionFile, position);
      }
      done = progress.done();
      failures += progress.failures();
    }
    pages += done;
    bar.Finish();
    if (position.step + 1 < std::size(kSteps)) WritePosition(positionFile, {position.step + 1, 0});
  }
  fs::remove(positionFile);
  auto documents = WriteSiteDocuments(site);
  if (whole.valid()) {
    if (const auto plan = whole.get()) ChangedPages::Finish(*site.connection, *site.server, *plan);
  }
  RecordGeneration(site, connection);
  WrittenDocuments(documents);
  std::cout << pages << " category and detail pages done";
  if (failures > 0) std::cout << ", " << failures << " failed (their earlier files kept)";
  std::cout << std::endl;
  return failures > 0 ? 1 : 0;
}

void AddGenerateCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<GenerateOptions>();
  auto* cmd = app.add_subcommand(
      "generate", "Write the static pages of a site (link mode 3): board, category and detail pages");
  cmd->add_option("dir", options->folder, "site folder (made by `zefra init`)")->required();
  cmd->add_option("--batch", options->batch, "pages per batch; the run can resume after the last batch written")
      ->capture_default_str();
  cmd->add_option("--jobs", options->jobs, "batches written at once, each on its own thread and connection")
      ->capture_default_str();
  cmd->add_flag("--changed", options->changed,
                "only the pages whose content or template changed since the last run; pages of removed records "
                "are deleted");
  auto* url = cmd->add_option("--url", options->url,
                              "ask a running server of this site, which must hold its cookie secret (without an "
                              "address: generation.site_address); default: pages are rendered in this process")
                  ->expected(0, 1);
  cmd->add_option("--log-level", options->logLevel, "error, warning, info or debug")->capture_default_str();
  cmd->callback([options, url, &exitCode] {
    options->overHttp = url->count() > 0;
    exitCode = RunGenerate(*options);
  });
}

}  // namespace zefra::cli
