/*
 * Renders a page template by running each tag as the component its catalogue entry names. Render
 * walks the tags in position order and copies the text between them. A keepable tag's output joins
 * the fixed text; any other tag ends the current part, and its output goes to liveOutputs. Joined,
 * or a kept page, rejoins the parts and the live outputs. Run looks the tag up, and RunMemoised
 * shares a keepable kind's output through the memo. RunComponent creates and sets up the component
 * and compares side effects before and after its call to decide whether the output may be kept.
 */
#include "server/site/page_runner.h"

#include "host/component_registry.h"
#include "host/core/error.h"
#include "host/host_objects.h"
#include "host/log.h"
#include "host/request_reads.h"

namespace zefra::server {
namespace {

// Text that cannot end an HTML comment early.
std::string CommentSafe(std::string_view text) {
  std::string out(text);
  // Each "--" becomes "- ", and the search resumes at the replaced spot: "a--b" gives "a- b", and
  // "----" gives "- - ".
  for (std::size_t p = out.find("--"); p != std::string::npos; p = out.find("--", p)) out.replace(p, 2, "- ");
  return out;
}

// What a tag can leave behind besides its output. A tag whose render moved any
// of these did more than render: its output is not kept.
struct SideEffects {
  std::size_t responseBytes = 0;
  std::size_t responseCookies = 0;
  bool redirected = false;
  std::uint64_t sessionSets = 0;
  std::uint64_t applicationSets = 0;
  std::uint64_t mappedPaths = 0;

  // Read from the thread's current context; a missing response, session or application leaves its
  // fields at zero.
  static SideEffects Now() {
    const auto& context = host::CurrentContext();
    SideEffects now;
    if (context.response) {
      now.responseBytes = context.response->body().size();
      now.responseCookies = context.response->cookies().size();
      now.redirected = context.response->redirect().has_value();
    }
    if (context.session) now.sessionSets = context.session->setCount();
    if (context.application) now.applicationSets = context.application->setCount();
    now.mappedPaths = host::Server::MappedOnThisThread();
    return now;
  }
  // Member-wise equality: any field that moved between two snapshots makes the output live.
  bool operator==(const SideEffects&) const = default;
};

}  // namespace

std::string PageRunner::Comment(std::string_view tagName, std::string_view reason) {
  return "<!-- tag " + CommentSafe(tagName) + ": " + CommentSafe(reason) + " -->";
}

// After each part that ends at a live tag comes the next live output, in order; the first two
// loops only size the reservation.
std::string PageRunner::Rendered::Joined() const {
  std::size_t size = 0;
  for (const auto& part : parts) size += part.text.size();
  for (const auto& output : liveOutputs) size += output.size();
  std::string page;
  page.reserve(size);
  std::size_t live = 0;
  for (const auto& part : parts) {
    page += part.text;
    if (part.liveTag != kNoLiveTag) page += liveOutputs[live++];
  }
  return page;
}

PageRunner::Rendered PageRunner::Render(const PageTemplate& page, const Board& board, std::uint64_t sessionSets) {
  Rendered rendered;
  const std::string& text = page.text();
  Rendered::Part part;
  part.text.reserve(text.size() + text.size() / 2);
  std::size_t pos = 0;
  const auto& tags = page.tags();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto& tag = tags[i];
    // Copies the fixed text from the end of the previous tag up to this one; tags are taken to be
    // in position order and not overlapping.
    part.text.append(text, pos, tag.position - pos);
    // The view count before the tag runs, so the views this tag counted are the ones past this
    // index.
    const std::size_t viewsBefore = views_ ? views_->counted().size() : 0;
    Output output = Run(tag, board, sessionSets);
    if (output.keepable) {
      part.text += output.text;
      // A kept tag does not run again: its page counts these views whenever it is served.
      if (views_) {
        const auto& counted = views_->counted();
        rendered.keptViews.insert(rendered.keptViews.end(), counted.begin() + viewsBefore, counted.end());
      }
    } else {
      // A live tag closes the current part, which records the tag's index; its output is kept
      // apart so that a kept page can run it again.
      part.liveTag = i;
      rendered.parts.push_back(std::move(part));
      part = {};
      rendered.liveOutputs.push_back(std::move(output.text));
    }
    pos = tag.position + tag.length;
  }
  // The text after the last tag always forms a final part, so a template with no tags yields one
  // part holding all its text.
  part.text.append(text, pos, std::string::npos);
  rendered.parts.push_back(std::move(part));
  return rendered;
}

std::string PageRunner::RenderTag(const PageTemplate::Tag& tag, const Board& board) {
  // The session count is read now, so the tag is judged only by what its own run changes; its
  // keepability is dropped.
  return Run(tag, board, SideEffects::Now().sessionSets).text;
}

