#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "host/data/recordset.h"
#include "render/web_function_properties.h"

namespace zefra {

// Puts a tag's finished content into its frame: an optional marquee, a title
// bar and border from the site template's images or a plain sized box, and the
// style sheet and wrapper of a font style.
//
// One instance frames one tag: the steps rewrite the properties they read
// (the border becomes its image prefix, sizes get "px", marquee numbers their
// defaults), so Out is called once. Like every component it serves one page,
// on one thread; the site connection it is given stays the page's.
class WebFunCommon : public Dispatchable, protected host::HostBound {
 public:
  WebFunCommon();
  const DispatchTable& dispatchTable() const override;

#define ZEFRA_DECLARE_PROPERTY(member, name) Variant member;
  ZEFRA_FRAME_PROPERTIES(ZEFRA_DECLARE_PROPERTY)
#undef ZEFRA_DECLARE_PROPERTY

  Variant Main(Variant& conn);
  // Marquee when MsClass is set, then title bar and border (or sized box), then font style.
  std::string Out(std::string_view content);
  // The content inside the title bar and border of image set Common_Border, or inside
  // a sized box when there is no border; unchanged when neither applies.
  std::string TitleAndBorder(std::string_view p_out);
  // The content inside a scrolling box with the script that starts it.
  std::string MsClassControls(std::string_view content);

  // The frame step of a tag object: a frame on the tag's site connection, given
  // the tag's 21 frame parameters, around `content`.
  template <class Tag>
  static std::string Around(const Tag& tag, Variant connection, std::string_view content) {
    WebFunCommon frame;
    frame.Main(connection);
#define ZEFRA_COPY_FRAME(member, name) frame.member = tag.member;
    ZEFRA_FRAME_PROPERTIES(ZEFRA_COPY_FRAME)
#undef ZEFRA_COPY_FRAME
    return frame.Out(content);
  }

 private:
  static const DispatchTable& BuildTable();

  // The style sheet of font style FontStyle and the div that applies it. A built-in
  // style the site lacks is copied from the central database into the site.
  std::string FontStyleDiv(std::string_view content);
  void CopyFontStyle(host::Recordset& central, host::Recordset& site);
  // The site template's id, as the site settings hold it.
  std::string SiteTemplateId();
  // The opening div of the content box: alignment, size and overflow.
  std::string ContentBoxStart() const;
  std::string BorderedContent(std::string_view content) const;

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

}  // namespace zefra
