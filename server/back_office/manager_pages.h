#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cookie_signer.h"
#include "host/data/connection.h"
#include "host/host_objects.h"
#include "server/back_office/back_office_login.h"
#include "server/back_office/manager_static_files.h"

namespace zefra {
class vexTemplate;
}

namespace zefra::server {

// The back-office pages a site owner uses in the browser ("/manager/index.asp",
// the boards, the settings, the password). Each page is a template of the
// folder TemplateFolder() (UTF-8 HTML, read once when the server starts)
// filled by vexTemplate and shown inside the shared template "layout.html".
//
// Every value put into a page goes through Escape. Every form carries the
// login's token (an HMAC of the "Manager" login value under the site's cookie
// secret, so no server state is needed) and every POST to these pages is
// refused with 403, before anything is read or changed, unless it carries it.
// The caller has checked the login and binds the request's host objects.
// Thread safety: the templates are read-only after construction; Serve may
// run on many threads at once.
class ManagerPages {
 public:
  static constexpr const char* kTokenField = "ManagerToken";
  static constexpr const char* kConfirmedField = "Confirmed";

  // What one page call works with.
  struct Call {
    host::Request& request;
    host::Response& response;
    host::ConnectionPtr connection;
    std::string remoteAddress;
    std::string token;     // of this login, for the forms
    std::string siteName;  // for the layout's header
    int status = 200;
    std::string login;  // the verified "Manager" value
    std::string contentType;  // of an answer that is no page (JSON); empty for a page
    // A file to save (a CSV export): its bytes, sent as they are, and the name it is saved under.
    std::optional<std::string> downloadBody;
    std::string downloadName;
  };
  using Handler = void (*)(ManagerPages& pages, Call& call);
  // Sets a page's variables and fills its blocks; the page template's handle is "content".
  using Fill = std::function<void(vexTemplate& page)>;

  ManagerPages(const host::CookieSigner& signer, BackOfficeLogin& login, const std::string& templateFolder);

  // The folder of the page templates: ZEFRA_MANAGER_TEMPLATES when set, else the project's "manager/templates".
  static std::string TemplateFolder();

  struct Served {
    int status;
    std::string contentType;  // empty for a page
    std::optional<std::string> downloadBody;
    std::string downloadName;
  };
  // Writes the page of `handler` (its route in BackOfficeRoutes) for the logged-in `login` (its verified
  // "Manager" value) and gives the answer's status and type.
  Served Serve(Handler handler, const std::string& login, const host::ConnectionPtr& connection,
               const std::string& remoteAddress);
  // The notice of a form refused before its page ran (BackOfficeRoutes::Check), with the answer's status:
  // 405 for a form that changes sent without a POST, 403 for a post without this login's token (logged).
  int Refuse(bool postOnly, const std::string& path, const std::string& login, const host::ConnectionPtr& connection,
             const std::string& remoteAddress);
  // The back office's home page: the menu of the others.
  static void Home(ManagerPages& pages, Call& call);

  // Shows page template `name` (without ".html") inside the layout. `notice`
  // is a line of plain text shown above the page (an error when `failed`).
  void Show(Call& call, std::string_view title, const std::string& name, const Fill& fill,
            std::string_view notice = {}, bool failed = false);
  // Says one line of a page's progress (plain text), a failure when `failed`, and sends it at once.
  using Say = std::function<void(std::string_view line, bool failed)>;
  // A page of work that takes a while: the layout up to the content is sent at once, then each line `work`
  // says as it says it (a streamed route sends each at once), then the rest of the layout.
  // The page ends with a link to `backAddress`.
  void ShowAsItGoes(Call& call, std::string_view title, std::string_view backAddress,
                    const std::function<void(const Say& say)>& work);
  // A page holding only a notice, with a link back to `backAddress`.
  void ShowNotice(Call& call, std::string_view title, std::string_view notice, bool failed,
                  std::string_view backAddress);
  // After a change: back to `address` (a fixed back-office address), which then shows `message`, what was
  // done. The message travels in the address, signed for this login, so that no link can make a page say
  // something else.
  void Done(Call& call, const std::string& address, std::string_view message) const;
  // Whether the posted form (a deletion) was confirmed; if not, shows a page asking `question` whose button
  // posts the same form again, confirmed, with a link back to `backAddress`, and gives false. The form's
  // button may confirm at once by posting "Confirmed" 1 (the pages' script shortcut).
  bool Confirmed(Call& call, std::string_view title, std::string_view question, std::string_view backAddress);

  BackOfficeLogin& login() { return login_; }
  const ManagerStaticFiles& staticFiles() const { return staticFiles_; }
  // Whether the request carries the form token of `login` (a verified "Manager" value).
  bool FormTokenValid(const host::Request& request, const std::string& login) const;

  struct Option {
    std::string value;
    std::string label;
  };
  // Fills block `block` of the page template (variables {Value}, {Label},
  // {Selected}) once per option, `current` selected; the list takes the
  // block's place.
  static void FillOptions(vexTemplate& page, std::string_view block, const std::vector<Option>& options,
                          std::string_view current);

  // What field `field` of a form page shows: what was posted when the form comes back refused, so that
  // nothing typed is lost; else `stored`.
  static std::string FieldValue(const Call& call, bool refused, const char* field, std::string_view stored);

  // HTML-escaped, apostrophes and braces included, so that no value can form a template variable.
  static std::string Escape(std::string_view text);
  static void SetText(vexTemplate& page, std::string_view name, std::string_view value);

 private:
  // The page that Show writes.
  std::string Render(Call& call, std::string_view title, const std::string& name, const Fill& fill,
                     std::string_view notice, bool failed);
  Call CallOf(const std::string& login, const host::ConnectionPtr& connection, const std::string& remoteAddress) const;
  std::string TokenOf(const std::string& login) const;
  // The HMAC of `value` under the site's cookie secret for `purpose`.
  std::string Mac(std::string_view purpose, std::string_view value) const;
  // The signed message of a "done" address, when its signature holds for this login.
  std::string DoneMessage(const Call& call) const;
  static std::string SiteName(const host::ConnectionPtr& connection);

  const host::CookieSigner& signer_;
  BackOfficeLogin& login_;
  // File name without ".html" -> text; shared by the sites of the process, never changed.
  std::shared_ptr<const std::map<std::string, std::string>> templates_;
  const ManagerStaticFiles staticFiles_{ManagerStaticFiles::Folder()};
};

}  // namespace zefra::server
