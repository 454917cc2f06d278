#pragma once
#include <string>
#include <vector>

namespace zefra::testing {

// The text of every `element` of an XML document ("loc", "link"), "&amp;" read as "&".
std::vector<std::string> XmlElements(const std::string& xml, const std::string& element);
// xmllint's verdict on `xml` against tests/fixtures/sitemaps/`xsd` ("sitemap.xsd", "siteindex.xsd"):
// empty when valid, else its exit status and messages.
std::string SchemaErrors(const std::string& xml, const std::string& xsd);
// Python's feedparser on `xml`: "bozo=<0|1> entries=<N>", then each entry's link on a line of its own;
// a test failure when an entry lacks a title, a link, a guid equal to the link or a publication date.
std::string FeedReading(const std::string& xml);

}  // namespace zefra::testing
