/*
 * Builds the sitemap, RSS feed and robots.txt text for a site from its published boards and
 * records, each address made of the base and the link mode's path forms. Addresses gathers board
 * and record addresses once; SitemapParts cuts them into one urlset, or an index plus parts; Feed
 * merges each news board's newest articles; Robots lists the disallowed paths and the sitemap.
 * Files names each document as a file, and WriteGenerated marks and writes them, except where a
 * file there lacks the mark, which IsOwnersFile checks by reading the file's head.
 */
#include "server/site/site_documents.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/core/variant.h"
#include "host/html_text.h"
#include "host/log.h"
#include "host/text.h"
#include "render/site_links.h"
#include "server/http/file_answer.h"
#include "server/repository/published_repository.h"

namespace zefra::server {
namespace {

// Every XML document here begins with this, which WriteGenerated relies on to insert its mark just
// after it.
constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// What marks a document file as written by static generation: a comment line after the XML
// declaration, or robots.txt's first line.
constexpr std::string_view kXmlMark = "<!-- written by zefra generate -->\n";
constexpr std::string_view kRobotsMark = "# written by zefra generate\n";
constexpr std::string_view kSitemapNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";

// Text for an XML element or attribute: entities for the markup characters, and
// without the control characters XML 1.0 has no place for.
std::string XmlText(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 sequences stay whole; only control bytes other than tab,
    // LF and CR are dropped.
    if (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += c;
  }
  return host::HtmlAttributeText(kept);
}

// "2024-05-10": the day alone, which needs no zone.
std::string W3cDay(Date date) { return FormatDateIso(date).substr(0, 10); }

// RFC 822 (with a four-digit year, as RSS 2.0 takes it) in GMT; site dates are the server's local time.
std::string Rfc822(Date date) {
  const auto p = date.parts();
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  // -1 lets mktime decide whether daylight saving applies at that local time; months count from 0
  // and years from 1900, so 2024-05-10 becomes tm_year 124, tm_mon 4.
  local.tm_isdst = -1;
  return HttpDate(static_cast<long long>(std::mktime(&local)));
}

const BoardKind* RecordKindOf(std::string_view boardType) {
  // Only these kinds list records; for any other kind the board's own page is its only address.
  for (const BoardKind* kind : {&BoardKinds::kNews, &BoardKinds::kProducts, &BoardKinds::kFiles}) {
    if (BoardKinds::Is(boardType, *kind)) return kind;
  }
  return nullptr;
}

}  // namespace

SiteDocuments::SiteDocuments(host::ConnectionPtr connection, std::string base, std::string linkMode)
    : connection_(std::move(connection)), base_(std::move(base)), linkMode_(std::move(linkMode)) {}

std::vector<std::string> SiteDocuments::WriteGenerated(const host::SiteConfig& config,
                                                       const host::ConnectionPtr& connection) {
  // Generation has no request to take a host from, so the configured generation address is used
  // when there is no public address.
  const std::string base = config.publicAddress.empty() ? config.generationSiteAddress : config.publicAddress;
  const SiteDocuments documents(connection, base, StoredSiteSetting(*connection, kLinkModeKey));
  std::vector<std::string> written;
  for (auto& [name, bytes] : documents.Files(config.robotsDisallow)) {
    const bool xml = name.ends_with(".xml");
    const std::string_view mark = xml ? kXmlMark : kRobotsMark;
    // The mark goes after the XML declaration, or at the start of robots.txt, so the declaration
    // stays the first line.
    bytes.insert(xml ? kXmlHead.size() : 0, mark);
    const std::string path = (std::filesystem::path(config.siteRoot) / name).string();
    // Checked per file, so an owner's sitemap.xml is kept while rss.xml beside it is still
    // written.
    if (IsOwnersFile(path)) {
      host::Log(host::LogLevel::kInfo, "generation keeps the site's own " + name);
      continue;
    }
    text::ReplaceFile(path, bytes);
    written.push_back(name);
  }
  return written;
}

bool SiteDocuments::IsOwnersFile(const std::string& physical) {
  std::ifstream in(physical, std::ios::binary);
  // With no file there it is not the owner's: generation may write it and the server answers the
  // address itself.
  if (!in) return false;
  // The mark is near the head: after the XML declaration, or robots.txt's first line.
  std::string head(kXmlHead.size() + kXmlMark.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the window is read whole; an empty one has no mark and counts as the
  // owner's.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find(kXmlMark) == std::string::npos && head.find(kRobotsMark) == std::string::npos;
}

std::optional<std::size_t> SiteDocuments::SitemapPart(std::string_view path) {
  if (path == "/sitemap.xml") return 0;
  constexpr std::string_view prefix = "/sitemap-", suffix = ".xml";
  if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
  const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  // A leading zero is refused so "/sitemap-01.xml" does not name the same part as
  // "/sitemap-1.xml", and "/sitemap-0.xml" is no part; six digits keep stoul in range.
  // "/sitemap-12.xml" gives 12.
  if (!text::IsDigits(digits) || digits.size() > 6 || digits[0] == '0') {
    return std::nullopt;
  }
  return std::stoul(std::string(digits));
}

// Link boards point elsewhere (or at another board's page) and have no page of their own. An id
// of another form than IsModuleId's has no address in every link mode, and is left out.
std::vector<SiteDocuments::Address> SiteDocuments::Addresses() const {
  const PublishedRepository published(connection_);
  std::vector<Address> addresses;
  for (const auto& board : published.ShownBoards()) {
    if (BoardKinds::Is(board.type, BoardKinds::kLink) || !IsModuleId(board.id)) continue;
    // An index rather than a reference, since the pushes below may move the vector's storage.
    const std::size_t boardAt = addresses.size();
    addresses.push_back({base_ + SiteLinks::BoardLink(linkMode_, {board.id, board.type, board.content, board.isIndex}),
                         {}});
    const BoardKind* kind = RecordKindOf(board.type);
    if (!kind) continue;
    std::string newest;
    for (const auto& record : published.ShownRecords(*kind, board.id)) {
      if (!IsModuleId(record.id)) continue;
      std::string day = record.date ? W3cDay(*record.date) : std::string();
      // W3C days compare as text in date order and an empty day is least, so undated records never
      // raise the board's date; a board with no dated record gets no lastmod.
      newest = std::max(newest, day);
      addresses.push_back({base_ + SiteLinks::RecordLink(linkMode_, kind->links, board.id, record.id), std::move(day)});
    }
    // A board's list changes with its newest record.
    addresses[boardAt].lastModified = std::move(newest);
  }
  return addresses;
}

std::string SiteDocuments::UrlSet(const std::vector<Address>& addresses, std::size_t from, std::size_t to) const {
  std::string xml(kXmlHead);
  xml.append("<urlset xmlns=\"").append(kSitemapNamespace).append("\">\n");
  for (std::size_t i = from; i < to; ++i) {
    xml.append("<url><loc>").append(XmlText(addresses[i].location)).append("</loc>");
    const std::string& lastModified = addresses[i].lastModified;
    if (!lastModified.empty()) xml.append("<lastmod>").append(lastModified).append("</lastmod>");
    xml.append("</url>\n");
  }
  return xml.append("</urlset>\n");
}

std::string SiteDocuments::SitemapIndex(std::size_t parts) const {
  std::string xml(kXmlHead);
  xml.append("<sitemapindex xmlns=\"").append(kSitemapNamespace).append("\">\n");
  // Numbered from 1, matching the names SitemapPart accepts and Files writes.
  for (std::size_t part = 1; part <= parts; ++part) {
    xml.append("<sitemap><loc>")
        .append(XmlText(base_ + "/sitemap-" + std::to_string(part) + ".xml"))
        .append("</loc></sitemap>\n");
  }
  return xml.append("</sitemapindex>\n");
}

std::vector<std::string> SiteDocuments::SitemapParts() const {
  const auto addresses = Addresses();
  // At or below the cap there is one document, so only index 0 exists.
  if (addresses.size() <= kMaxSitemapAddresses) return {UrlSet(addresses, 0, addresses.size())};
  // Rounded up: 120001 addresses give 3 parts, of 50000, 50000 and 1, after the index at 0, so
  // part N sits at index N.
  const std::size_t parts = (addresses.size() + kMaxSitemapAddresses - 1) / kMaxSitemapAddresses;
  std::vector<std::string> documents{SitemapIndex(parts)};
  for (std::size_t from = 0; from < addresses.size(); from += kMaxSitemapAddresses) {
    documents.push_back(UrlSet(addresses, from, std::min(addresses.size(), from + kMaxSitemapAddresses)));
  }
  return documents;
}

std::optional<std::string> SiteDocuments::Feed(const std::string& boardId) const {
  const PublishedRepository published(connection_);
  struct Item {
    std::string boardId;
    PublishedRepository::Record record;
  };
  std::vector<Item> items;
  std::string link = base_ + "/";
  std::string title = SiteNameInUse(*connection_);
  // With no board asked for, the site's feed always exists; with one, only when that board is a
  // shown news board.
  bool found = boardId.empty();
  for (const auto& board : published.ShownBoards()) {
    if (!BoardKinds::Is(board.type, BoardKinds::kNews) || (!boardId.empty() && board.id != boardId)) continue;
    if (!boardId.empty()) {
      found = true;
      link = base_ + SiteLinks::BoardLink(linkMode_, {board.id, board.type, board.content, board.isIndex});
      // Site name and board name joined by " - "; the board's name alone when the site has none.
      title = title.empty() ? board.name : title + " - " + board.name;
    }
    // Each board gives at most kFeedArticles; the merged list is cut to the same count after
    // sorting.
    for (auto& record : published.NewestArticles(board.id, kFeedArticles)) {
      if (IsModuleId(record.id)) items.push_back({board.id, std::move(record)});
    }
  }
  if (!found) return std::nullopt;
  // Newest first across the boards; an article without a date goes last.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.record.date > b.record.date; });
  // The stable sort keeps board order among articles of the same date before this cut.
  if (items.size() > kFeedArticles) items.resize(kFeedArticles);
  if (title.empty()) title = base_;
  std::string description = SiteDescriptionInUse(*connection_);
  if (description.empty()) description = title;

  std::string xml(kXmlHead);
  xml.append("<rss version=\"2.0\">\n<channel>\n");
  xml.append("<title>").append(XmlText(title)).append("</title>\n");
  xml.append("<link>").append(XmlText(link)).append("</link>\n");
  xml.append("<description>").append(XmlText(description)).append("</description>\n");
  for (const auto& item : items) {
    const auto& record = item.record;
    // Every item is a news record, so the news link forms are used whatever the board.
    const std::string address = base_ + SiteLinks::RecordLink(linkMode_, SiteLinks::kNews, item.boardId, record.id);
    xml.append("<item>\n<title>").append(XmlText(record.title)).append("</title>\n");
    xml.append("<link>").append(XmlText(address)).append("</link>\n");
    xml.append("<description>").append(XmlText(record.summary.empty() ? record.title : record.summary));
    xml.append("</description>\n");
    if (record.date) xml.append("<pubDate>").append(Rfc822(*record.date)).append("</pubDate>\n");
    xml.append("<guid isPermaLink=\"true\">").append(XmlText(address)).append("</guid>\n</item>\n");
  }
  return xml.append("</channel>\n</rss>\n");
}

std::string SiteDocuments::Robots(const std::vector<std::string>& disallow) const {
  std::string text = "User-agent: *\n";
  // An empty Disallow allows everything.
  if (disallow.empty()) text += "Disallow:\n";
  // For {"/admin/"} this gives "User-agent: *", "Disallow: /admin/", a blank line, then the
  // Sitemap line.
  for (const auto& path : disallow) text.append("Disallow: ").append(path).append("\n");
  return text.append("\nSitemap: ").append(base_).append("/sitemap.xml\n");
}

std::vector<std::pair<std::string, std::string>> SiteDocuments::Files(const std::vector<std::string>& disallow) const {
  std::vector<std::pair<std::string, std::string>> files;
  auto parts = SitemapParts();
  for (std::size_t part = 0; part < parts.size(); ++part) {
    // Index 0 is sitemap.xml, then sitemap-1.xml onward, in the order SitemapParts builds them.
    files.emplace_back(part == 0 ? std::string("sitemap.xml") : "sitemap-" + std::to_string(part) + ".xml",
                       std::move(parts[part]));
  }
  // With an empty board id Feed always returns a document, so this holds one.
  files.emplace_back("rss.xml", *Feed({}));
  files.emplace_back("robots.txt", Robots(disallow));
  return files;
}

}  // namespace zefra::server
