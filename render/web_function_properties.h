#pragma once

// The tag parameters as the script host assigns them (all Variants, empty
// until assigned; a tag method may store its default back). A comment gives
// the meaning of each parameter whose name does not say it.

// The frame parameters copied into WebFunCommon, in its declaration order.
#define ZEFRA_FRAME_PROPERTIES(X) \
  X(FontStyle, "FontStyle") /* key of the Controls_Style text style; class "ovCss_" + key */ \
  X(Common_Title, "Common_Title") /* title text of the frame */ \
  X(Common_Border, "Common_Border") /* border image set of the frame; empty = no border */ \
  X(Common_DropList, "Common_DropList") /* copied into the frame, used by nothing there */ \
  X(Common_Color, "Common_Color") /* title bar colour */ \
  X(Common_txtMore, "Common_txtMore") /* text of the "more" link in the title bar */ \
  X(Common_tagMore, "Common_tagMore") /* target window of the "more" link */ \
  X(Common_urlMore, "Common_urlMore") /* address of the "more" link */ \
  X(MsClass, "MsClass") /* non-empty = the content scrolls (marquee) */ \
  X(Ms_Direction, "Ms_Direction") /* Ms_: the marquee's direction, step, size and timing */ \
  X(Ms_Step, "Ms_Step") \
  X(Ms_Width, "Ms_Width") \
  X(Ms_Height, "Ms_Height") \
  X(Ms_Timer, "Ms_Timer") \
  X(Ms_DelayTime, "Ms_DelayTime") \
  X(Ms_WaitTime, "Ms_WaitTime") \
  X(Ms_ScrollStep, "Ms_ScrollStep") \
  X(divAlign, "divAlign") /* alignment code of the content box ("1" left, "2" right, else center) */ \
  X(Width, "Width") /* content box width */ \
  X(Height, "Height") /* content box height */ \
  X(overflow, "overflow") /* overflow style of the content box */

