#pragma once
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

namespace zefra {

// The site settings file "/site.xml": an XML document whose root element is
// `data` (the exchange registration, the time of the last static generation).
// Read and written in the encoding its declaration names: CP936 for
// "GB2312"/"GBK", UTF-8 otherwise; in memory it is UTF-8. Written beside and
// renamed into place, so a reader never sees half a file.
class SiteSettingsFile {
 public:
  // The document a site starts from when it has none.
  static SiteSettingsFile Initial();
  // The file at the physical path; nothing when it is missing or cannot be parsed.
  static std::optional<SiteSettingsFile> Load(const std::string& path);

  SiteSettingsFile(SiteSettingsFile&&) = default;
  SiteSettingsFile& operator=(SiteSettingsFile&&) = default;

  pugi::xml_document& document() { return *document_; }
  pugi::xml_node root() const { return document_->document_element(); }
  void Save(const std::string& path) const;

 private:
  SiteSettingsFile();
  bool Parse(const std::string& bytes);

  // pugi documents cannot be moved; the file object can.
  std::unique_ptr<pugi::xml_document> document_;
  bool cp936_ = false;
};

}  // namespace zefra
