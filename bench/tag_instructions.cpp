// One render of one tag, for instruction counting under callgrind.
//
//   tag_instructions SITE_DIR TAG_NAME [BOARD_ID [BOARD_TYPE]]
//
// Renders the saved tag "{<zzjz>TAG_NAME</zzjz>}" of the site as a page of the
// given board would (catalogue lookup, component, parameters, method), once to
// warm up (library loading, statement compilation, template cache files, the
// catalogue cache), then once inside RenderOnceForCount, the only function
// callgrind collects:
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=RenderOnceForCount
//            build-release/bin/tag_instructions demo-site 新闻列表 13 NewsInfo
//
// bench/run does this for every tag of the demo site and compares the totals
// with bench/baseline. Prints the rendered text's length, so that a tag that
// stopped rendering shows.
#include <iostream>
#include <string>

#include "host/core/error.h"
#include "host/data/connection.h"
#include "host/site_config.h"
#include "server/cache/catalogue_cache.h"
#include "server/cache/change_watch.h"
#include "server/site/page_runner.h"
#include "server/site/page_template.h"
#include "tests/support/test_host.h"

extern "C" __attribute__((noinline)) std::size_t RenderOnceForCount(zefra::server::PageRunner* runner,
                                                                     const zefra::server::PageTemplate* page,
                                                                     const zefra::server::PageRunner::Board* board) {
  return runner->Render(*page, *board, zefra::host::CurrentContext().session->setCount()).Joined().size();
}

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: tag_instructions SITE_DIR TAG_NAME [BOARD_ID [BOARD_TYPE]]\n";
    return 2;
  }
  try {
    const std::string site = argv[1];
    zefra::testing::TestHost host(site);
    host.config() = zefra::host::SiteConfig::Load(site);
    auto connection = std::make_shared<zefra::host::Connection>();
    connection->Open(host.config().siteDatabasePath());
    zefra::server::ChangeWatch changes(host.config().siteDatabasePath());
    zefra::server::CatalogueCache catalogue;
    zefra::server::PageRunner runner(connection, catalogue, changes.Current());
    const auto page = zefra::server::PageTemplate::FromText(std::string("{<zzjz>") + argv[2] + "</zzjz>}");
    const zefra::server::PageRunner::Board board{argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : ""};
    runner.Render(*page, board, host.session().setCount());
    std::cout << RenderOnceForCount(&runner, page.get(), &board) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "tag_instructions: " << e.what() << "\n";
    return 1;
  }
}