PageRunner::Output PageRunner::Run(const PageTemplate::Tag& tag, const Board& board, std::uint64_t sessionSets) {
  // Markup the template could not read gives a keepable comment, not a failure.
  if (tag.name.empty()) return {Comment("?", "unreadable tag markup"), true};
  try {
    const auto entry = catalogue_.Get(tag.name, epoch_, connection_);
    using Status = CatalogueCache::Entry::Status;
    if (entry->status == Status::kNoTag) return {Comment(tag.name, "no tag of this name"), true};
    if (entry->status == Status::kNoKind) return {Comment(tag.name, "no tag kind recorded for it"), true};
    const bool keepableKind = entry->keepable;
    // Only a keepable kind is memoised, and only when this runner was given a memo.
    if (memo_ && keepableKind) return RunMemoised(tag, *entry, board, sessionSets);
    return RunComponent(tag, *entry, board, keepableKind, sessionSets);
  } catch (const host::ResponseEnd&) {
    // Ending the response passes through, rather than being caught as a tag failure below.
    throw;
  } catch (const std::exception& e) {
    // The page shows only that the tag failed: the message may hold a statement or a path.
    host::Log(host::LogLevel::kWarning, "tag " + tag.name + " failed: " + e.what());
    // A failed tag is live, so a kept page runs it again rather than keeping the failure.
    return {Comment(tag.name, "failed"), false};
  }
}

PageRunner::Output PageRunner::RunComponent(const PageTemplate::Tag& tag, const CatalogueCache::Entry& entry,
                                            const Board& board, bool keepableKind, std::uint64_t sessionSets) {
  const std::string& className = entry.className;
  const std::string& method = entry.method;
  // Taken before the component is created, so anything its creation or setup changes also counts
  // against it.
  const SideEffects before = SideEffects::Now();
  ObjectPtr component = host::CreateObject(className);
  // A missing method gives a keepable comment, not an error.
  if (!component->hasMethod(method)) return {Comment(tag.name, className + "." + method + " is not built yet"), true};
  // Main, when present, receives the page's database connection before any property is set.
  if (component->hasMethod("Main")) component->call("Main", {Variant(ObjectPtr(connection_))});
  if (component->hasProperty("SiteBoardId")) component->put("SiteBoardId", board.id);
  if (component->hasProperty("SiteBoardType")) component->put("SiteBoardType", board.type);
  // A saved tag takes its parameters from the catalogue entry, and any other tag takes them from
  // its markup; names the component lacks are skipped.
  for (const auto& [name, value] : tag.saved ? entry.savedParameters : tag.parameters) {
    if (component->hasProperty(name)) {
      component->put(name, value);
    } else if (host::LogEnabled(host::LogLevel::kDebug)) {
      host::Log(host::LogLevel::kDebug, "tag " + tag.name + ": skipped parameter " + name + " (no such property)");
    }
  }
  Output output{component->call(method, {}).toText(), false};
  // Keepable only when the kind allows it, the session was not set between the render's start and
  // this tag, and no side effect moved during the call. For example, a call that sets one session
  // value raises sessionSets by 1, so its output stays live.
  output.keepable = keepableKind && before.sessionSets == sessionSets && SideEffects::Now() == before;
  return output;
}

PageRunner::Output PageRunner::RunMemoised(const PageTemplate::Tag& tag, const CatalogueCache::Entry& entry,
                                           const Board& board, std::uint64_t sessionSets) {
  // Everything the component is given: its kind, the tag's name and parameters, the board.
  std::string key;
  // Length prefixes keep parts apart: "ab" then "c" gives "2:ab1:c", while "a" then "bc" gives
  // "1:a2:bc".
  const auto add = [&key](std::string_view part) { key.append(std::to_string(part.size())).append(":").append(part); };
  add(entry.className);
  add(entry.method);
  add(tag.name);
  add(board.id);
  add(board.type);
  for (const auto& [name, value] : tag.saved ? entry.savedParameters : tag.parameters) {
    // An object value cannot be written into the key, so the tag runs without the memo.
    if (value.isObject()) return RunComponent(tag, entry, board, true, sessionSets);
    add(name);
    // One character for the value's type, so values of different types with the same text give
    // different keys.
    key.push_back(static_cast<char>('0' + static_cast<int>(value.type())));
    add(value.toText());
  }
  const auto& application = host::CurrentContext().application;
  const std::uint64_t applicationSets = application ? application->setCount() : 0;
  // A key the memo does not want is rendered afresh each time, without recording its reads.
  if (!memo_->Wanted(key)) return RunComponent(tag, entry, board, true, sessionSets);
  if (const auto kept = memo_->Find(key, applicationSets)) {
    // On a hit, the stored tables and rows are noted as read again, so the page's reads still
    // include what this output depends on.
    host::TableReads::NoteReadAgain(kept->tables, kept->record);
    return {kept->text, true};
  }
  host::RequestReads asked;
  host::TableReads reads(true);
  Output output = RunComponent(tag, entry, board, true, sessionSets);
  // Stored only when the output was keepable and every request read was repeatable; the tables and
  // rows read during the call are stored with it.
  if (output.keepable && asked.repeatable()) {
    memo_->Store(key, {output.text, asked.reads(), reads.Tables(), reads.Rows(), {}, databaseEpoch_, applicationSets});
  }
  return output;
}

}  // namespace zefra::server
