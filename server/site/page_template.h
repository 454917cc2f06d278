#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/variant.h"
#include "host/host_objects.h"

namespace zefra::server {

// A page file read as a page template: include lines replaced by the included
// file (`file="..."` relative to the including file, `virtual="..."` from the
// site root, at most 16 deep), server script blocks ("<% ... %>") dropped,
// never run, and the tags found with their names and parameters parsed.
// Built once and then only read: any number of threads may share one.
//
// It remembers each file it read (the page and every include, by device,
// inode, size and modification and change times) and each include it could
// not read, so that Unchanged() tells whether reading it again would give
// the same text.
class PageTemplate {
 public:
  struct Tag {
    std::size_t position = 0;  // of the markup in text()
    std::size_t length = 0;
    std::string name;          // empty when the markup cannot be read
    // The parameter string of the markup, parsed; a saved tag
    // ("{<zzjz>NAME#KEY</zzjz>}", or "{#NAME#}") has none and `saved` set.
    std::vector<std::pair<std::string, Variant>> parameters;
    bool saved = true;
  };

  // Reads the page at `sitePath`, which maps to the regular file `physical`.
  // Throws zefra::Error when the page file cannot be read; a missing include
  // becomes an HTML comment and a log line.
  static std::shared_ptr<const PageTemplate> Load(const host::Server& server, const std::string& sitePath,
                                                  const std::string& physical);
  // A template of text that is no file (nothing to watch).
  static std::shared_ptr<const PageTemplate> FromText(std::string text);

  const std::string& text() const { return text_; }
  // ContentDigest of text(): what static generation records to tell a changed template.
  const std::string& digest() const { return digest_; }
  // In order of position, none overlapping another.
  const std::vector<Tag>& tags() const { return tags_; }
  // True while every file read is as it was and every missing include still cannot be read.
  bool Unchanged() const;

 private:
  struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    static FileState Of(const std::string& physical);
    bool operator==(const FileState& other) const;
  };
  struct FileStamp {
    std::string physical;
    FileState state;
  };
  static std::string ReadFile(const std::string& physical, std::vector<FileStamp>& files);
  static std::string ExpandIncludes(const host::Server& server, std::string text, const std::string& folder,
                                    int depth, std::vector<FileStamp>& files);
  void FindTags();

  std::string text_;
  std::string digest_;
  std::vector<Tag> tags_;
  std::vector<FileStamp> files_;
};

}  // namespace zefra::server