// The tag parameters of WebFunction, in declaration order: X(member, name).
// "float" is a keyword here, so its member is float_.
#define ZEFRA_WEB_FUNCTION_PROPERTIES(X) \
  X(SysContent, "SysContent") /* BoardFloat of the boards listed: "0" top level, a BoardId its sub-boards */ \
  X(SysWidth, "SysWidth") /* table or box width */ \
  X(SysHeight, "SysHeight") /* cell or box height */ \
  X(SysBgColor, "SysBgColor") \
  X(SysBgUrl, "SysBgUrl") \
  X(SysTotalNum, "SysTotalNum") /* most boards listed; "0" = all */ \
  X(SysMidUrl, "SysMidUrl") /* image of the separator cell between two boards */ \
  X(SysRowNum, "SysRowNum") /* boards per table row; "0" = one row */ \
  X(mod_Content, "mod_Content") /* template: one or two characters = built-in style, longer = Controls_Mod key */ \
  X(NewsInfoContent, "NewsInfoContent") /* news selection: three fields separated by "|" */ \
  X(NewsInfoWidth, "NewsInfoWidth") /* table width; picture width in picture styles */ \
  X(NewsInfoHeight, "NewsInfoHeight") /* cell height; picture height in picture styles */ \
  X(NewsInfoBgColor, "NewsInfoBgColor") \
  X(NewsInfoBgUrl, "NewsInfoBgUrl") \
  X(NewsInfoTotalNum, "NewsInfoTotalNum") /* most rows; "0" = all */ \
  X(NewsInfoPage, "NewsInfoPage") /* "Yes" = paged list with a page bar */ \
  X(NewsInfoRowNum, "NewsInfoRowNum") /* items per table row; "0" = no row breaks */ \
  X(CutInfoNum, "CutInfoNum") /* title cut width (GetStrCutNum); 0 = no cut */ \
  X(NewsInfoPageNum, "NewsInfoPageNum") /* page size of a paged list */ \
  X(InfoTime, "InfoTime") /* date format code (web_GetExtDate) */ \
  X(ProsInfoType, "ProsInfoType") /* category tags: non-empty = sub-categories of the requested category */ \
  X(ProsInfoTuijian, "ProsInfoTuijian") /* "Yes" = recommended rows only */ \
  X(ProsInfoContent, "ProsInfoContent") /* product, download and guestbook selection: three fields separated by "|" */ \
  X(ProsInfoWidth, "ProsInfoWidth") /* as NewsInfoWidth, for product, download and guestbook tags */ \
  X(ProsInfoHeight, "ProsInfoHeight") /* as NewsInfoHeight */ \
  X(ProsInfoBgColor, "ProsInfoBgColor") /* as NewsInfoBgColor */ \
  X(ProsInfoBgUrl, "ProsInfoBgUrl") /* as NewsInfoBgUrl */ \
  X(ProsInfoTotalNum, "ProsInfoTotalNum") /* as NewsInfoTotalNum */ \
  X(ProsInfoRowNum, "ProsInfoRowNum") /* as NewsInfoRowNum */ \
  X(AdvName, "AdvName") \
  X(AdvWidth, "AdvWidth") \
  X(AdvHeight, "AdvHeight") \
  X(AdvSite, "AdvSite") /* address the advertisement links to */ \
  X(AdvBlank, "AdvBlank") /* link window: empty = same window, "_blank" = new one */ \
  X(AdvUrl, "AdvUrl") /* picture or movie of the advertisement */ \
  X(AdvConImg1, "AdvConImg1") /* pictures and links of the slide advertisement, 1 to 5 */ \
  X(AdvConUrl1, "AdvConUrl1") \
  X(AdvConImg2, "AdvConImg2") \
  X(AdvConUrl2, "AdvConUrl2") \
  X(AdvConImg3, "AdvConImg3") \
  X(AdvConUrl3, "AdvConUrl3") \
  X(AdvConImg4, "AdvConImg4") \
  X(AdvConUrl4, "AdvConUrl4") \
  X(AdvConImg5, "AdvConImg5") \
  X(AdvConUrl5, "AdvConUrl5") \
  X(rolls, "rolls") /* accepted, read by nothing */ \
  X(float_, "float") /* accepted, read by nothing */ \
  X(oBoardId, "oBoardId") /* board of the order form */ \
  X(ColtrolsTypeSec, "ColtrolsTypeSec") /* accepted, read by nothing */ \
  X(PopContent, "PopContent") /* accepted, read by nothing */ \
  X(PopAdv, "PopAdv") /* accepted, read by nothing */ \
  X(NewsInfoPageStyle, "NewsInfoPageStyle") /* page bar style: empty = normal, "2" = compact */ \
  X(NewsInfoPageLanguage, "NewsInfoPageLanguage") /* page bar language: "2" = English */ \
  X(CellAlign, "CellAlign") /* cell alignment code: "1" left, "2" right, else center */ \
  X(AdvLeft, "AdvLeft") /* offsets of the two-sided advertisement */ \
  X(AdvTop, "AdvTop") \
  X(AdvName_R, "AdvName_R") /* name, picture and link of its right-hand side */ \
  X(AdvUrl_R, "AdvUrl_R") \
  X(AdvSite_R, "AdvSite_R") \
  X(IsCanScroll, "IsCanScroll") /* the two-sided advertisement follows scrolling */ \
  X(IsCanClose, "IsCanClose") /* the two-sided advertisement can be closed */ \
  X(OrdCheckType, "OrdCheckType") /* check type of the order form */ \
  X(QuestionId, "QuestionId") \
  X(Att_paixu, "Att_paixu") /* list order code */ \
  X(ProsInfoImg, "ProsInfoImg") /* "Yes" = only news with a picture */ \
  X(AdvBgUrl, "AdvBgUrl") /* background image of the logo advertisement */ \
  X(imgStyle, "imgStyle") /* picture style of the logo advertisement */ \
  X(AdvAlign, "AdvAlign") /* alignment of the logo advertisement */ \
  X(CartStyle, "CartStyle") /* shopping-cart display style */ \
  X(ViewMyCart, "ViewMyCart") /* shopping-cart option */ \
  X(Targeted, "Targeted") /* link target window; navigation tags take each board's own */ \
  ZEFRA_FRAME_PROPERTIES(X) \
  X(isfloat, "isfloat") /* accepted, read by nothing */ \
  X(divTop, "divTop") /* accepted, read by nothing */ \
  X(divLeft, "divLeft") /* accepted, read by nothing */ \
  X(ReturnPage, "ReturnPage") /* page shown after an order is sent */ \
  X(SiteBoardId, "SiteBoardId") /* BoardId of the module shown: suffix of its tables, first segment of its links */ \
  X(SiteBoardType, "SiteBoardType") /* BoardType of the page's board */ \
  X(isNew, "isNew") /* "new" mark option of product lists */ \
  X(isHot, "isHot") /* "hot" mark option of product lists */ \
  X(ReturnPage_UserLogin, "ReturnPage_UserLogin") /* greeting shown to a logged-in member */ \
  X(SysTxtStyle, "SysTxtStyle") /* accepted, read by nothing */ \
  X(div_id, "div_id") /* accepted, read by nothing */

