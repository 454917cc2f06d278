#include "backoffice/site_settings_file.h"

#include <filesystem>
#include <sstream>

#include "host/core/error.h"
#include "host/text.h"

namespace zefra {
namespace {

const char* const kInitial = "<?xml version=\"1.0\" encoding=\"GB2312\"?><data><exSiteId value=\"code\"/></data>";

bool NamesCp936(std::string_view encoding) {
  return EqualsNoCase(encoding, "GB2312") || EqualsNoCase(encoding, "GBK") || EqualsNoCase(encoding, "CP936");
}

// The encoding the XML declaration at the start of the bytes names, "" when none.
std::string DeclaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  const auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  const auto open = declaration.find_first_of("\"'", at);
  if (open == std::string_view::npos) return {};
  const auto close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(open + 1, close - open - 1));
}

}  // namespace

SiteSettingsFile::SiteSettingsFile() : document_(std::make_unique<pugi::xml_document>()) {}

SiteSettingsFile SiteSettingsFile::Initial() {
  SiteSettingsFile file;
  if (!file.Parse(kInitial)) throw Error("the initial site settings do not parse");
  return file;
}

std::optional<SiteSettingsFile> SiteSettingsFile::Load(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  SiteSettingsFile file;
  if (!file.Parse(text::ReadFileBytes(path, "/site.xml"))) return std::nullopt;
  return file;
}

bool SiteSettingsFile::Parse(const std::string& bytes) {
  cp936_ = NamesCp936(DeclaredEncoding(bytes));
  const std::string utf8 = cp936_ ? text::FromCp936(bytes) : bytes;
  const pugi::xml_parse_result parsed = document_->load_buffer(
      utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  return parsed && document_->document_element();
}

void SiteSettingsFile::Save(const std::string& path) const {
  std::ostringstream out;
  document_->save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  text::ReplaceFile(path, cp936_ ? text::ToCp936(out.str()) : out.str(), "/site.xml");
}

}  // namespace zefra
