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

std::string Serialized(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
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
  if (!parsed || !document_->document_element()) return false;
  // A declaration ends at the first "?>", and the writer escapes no '>' in
  // attribute values: a value holding "?>" (read from "?&gt;") would cut the
  // saved declaration short. No version, encoding or standalone value holds
  // one, so such an attribute means nothing and is dropped.
  for (pugi::xml_node node : document_->children()) {
    if (node.type() != pugi::node_declaration) continue;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;) {
      const pugi::xml_attribute next = attribute.next_attribute();
      if (std::string_view(attribute.value()).find("?>") != std::string_view::npos) node.remove_attribute(attribute);
      attribute = next;
    }
  }
  // A file without a declaration is saved with one; kept as a node from the
  // start, it is laid out as it will be when that file is read again (the
  // writer's own declaration is followed by a line break, a node's not always).
  if (document_->first_child().type() != pugi::node_declaration) {
    document_->prepend_child(pugi::node_declaration).append_attribute("version") = "1.0";
  }
  return true;
}

void SiteSettingsFile::Save(const std::string& path) const {
  const std::string utf8 = Serialized(*document_);
  if (cp936_) {
    // Kept in CP936 when it holds every character and its declaration says so:
    // the file was read as CP936 for the start of its bytes, which may have
    // been an instruction like a declaration ("<?xmlfoo encoding=...?>").
    const std::string bytes = text::ToCp936(utf8);
    if (text::FromCp936(bytes) == utf8 && NamesCp936(DeclaredEncoding(bytes))) {
      return text::ReplaceFile(path, bytes, "/site.xml");
    }
  } else if (!NamesCp936(DeclaredEncoding(utf8))) {
    return text::ReplaceFile(path, utf8, "/site.xml");
  }
  // Written in UTF-8 (CP936 cannot hold a character, which as "?" would break
  // a name, or nothing at the start would name CP936), while the declaration
  // at the start may name CP936 or nothing: the file gets a declaration that
  // names UTF-8, so that it reads back as written.
  pugi::xml_document copy;
  copy.reset(*document_);
  pugi::xml_node declaration = copy.first_child();
  if (declaration.type() != pugi::node_declaration) declaration = copy.prepend_child(pugi::node_declaration);
  while (declaration.first_attribute()) declaration.remove_attribute(declaration.first_attribute());
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  text::ReplaceFile(path, Serialized(copy), "/site.xml");
}

}  // namespace zefra
