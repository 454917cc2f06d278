/*
 * Builds the built-in tag templates from three tables: numbered HTML pieces (kPieces), sample page
 * pieces made of fragments (SamplePieces), and rows that say which pieces, in which order, serve a
 * tag and style (TemplateRows). On the first call, BuiltinTemplate builds a Catalogue, in which an
 * Assembler joins each row's pieces into chunks of fixed text, separated by slots for the template
 * server address and the guest board id. A row with shop links is assembled twice, once with them
 * and once without. Each call takes the first row of the tag whose style rule matches, then
 * returns the fixed text directly or fills the slots into the caller's buffer. The {Name} marks
 * inside the pieces are left as they are.
 */
#include "render/builtin_templates.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zefra {

namespace {

// Follows every piece unless its reference says otherwise.
constexpr std::string_view kCrLf = "\r\n";
// The placeholder character that fills the sample page layouts.
constexpr std::string_view kPlaceholder = "囗";
// Paths appended after the template server address in the src of sample pictures (see AddPicture).
constexpr std::string_view kLargePicturePath = "/WebService/ModImages/tu.gif";
constexpr std::string_view kSmallPicturePath = "/WebService/ModImages/tu1.gif";

// A piece with the number it is referred to by. The number is checked against the piece's place in
// the table, not used to find it.
struct NumberedText {
  int number;
  std::string_view text;
};

// The pieces of the tag templates, by number (P1, P2, ...).
constexpr NumberedText kPieces[] = {
    {1, R"(<table class="Board_Tab" width="{SysWidth}" border="0" cellspacing="0" cellpadding="0"><tr>)"},
    {2, R"(<!-- BEGIN GetSiteBoard -->)"},
    {3, R"(<td align="{CellAlign}" height="{SysHeight}" BgColor="{SysBgColor}" background="{SysBgUrl} ">)"},
    {4, R"(<a href="{TitUrl}" target="{Targeted}">{BoardName}</a></td>)"},
    {5, R"(<!-- END GetSiteBoard -->)"},
    {6, R"(</tr></table>)"},
    {7, R"(<table class="Board_Tab" width="{NewsInfoWidth}" border="0" cellspacing="0" cellpadding="0"><tr>)"},
    {8, R"(<!-- BEGIN NewsInfo_Board -->)"},
    {9, R"(<td align="{CellAlign}" height="{NewsInfoHeight}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl} ">)"},
    {10, R"(<!-- END NewsInfo_Board -->)"},
    {11, R"(<a href="{TitUrl}" target="{Targeted}">{BoardName}</a>)"},
    {12, R"(<!-- BEGIN NewsInfo_List -->)"},
    {13, R"(<a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a> )"},
    {14, R"(<!-- END NewsInfo_List -->)"},
    {15, R"(</td>)"},
    {16, R"(<table width="{NewsInfoWidth}" class="Board_Tab" border="0" cellspacing="0" cellpadding="0"><tr>)"},
    {17, R"(<td align="left" height="{NewsInfoHeight}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)"},
    {18, R"(· <a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a></td>)"},
    {19, R"(<table width="100%" class="Board_Tab" border="0" cellspacing="5" cellpadding="0"><tr>)"},
    {20, R"(<td align="center" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)"},
    {21, R"(<div><a href="{TitUrl}" target="{Targeted}"><img src="{NewsPhoto}" alt="{PictureAlt}" width="{NewsInfoWidth}" height="{NewsInfoHeight}" border="0"></a></div>)"},
    {22, R"(<div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a></div></td>)"},
    {23, R"(<div><a href="{TitUrl}" target="{Targeted}"><img src="{NewsPhoto}" alt="{PictureAlt}" width="{NewsInfoWidth}" height="{NewsInfoHeight}" border="0"></a></div></td>)"},
    {24, R"(<table width="100%" class="Board_Tab" border="0" cellspacing="0" cellpadding="0"><tr>)"},
    {25, R"(<td BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}"><table width="100%" border="0" cellspacing="5" cellpadding="0"><tr><td rowspan="2" align="center" valign="top" width="{NewsInfoWidth}"><a href="{TitUrl}" target="{Targeted}"><img src="{NewsPhoto}" alt="{PictureAlt}" width="{NewsInfoWidth}" height="{NewsInfoHeight}" border="0"></a></td>)"},
    {26, R"(<td><div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a></div></td></tr><tr><td>{NewsMemo}</td></tr></table></td>)"},
    {27, R"(<td BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}"><table width="100%" border="0" cellspacing="5" cellpadding="0"><tr>)"},
    {28, R"(<td align="left"><div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a></div></td></tr><tr><td>{NewsMemo}</td></tr></table></td>)"},
    {29, R"(<td height="{NewsInfoHeight}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)"},
    {30, R"(<td BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">{NewsDate}</td>)"},
    {31, R"(<td height="35" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}" align='center'>{NewsTitle}</td></tr>)"},
    {32, R"(<tr><td align='right' style='border-bottom:1px solid #CCCCCC'>{NewsDate}</td></tr>)"},
    {33, R"(<tr><td style='line-height:150%'>{NewsPicture}{NewsContent}</td></tr></table>)"},
    {34, R"(<BR><table width="100%" border="0" cellspacing="0" cellpadding="5"><tr>)"},
    {35, R"(<td width="50%" align="center">上一篇:<a href="{Pre_Content_link}">{Pre_Content}</a></td>)"},
    {36, R"(<td width="50%" align="center">下一篇:<a href="{Next_Content_link}">{Next_Content}</a></td>)"},
    {37, R"(<table width="{ProsInfoWidth}" class="Board_Tab" border="0" cellspacing="0" cellpadding="0"><tr>)"},
    {38, R"(<!-- BEGIN ProsInfo_Board -->)"},
    {39, R"(<td align="{CellAlign}" height="{ProsInfoHeight}" BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl}">)"},
    {40, R"(<!-- END ProsInfo_Board -->)"},
    {41, R"(<!-- BEGIN ProsInfo_List -->)"},
    {42, R"(<td align='center' BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl}">)"},
    {43, R"(<div><a href="{TitUrl}" target="{Targeted}"><img src="{ProPhoto}" alt="{PictureAlt}" width="{ProsInfoWidth}" height="{ProsInfoHeight}" border="0"></a></div></td>)"},
    {44, R"(<!-- END ProsInfo_List -->)"},
    {45, R"(<td BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl}"><table width="100%" border="0" cellspacing="5" cellpadding="0"><tr><td rowspan="2" align="center" valign="top" width="{ProsInfoWidth}"><a href="{TitUrl}" target="{Targeted}"><img src="{ProPhoto}" alt="{PictureAlt}" width="{ProsInfoWidth}" height="{ProsInfoHeight}" border="0"></a></td>)"},
    {46, R"(<td><div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{ProName}</a></div></td></tr><tr><td>{ProMemo}</td></tr></table></td>)"},
    {47, R"(<td BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl} "><div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{ProName}</a></div></td>)"},
    {48, R"(<table width="100%" class="Board_Tab" border="0" cellspacing="0" cellpadding="5"><tr>)"},
    {49, R"(<td BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl}">)"},
    {50, R"(<table width="100%" border="0" cellspacing="0" cellpadding="3"><tr><td><div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{ProName}</a></div></td></tr><tr><td>{ProMemo}</td></tr></table></td>)"},
    {51, R"(<div><a href="{TitUrl}" target="{Targeted}"><img src="{ProPhoto}" alt="{PictureAlt}" width="{ProsInfoWidth}" height="{ProsInfoHeight}" border="0"></a></div>)"},
    {52, R"(<div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{ProName}</a></div></td>)"},
    {53, R"(<table width="100%" class="Board_Tab" border="0" cellspacing="0" cellpadding="5" background="{ProsInfoBgUrl} " BgColor="{ProsInfoBgColor}"><tr>)"},
    {54, R"(<td align='center' height='30'>{ProName}</td></tr>)"},
    {55, R"(<tr><td><img src="{ProPhoto}" alt="{PictureAlt}" border="0"></td></tr>)"},
    {56, R"(<tr><td style="height:30px; padding-left:30px; font-weight:bold; color:#666666;" background="/images/detailtitle.gif">      详细介绍:       </td></tr>)"},
    {57, R"(<tr><td style="font-size:12px; padding:5px;">{ProContent}</td></tr></table>)"},
    {58, R"(<td width="50%" align="center">上一张:<a href="{Pre_Content_link}">{Pre_Content}</a></td>)"},
    {59, R"(<td width="50%" align="center">下一张:<a href="{Next_Content_link}">{Next_Content}</a></td>)"},
    {60, R"(<tr><td style="height:30px; padding-left:30px; font-weight:bold; color:#666666;" background="/images/detailtitle.gif">        相关参数:       </td></tr>)"},
    {61, R"(<tr><td>{ParametersName}</td></tr>)"},
    {62, R"(<table width="{ProsInfoWidth}" class="Board_Tab" border="0" cellspacing="0" cellpadding="0" background="{ProsInfoBgUrl} " BgColor="{ProsInfoBgColor}"><tr>)"},
    {63, R"(<td colspan="2" style="font-size:14px; text-align:center; color:#333333; font-weight:bold">)"},
    {64, R"({ProName}</td></tr>)"},
    {65, R"(<tr><td style="padding:5px;">)"},
    {66, R"(<table width="100%" border="0" cellspacing="1" cellpadding="2">)"},
    {67, R"(<tr><td width="80" align="center" style="color:#555555;font-size:12px;background:#dddddd">文件名称:</td><td style="color:#555555;font-size:12px;padding-left:10px;background:#f0f0f0">{ProName}</td></tr>)"},
    {68, R"(<tr><td width="80" align="center" style="color:#555555;font-size:12px;background:#dddddd">文件大小:</td><td style="color:#555555;font-size:12px;padding-left:10px;background:#f0f0f0">{ProSize}</td></tr>)"},
    {69, R"(<tr><td width="80" align="center" style="color:#555555;font-size:12px;background:#dddddd">上传时间:</td><td style="color:#555555;font-size:12px;padding-left:10px;background:#f0f0f0">{CreateTime}</td></tr>)"},
    {70, R"(<tr><td width="80" align="center" style="color:#555555;font-size:12px;background:#dddddd">更新时间:</td><td style="color:#555555;font-size:12px;padding-left:10px;background:#f0f0f0">{UpdTime}</td></tr>)"},
    {71, R"(<tr><td width="80" align="center" style="color:#555555;font-size:12px;background:#dddddd">下载次数:</td><td style="color:#555555;font-size:12px;padding-left:10px;background:#f0f0f0">{ProClk}</td></tr>)"},
    {72, R"(</td><td style="padding:5px;"><a href="{DownLoadUrl}"><img src="/images/download.gif" alt="下载" border="0" /></a></td></tr>)"},
    {73, R"(<tr><td colspan="2" style="height:30px; padding-left:30px; font-weight:bold; color:#666666;" background="/images/detailtitle.gif">        相关参数:       </td></tr>)"},
    {74, R"(<tr><td colspan="2">{ParametersName}</td></tr>)"},
    {75, R"(<tr><td colspan="2" style="height:30px; padding-left:30px; font-weight:bold; color:#666666;" background="/images/detailtitle.gif">      详细介绍:       </td></tr>)"},
    {76, R"(<tr><td colspan="2" style="font-size:12px; padding:5px;">{ProContent}</td></tr>)"},
    {77, R"(</table>)"},
    {78, R"(<table width="{ProsInfoWidth}" class="GuestInfoBoard_Tab" border="0" cellspacing="0" cellpadding="0"><tr>)"},
    {79, R"(<td align="{CellAlign}" height="{ProsInfoHeight}" BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl} ">)"},
    {80, R"(<a href="{TitUrl}" target="{Targeted}"><font style="font-family:{SysTxtStyles(0)}; color:{SysTxtStyles(1)}; font-weight:{SysTxtStyles_B}; font-size:{SysTxtStyles(3)}px; font-style:{SysTxtStyles_I}">{BoardName}</font></a></td>)"},
    {81, R"(<table class="GuestInfoList_Tab" border="0" cellspacing="3" cellpadding="0">)"},
    {82, R"(<tr><td width="30"><nobr>点击</nobr></td><td width="30"><nobr>回复</nobr></td><td width='50%'>标题</td>)"},
    {83, R"(<td width='60'>作者</td><td width='140'>时间</td>)"},
    {84, R"(</tr>)"},
    {85, R"(<tr><td height='1' colspan='5' bgcolor='#CCCCCC'></td></tr>)"},
    {86, R"(<tr BgColor="{ProsInfoBgColor}" background="{ProsInfoBgUrl} "><td width='25'>{click}</td><td width='25'>{reNum}</td>)"},
    {87, R"(<td width='260'>)"},
    {88, R"(<a href="{TitUrl}" target="{Targeted}">{txtTitle}</a></td>)"},
    {89, R"(<td width='60'><a href='{txtWebSiteUrl}' target='_blank'>{txtName}</a></td>)"},
    {90, R"(<td width='140' background="{ProsInfoBgUrl} ">{GuestDate}</td>)"},
    {91, R"(<table width="{ProsInfoWidth}" class="GuestInfoContent_Tab" border="0" cellspacing="5" cellpadding="0" background="{ProsInfoBgUrl} " BgColor="{ProsInfoBgColor}">)"},
    {92, R"(<!-- BEGIN ProsInfo_Content -->)"},
    {93, R"(<tr><td style="font-size:14px; text-align:left;">  )"},
    {94, R"({numI}.{txtTitle}</td></tr>)"},
    {95, R"(<tr><td>发表人:<a href='{txtWebSiteUrl}' target='_blank'>{txtName}</a>  发表时间：{GuestDate}</td>)"},
    {96, R"(</td></tr><tr><td style="font-size:12px; padding:5px;">{txtBody}</td></tr>)"},
    {97, R"(<tr><td height='1' bgcolor='#CCCCCC'></td></tr>)"},
    {98, R"(<!-- END ProsInfo_Content -->)"},
    {99, R"(<fieldset class="GuestInfoPost_Tab" align='center'>)"},
    {100, R"(<legend>发表留言</legend><table width='100%' border='0' cellspacing='0' cellpadding='0'>)"},
    {101, R"(<form name='ov_frm_guest_post' action='?sType=POST' method='post'>)"},
    {102, R"(<input type='hidden' name='withBoard' value='{withBoard}'>)"},
    {103, R"(<input type='hidden' name='withProId' value='{withProId}'>)"},
    {104, R"(<input type='hidden' name='pGuestId' value='{GuestId}'>)"},
    {105, R"(<input type='hidden' name='back_url' value='{back_url}'>)"},
    {106, R"(<tr><td width='70' height='26' align='right' valign='bottom'>姓名：</td>)"},
    {107, R"(<td align='left' valign='bottom'><input name='txtName' aria-label='姓名' type='text' style='border:solid 1px #BCBCBC; width:200px; ' />)"},
    {108, R"(</td>    </tr>   <tr>)"},
    {109, R"(<td height='26' align='right' valign='bottom'>网址：</td>)"},
    {110, R"(<td align='left' valign='bottom'><input name='txtWebSiteUrl' aria-label='网址' type='text' value='http://'  style='border:solid 1px #BCBCBC; width:200px; ' />)"},
    {111, R"(<td height='26' align='right' valign='bottom'>标题：</td>)"},
    {112, R"(<td align='left' valign='bottom'><input name='txtTitle' aria-label='标题' type='text' value='{txtTitle}' style='border:solid 1px #BCBCBC; width:200px; ' /></td>)"},
    {113, R"(</tr>    <tr>)"},
    {114, R"(<td height='25' align='right'>校验码：</td>)"},
    {115, R"(<td align='left'><input name='TextBoxRegisterCode' aria-label='校验码' type='text' style='width:75px;border:solid 1px #BCBCBC; width:50px; ' />)"},
    {116, R"(<img alt='验证码' src='/include/Radcode.asp' onClick="this.src='/include/Radcode.asp'" />)"},
    {117, R"(</td></tr>   <tr>)"},
    {118, R"(<td align='right' valign='top' style='padding-top:4px; '>内容：</td>)"},
    {119, R"(<td valign='top' style='padding-top:5px; '><textarea name='txtBody' aria-label='内容' rows='2' cols='20' id='EditCommentary1_txtBody' style='border:solid 1px #BCBCBC; width:300px; height:80px; '></textarea>)"},
    {120, R"(</td></tr>   <tr><td></td>)"},
    {121, R"(<td align='left' height='30'><input type='submit' name='g_Post' id='g_Post' value='确定'/></td>)"},
    {122, R"(</td></tr></form></table></fieldset>)"},
    {123, R"(<table class="Board_Tab" border="0" cellspacing="5" cellpadding="0" width="100%"><tr>)"},
    {124, R"(<!-- BEGIN FriendLink -->)"},
    {125, R"(<td align="{CellAlign}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)"},
    {126, R"(<a href="{L_Href}" target="{Targeted}"><img width="{NewsInfoWidth}" border="0" height="{NewsInfoHeight}" alt="{L_Text}" src="{L_Img}"></a></td>)"},
    {127, R"(<!-- END FriendLink -->)"},
    {128, R"(<td align="{CellAlign}" height="{NewsInfoHeight}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)"},
    {129, R"(· <a href="{L_Href}" target="{Targeted}">{L_Text}</a></td>)"},
    {130, R"(<TABLE cellSpacing=0 cellPadding=0 width=100% align=center>)"},
    {131, R"(<FORM action=/user/Login.asp?sType=LOGIN method=post>)"},
    {132, R"(<TR>)"},
    {133, R"(<TD align=right height=25>会员名:</TD>)"},
    {134, R"(<TD height=25>)"},
    {135, R"(<INPUT class=input style="WIDTH: 100px" maxLength=20 name=UserName aria-label="会员名">)"},
    {136, R"(</TD>)"},
    {137, R"(<TD align=right height=25>密　码:</TD>)"},
    {138, R"(<INPUT class=input style="WIDTH: 100px" type=password maxLength=20 name=PassWord aria-label="密码">)"},
    {139, R"(<TD height=26 vAlign=top>)"},
    {140, R"(<INPUT class=button type=submit value="登 录" name=Submit>)"},
    {141, R"(<INPUT class=button onClick="window.location='/user/Reg.asp'" type=button value="注 册" name=Submit2>)"},
    {142, R"(</TD></TR>)"},
    {143, R"(</FORM>)"},
    {144, R"(</TABLE>)"},
    {145, R"(<TD align=right width="30%" height=25>会员名:</TD>)"},
    {146, R"(<TD width="57%" height=25>)"},
    {147, R"(<TD align=right width="30%" height=25>密　码:</TD>)"},
    {148, R"(<TD align=right height=26> </TD>)"},
    {149, R"(<TD vAlign=top height=26>)"},
};

// True when the entries are numbered 1, 2, 3, ... in order with no gap, so kPieces[n - 1] is piece
// n.
constexpr bool NumberedFromOne(const auto& table) {
  int expected = 1;
  for (const auto& entry : table) {
    if (entry.number != expected++) return false;
  }
  return true;
}
// Checked at compile time: adding, removing or reordering a piece without renumbering fails the
// build, and PieceText relies on this.
static_assert(NumberedFromOne(kPieces));

// Shopping-cart and bookmark links of the product detail, shown while the shop is open.
constexpr std::string_view kShopLinks =
    R"~(<tr><td><a href="{ShoppingLink}"><img src="/ovWebEditor/UploadFile/tongyongcp0_1.gif" alt="加入购物车" border="0"></a>&nbsp;&nbsp;<a href="javascript:window.external.addFavorite(location.href,'{ProName}')"><img src="/ovWebEditor/UploadFile/tongyongcp0_2.gif" alt="收藏" border="0"></a></td></tr>)~";
// The member greeting that replaces the login box after login.
constexpr std::string_view kGreeting =
    R"({UserName},您好! 欢迎您登录网站,您还可以访问: <a href='/user/Main.asp'>会员中心</a> | <a href='/'>网站首页</a> <a href='/user/Quit.asp'>退出</a>)";
// The guestbook post form carries the board it was opened from.
constexpr std::string_view kGuestBoardFieldStart = "<input type='hidden' name='GuestBoardId' value='";
// The board id goes between these two texts at run time, as a GuestBoardId chunk; this text closes
// the value and the tag.
constexpr std::string_view kGuestBoardFieldEnd = "'>";

// A part of a sample page piece: text, a run of placeholder characters, the
// src attribute of a sample picture, or a group of fragments repeated.
struct Fragment {
  // Text uses text; the two picture kinds hold nothing of their own; Placeholders uses count;
  // Repeat uses count and group.
  enum class Kind { Text, Placeholders, LargePicture, SmallPicture, Repeat };
  Kind kind;
  std::string_view text;
  // How many times the placeholder character or the group is added; the other kinds ignore it.
  int count = 1;
  // The fragments to repeat; a group may hold further Repeat fragments.
  std::vector<Fragment> group{};
};

// Helpers that keep the sample table short. The texts are literals, so the views stay valid.
Fragment Text(std::string_view text) { return {Fragment::Kind::Text, text}; }
Fragment Placeholders(int count) { return {Fragment::Kind::Placeholders, {}, count}; }
Fragment Repeat(int count, std::vector<Fragment> group) {
  return {Fragment::Kind::Repeat, {}, count, std::move(group)};
}
// The src attributes of the large and small sample pictures.
const Fragment kLarge{Fragment::Kind::LargePicture, {}};
const Fragment kSmall{Fragment::Kind::SmallPicture, {}};

// A sample piece with its number; Assembler::Sample checks the number against the piece's place in
// the list.
struct SamplePiece {
  int number;
  std::vector<Fragment> fragments;
};

// The pieces of the sample page layouts of the content editor, by number (Q1, Q2, ...).
std::vector<SamplePiece> SamplePieces() {
  // Built at run time because fragments hold vectors. The Catalogue calls this once and keeps the
  // result only while assembling.
  return {
      {1, {Text(R"(<table width="99%" border="0" cellspacing="0" cellpadding="0">)")}},
      {2, {Text("  <tr>")}},
      {3, {Text(R"(    <td style="line-height:150%">)")}},
      {4,
       {Text(R"( <IMG style="BORDER-TOP-COLOR: #000000; POSITION: static;" height=200  hspace=5 )"), kLarge,
        Text(" width=300 align=left vspace=5 border=0>")}},
      {5,
       {Placeholders(142), Text(R"(<img style="BORDER-TOP-COLOR: #000000; POSITION: static;" height=100  hspace=5 )"),
        kSmall, Text(" width=100 align=right vspace=5 border=0><BR><BR>第二段"), Placeholders(131), Text(" ")}},
      {6, {Placeholders(57), Text(" </td>")}},
      {7, {Text("  </tr>")}},
      {8, {Text("</table>")}},
      {9, {Text(R"(<TABLE cellSpacing=2 cellPadding=2 width="99%" border=0>)")}},
      {10, {Text("<TBODY>")}},
      {11, {Text("<TR>")}},
      {12,
       {Text(R"(<TD width="60%" rowspan="3" vAlign=top style="FONT-SIZE: 12px"><IMG style="WIDTH: 240px; POSITION: static; HEIGHT: 152px;" height=152  hspace=8 )"),
        kLarge, Text(" width=240 align=left vspace=4 border=0>"), Placeholders(233), Text("</TD>")}},
      {13,
       {Text(R"(<TD style="FONT-SIZE: 12px" vAlign=top width="40%">)"),
        Repeat(9, {Text("·  "), Placeholders(15), Text("<BR>")})}},
      {14, {Text("  ·  "), Placeholders(15), Text("<BR>  <BR></TD></TR>")}},
      {15,
       {Text(R"(  <TD style="FONT-SIZE: 12px" vAlign=top><img style="WIDTH: 97px; POSITION: static; HEIGHT: 86px;" height=86  hspace=5 )"),
        kSmall, Text(" width=97 align=left border=0>"), Placeholders(57), Text("</TD>")}},
      {16, {Text("</TR>")}},
      {17, {Text("</TBODY></TABLE>")}},
      {18,
       {Text(R"(<TD width="60%" rowspan="3" vAlign=top style="FONT-SIZE: 12px; line-height:150%"><IMG style="WIDTH: 271px; HEIGHT: 152px" height=152 hspace=8 )"),
        kLarge, Text(" width=247 align=left vspace=6>"), Placeholders(145), Text("</TD>")}},
      {19,
       {Text(R"(<TD style="FONT-SIZE: 12px; line-height:150%" vAlign=top width="40%"><IMG style="WIDTH: 97px; POSITION: static; HEIGHT: 86px;" height=86  hspace=5 )"),
        kSmall, Text(" width=97 align=left border=0>"), Placeholders(102), Text("</TD></TR>")}},
      {20,
       {Text(R"(  <TD style="FONT-SIZE: 12px; line-height:150%" vAlign=top><img style="WIDTH: 97px; POSITION: static; HEIGHT: 86px;" height=86  hspace=5 )"),
        kSmall, Text(" width=97 align=left border=0>"), Placeholders(102), Text("</TD>")}},
      {21, {Text(R"(<TABLE style="WIDTH: 99%; HEIGHT: 147px" cellSpacing=2 cellPadding=4 border=0>)")}},
      {22, {Text(R"(<TD style="FONT-SIZE: 12px" vAlign=top width="45%">)")}},
      {23, {Text(R"(<P><IMG style="WIDTH: 250px; HEIGHT: 152px" height=152 )"), kLarge, Text(" width=247></P>")}},
      {24, {Text("</TD>")}},
      {25, {Text(R"(<TD width="55%" rowspan="3" vAlign=top style="FONT-SIZE: 12px">)")}},
      {26, {Text("<P>"), Repeat(12, {Text("· "), Placeholders(21), Text("<BR>")}), Text("·")}},
      {27, {Placeholders(21), Repeat(10, {Text("<BR>· "), Placeholders(21)}), Text("</P></TD></TR>")}},
      {28,
       {Text(R"(  <TD style="FONT-SIZE: 12px" vAlign=top><img style="WIDTH: 97px; POSITION: static; HEIGHT: 86px;" height=100  hspace=5 )"),
        kSmall, Text(" width=100 align=left border=0>"), Placeholders(83), Text("</TD>")}},
      {29, {Text(" <P><STRONG><FONT size=4>标题 (TITLE)</FONT></STRONG> ")}},
      {30, {Text(R"(<HR align=center width="100%" color=#000000 noShade SIZE=1>)")}},
      {31,
       {Text(R"(<IMG style="BORDER-TOP-COLOR: #000000; POSITION: static;" height=200  hspace=5 )"), kLarge,
        Text(" width=280 align=right vspace=5 border=0>"), Placeholders(151)}},
      {32, {Text("</td>")}},
      {33,
       {Text(R"(<TD style="FONT-SIZE: 12px" vAlign=top width="50%"><IMG style="WIDTH: 271px; POSITION: static; HEIGHT: 152px;" height=152  hspace=6 )"),
        kLarge, Text(" width=271 align=left vspace=4 border=0> ")}},
      {34, {Text("<P>"), Placeholders(104)}},
      {35, {Text("<BR></P></TD></TR></TBODY></TABLE><BR></FONT>")}},
      {36, {Text(R"(<TABLE style="WIDTH: 100%; HEIGHT: 147px" cellSpacing=1 cellPadding=1 border=0>)")}},
      {37,
       {Text(R"(<TD height=22 align="center" vAlign=top><IMG style="WIDTH: 97px; HEIGHT: 86px;" hspace=5 )"), kSmall,
        Text(" border=0></TD>")}},
      {38, {Text("<TD align=middle>"), Placeholders(5), Text("</TD>")}},
      {39, {Text("</TR></TBODY></TABLE>")}},
  };
}

// One entry of a template's piece list. Every piece is followed by CR LF
// unless marked otherwise; an empty piece adds a bare CR LF.
struct PieceRef {
  // Piece and SamplePiece use number; the other kinds ignore it.
  enum class Kind { Piece, SamplePiece, Empty, ShopLinks, GuestBoardField, Greeting };
  Kind kind;
  int number = 0;
  // When true, CR LF follows the entry; for ShopLinks this happens only when the shop is open.
  bool crLf = true;
};

// P(n) is piece n of kPieces, and Q(n) is sample piece n of SamplePieces.
constexpr PieceRef P(int number) { return {PieceRef::Kind::Piece, number}; }
constexpr PieceRef Q(int number) { return {PieceRef::Kind::SamplePiece, number}; }
// Keeps the entry but drops its CR LF, as at the end of several templates.
constexpr PieceRef NoCrLf(PieceRef ref) { return {ref.kind, ref.number, false}; }
// Adds only a CR LF, so a template ending in P(6), kEmptyPiece ends with two CR LF pairs.
constexpr PieceRef kEmptyPiece{PieceRef::Kind::Empty};
// These stand for fixed texts, and for one run-time value, rather than for numbered pieces.
constexpr PieceRef kS1{PieceRef::Kind::ShopLinks};
constexpr PieceRef kG1{PieceRef::Kind::GuestBoardField};
constexpr PieceRef kGreetingPiece{PieceRef::Kind::Greeting};

// Which styles a template serves: one value, every value but one, or every
// value not served by an earlier template of the same tag.
struct StyleRule {
  // Other takes any style, so a row of that kind must come after every other row of its tag, or
  // those rows are never reached.
  enum class Kind { Is, IsNot, Other };
  Kind kind;
  // The style compared for Is and IsNot; Other does not use it.
  std::string_view value{};

  // An exact, case-sensitive comparison. For c_NewsInfo_List, style "3" matches the Is("3") row,
  // while "7" or an empty style falls through to the Other row.
  bool Matches(std::string_view style) const {
    switch (kind) {
      case Kind::Is: return style == value;
      case Kind::IsNot: return style != value;
      case Kind::Other: return true;
    }
    // Reached only with a kind outside the enum.
    return false;
  }
};

// Not takes every style but its own, so Not("2") leaves c_GetSiteBoard with no template for style
// "2".
constexpr StyleRule Is(std::string_view value) { return {StyleRule::Kind::Is, value}; }
constexpr StyleRule Not(std::string_view value) { return {StyleRule::Kind::IsNot, value}; }
constexpr StyleRule kOther{StyleRule::Kind::Other};

// One template: the tags it serves, the styles it takes and its pieces in output order.
struct TemplateRow {
  // Several tags may share a row; c_PageHTML and the empty tag share the sample pages.
  std::vector<std::string_view> tags;
  StyleRule style;
  std::vector<PieceRef> pieces;
};

// Every built-in template, in lookup order: the first row of a tag whose rule
// takes the style wins. Unlisted tags and styles have no template.
std::vector<TemplateRow> TemplateRows() {
  // Rows of one tag are tried from top to bottom, so their order here is part of the lookup. Tag
  // names and style values are literals, so the views kept by the catalogue outlive this vector.
  return {
      {{"c_GetSiteBoard"}, Not("2"), {P(1), P(2), P(3), P(4), P(5), NoCrLf(P(6))}},
      {{"c_NewsInfo_Board"}, Not("2"), {P(7), P(8), P(9), P(4), P(10), NoCrLf(P(6))}},
      {{"w_NewsInfoBoardList"}, Not("2"), {P(7), P(8), P(9), P(11), P(12), P(13), P(14), P(15), P(10), P(6)}},
      {{"c_NewsInfo_List"}, Is("2"), {P(16), P(12), P(17), P(18), P(14), P(6)}},
      {{"c_NewsInfo_List"}, Is("3"), {P(19), P(12), P(20), P(21), P(22), P(14), P(6)}},
      {{"c_NewsInfo_List"}, Is("4"), {P(19), P(12), P(20), P(23), P(14), P(6)}},
      {{"c_NewsInfo_List"}, Is("5"), {P(24), P(12), P(25), P(26), P(14), P(6)}},
      {{"c_NewsInfo_List"}, Is("6"), {P(24), P(12), P(27), P(28), P(14), P(6), kEmptyPiece}},
      {{"c_NewsInfo_List"}, kOther, {P(16), P(12), P(29), P(18), P(30), P(14), P(6)}},
      {{"c_NewsInfo_Content"}, Not("2"), {P(16), P(31), P(32), P(33), P(34), P(35), P(36), NoCrLf(P(6))}},
      {{"c_ProsInfo_Board", "c_FileInfo_Board"}, Not("2"), {P(37), P(38), P(39), P(4), P(40), P(6)}},
      {{"c_ProsInfo_List"}, Is("2"), {P(19), P(41), P(42), P(43), P(44), P(6)}},
      {{"c_ProsInfo_List"}, Is("3"), {P(24), P(41), P(45), P(46), P(44), P(6)}},
      {{"c_ProsInfo_List"}, Is("4"), {P(19), P(41), P(47), P(44), P(6)}},
      {{"c_ProsInfo_List"}, Is("5"), {P(48), P(41), P(49), P(50), P(44), P(6)}},
      {{"c_ProsInfo_List"}, kOther, {P(19), P(41), P(42), P(51), P(52), P(44), P(6)}},
      {{"c_ProsInfo_Content"},
       Is("2"),
       {P(53), P(54), P(55), kS1, P(56), P(57), P(34), P(58), P(59), NoCrLf(P(6))}},
      {{"c_ProsInfo_Content"},
       kOther,
       {P(53), P(54), P(55), kS1, P(60), P(61), P(56), P(57), P(34), P(58), P(59), NoCrLf(P(6))}},
      {{"c_FileInfo_List"}, Is("2"), {P(48), P(41), P(49), P(50), P(44), P(6)}},
      {{"c_FileInfo_List"}, kOther, {P(19), P(41), P(47), P(44), P(6)}},
      {{"c_FileInfo_Content"},
       Not("2"),
       {P(62), P(63), P(64), P(65), P(66), P(67), P(68), P(69), P(70), P(71), P(6), P(72), P(73), NoCrLf(P(74)),
        P(75), P(76), NoCrLf(P(77))}},
      {{"c_GuestInfo_Board"}, Not("2"), {P(78), P(38), P(79), P(80), P(40), NoCrLf(P(6))}},
      {{"c_GuestInfo_List"},
       Not("2"),
       {P(81), P(82), P(83), P(84), P(41), P(85), P(86), P(87), P(88), P(89), P(90), P(84), P(44), P(77)}},
      {{"c_GuestInfo_Content"}, Not("2"), {P(91), P(92), P(93), P(94), P(95), P(96), P(97), P(98), P(77)}},
      {{"c_GuestInfo_Post"},
       Not("2"),
       {P(99),  P(100), P(101), P(102), P(103), P(104), P(105), kG1,    P(106), P(107), P(108), P(109), P(110),
        P(108), P(111), P(112), P(113), P(114), P(115), P(116), P(117), P(118), P(119), P(120), P(121), P(122)}},
      {{"c_FriendLink"}, Is("1"), {P(123), P(124), P(125), P(126), P(127), P(6)}},
      {{"c_FriendLink"}, Is("2"), {P(123), P(124), P(128), P(129), P(127), P(6)}},
      {{"c_UserLogin"},
       Is("2"),
       {P(130), P(131), P(132), P(133), P(134), P(135), P(136), P(137), P(134), P(138), P(136), P(139), P(140),
        P(141), P(142), P(143), P(144)}},
      {{"c_UserLogin"},
       kOther,
       {P(130), P(131), P(132), P(145), P(146), P(135), P(142), P(132), P(147), P(146), P(138), P(142), P(132),
        P(148), P(149), P(140), P(141), P(142), P(143), P(144)}},
      {{"c_ReturnPage_UserLogin"}, kOther, {NoCrLf(kGreetingPiece)}},
      // Sample page bodies for the content editor; an empty tag name asks for them too.
      {{"c_PageHTML", ""}, Is("2"), {Q(1), Q(2), Q(3), Q(4), Q(5), Q(6), Q(7), Q(8)}},
      {{"c_PageHTML", ""},
       Is("3"),
       {Q(9), Q(10), Q(11), Q(12), Q(13), Q(14), Q(11), Q(15), Q(16), Q(11), Q(15), Q(16), Q(17), kEmptyPiece}},
      {{"c_PageHTML", ""},
       Is("4"),
       {Q(9), Q(10), Q(11), Q(18), Q(19), Q(11), Q(20), Q(16), Q(11), Q(20), Q(16), Q(17), kEmptyPiece}},
      {{"c_PageHTML", ""},
       Is("5"),
       {Q(21), Q(10), Q(11), Q(22), Q(23), Q(24), Q(25), Q(26), Q(27), Q(11), Q(28), Q(16), Q(11), Q(28), Q(16),
        Q(17)}},
      {{"c_PageHTML", ""}, Is("6"), {Q(1), Q(2), Q(3), Q(29), Q(30), Q(31), Q(32), Q(7), Q(8), kEmptyPiece}},
      {{"c_PageHTML", ""},
       Is("7"),
       {Q(21), Q(10), Q(11), Q(33), Q(34), Q(35), Q(36), Q(10), Q(11), Q(37), Q(37), Q(37), Q(37), Q(37), Q(16),
        Q(11), Q(38), Q(38), Q(38), Q(38), Q(38), Q(39)}},
  };
}

// A ready template: runs of fixed text with the run-time values between them.
struct Chunk {
  // Text holds fixed output. The two other kinds are empty slots, filled on each call with the
  // template server address or the guest board id.
  enum class Kind { Text, TemplateServer, GuestBoardId };
  Kind kind;
  std::string text;
};
using Chunks = std::vector<Chunk>;

// Turns a piece list into chunks, joining adjacent fixed text.
class Assembler {
 public:
  // samples must outlive the assembler; the Catalogue keeps both only inside its constructor.
  // shopOpen_ decides whether ShopLinks adds its text.
  Assembler(const std::vector<SamplePiece>& samples, bool shopOpen) : samples_(samples), shopOpen_(shopOpen) {}

  // chunks_ is cleared first because the previous call moved it out and left it in an unspecified
  // state; one assembler is reused for every row.
  Chunks Assemble(const std::vector<PieceRef>& pieces) {
    chunks_.clear();
    // Entries are handled in list order. A piece listed more than once, as P(108) in
    // c_GuestInfo_Post or Q(11) in the sample pages, is added each time.
    for (const PieceRef& ref : pieces) Add(ref);
    return std::move(chunks_);
  }

 private:
  void Add(const PieceRef& ref) {
    switch (ref.kind) {
      // The piece text is added as it stands; its {Name} marks are not replaced here.
      case PieceRef::Kind::Piece: AddText(PieceText(ref.number)); break;
      // Sample pieces expand their fragments, and each picture among them adds a slot for the
      // server address.
      case PieceRef::Kind::SamplePiece: AddFragments(Sample(ref.number).fragments); break;
      case PieceRef::Kind::Empty: break;
      case PieceRef::Kind::ShopLinks:
        // Returns before the CR LF as well, so a closed shop adds neither the links nor the line
        // break.
        if (!shopOpen_) return;
        AddText(kShopLinks);
        break;
      // Text, slot, text: the id lands inside the value of the hidden field.
      case PieceRef::Kind::GuestBoardField:
        AddText(kGuestBoardFieldStart);
        AddValue(Chunk::Kind::GuestBoardId);
        AddText(kGuestBoardFieldEnd);
        break;
      case PieceRef::Kind::Greeting: AddText(kGreeting); break;
    }
    if (ref.crLf) AddText(kCrLf);
  }

  void AddFragments(const std::vector<Fragment>& fragments) {
    for (const Fragment& fragment : fragments) {
      switch (fragment.kind) {
        case Fragment::Kind::Text: AddText(fragment.text); break;
        case Fragment::Kind::Placeholders:
          // Placeholders(57) appends the placeholder character 57 times to the current text chunk.
          for (int i = 0; i < fragment.count; ++i) AddText(kPlaceholder);
          break;
        case Fragment::Kind::LargePicture: AddPicture(kLargePicturePath); break;
        case Fragment::Kind::SmallPicture: AddPicture(kSmallPicturePath); break;
        case Fragment::Kind::Repeat:
          // Recurses, so Repeat(9, {"·  ", Placeholders(15), "<BR>"}) adds nine lines of fifteen
          // placeholders each.
          for (int i = 0; i < fragment.count; ++i) AddFragments(fragment.group);
          break;
      }
    }
  }

  // The src attribute of a sample picture kept on the template server.
  void AddPicture(std::string_view path) {
    // Produces src=" followed by a server-address slot, the path and a closing quote. The address
    // is filled in per call, before the path.
    AddText("src=\"");
    AddValue(Chunk::Kind::TemplateServer);
    AddText(path);
    AddText("\"");
  }

  void AddText(std::string_view text) {
    // Appends to the last chunk when it is text, and opens a new one at the start or after a slot.
    // A run of entries without slots therefore becomes one chunk.
    if (chunks_.empty() || chunks_.back().kind != Chunk::Kind::Text) chunks_.push_back({Chunk::Kind::Text, {}});
    chunks_.back().text += text;
  }

  // A slot always takes its own chunk; the text after it opens another.
  void AddValue(Chunk::Kind kind) { chunks_.push_back({kind, {}}); }

  // A bad number is an error in TemplateRows and throws logic_error. The static_assert guarantees
  // that kPieces[number - 1] is that piece.
  static std::string_view PieceText(int number) {
    if (number < 1 || number > static_cast<int>(std::size(kPieces))) {
      throw std::logic_error("no template piece P" + std::to_string(number));
    }
    return kPieces[number - 1].text;
  }

  // SamplePieces is built at run time, so its numbering is checked here on each lookup instead of
  // at compile time.
  const SamplePiece& Sample(int number) const {
    if (number < 1 || number > static_cast<int>(samples_.size()) || samples_[number - 1].number != number) {
      throw std::logic_error("no sample page piece Q" + std::to_string(number));
    }
    return samples_[number - 1];
  }

  const std::vector<SamplePiece>& samples_;
  bool shopOpen_;
  // The chunks of the Assemble call in progress.
  Chunks chunks_;
};

// A template as assembled, with the rule that selects it.
struct ReadyTemplate {
  // Copied from the row so that Find can test it.
  StyleRule style;
  // True when any entry is ShopLinks; only then does shopOpen hold chunks, and only then can it be
  // chosen.
  bool hasShopLinks;
  // Used when the shop is closed or the template has no shop links; every template has these.
  Chunks shopClosed;
  Chunks shopOpen;  // only for templates with shop links
};

// All templates, assembled once, by tag name in lookup order.
class Catalogue {
 public:
  // Each row is assembled once, and ready is copied to every tag of the row, so c_ProsInfo_Board
  // and c_FileInfo_Board get equal copies.
  Catalogue() {
    const std::vector<SamplePiece> samples = SamplePieces();
    // closed and open differ only in how they handle ShopLinks.
    Assembler closed(samples, false), open(samples, true);
    for (const TemplateRow& row : TemplateRows()) {
      const bool hasShopLinks = std::ranges::any_of(
          row.pieces, [](const PieceRef& ref) { return ref.kind == PieceRef::Kind::ShopLinks; });
      ReadyTemplate ready{row.style, hasShopLinks, closed.Assemble(row.pieces),
                          hasShopLinks ? open.Assemble(row.pieces) : Chunks{}};
      // push_back keeps the rows of each tag in TemplateRows order, which Find depends on.
      for (std::string_view tag : row.tags) byTag_[tag].push_back(ready);
    }
  }

  // Returns null for an unknown tag, or when no rule of the tag takes the style. An empty tag name
  // finds the c_PageHTML rows.
  const ReadyTemplate* Find(std::string_view tag, std::string_view style) const {
    const auto found = byTag_.find(tag);
    if (found == byTag_.end()) return nullptr;
    // Candidates are checked in row order, and the first match wins.
    for (const ReadyTemplate& candidate : found->second) {
      if (candidate.style.Matches(style)) return &candidate;
    }
    return nullptr;
  }

 private:
  // The keys are views of the literal tag names in TemplateRows.
  std::unordered_map<std::string_view, std::vector<ReadyTemplate>> byTag_;
};

}  // namespace

// Returns a view of the template text, or an empty view when there is no template. A template
// without slots is returned straight from the catalogue. Otherwise the text is written into
// buffer, and the view is valid only until buffer changes.
std::string_view BuiltinTemplate(std::string_view tagName, std::string_view style, const BuiltinTemplateValues& values,
                                 std::string& buffer) {
  // Built on the first call; C++ runs this initialisation only once, even when first calls
  // overlap.
  static const Catalogue catalogue;
  const ReadyTemplate* ready = catalogue.Find(tagName, style);
  if (ready == nullptr) return {};
  // values.shopOpen is asked only for templates that have shop links, and an unset one counts as
  // closed.
  const bool shopOpen = ready->hasShopLinks && values.shopOpen && values.shopOpen();
  const Chunks& chunks = shopOpen ? ready->shopOpen : ready->shopClosed;
  // A single text chunk means there are no slots, so nothing is copied into buffer.
  if (chunks.size() == 1 && chunks.front().kind == Chunk::Kind::Text) return chunks.front().text;
  // Any earlier content of buffer is lost.
  buffer.clear();
  for (const Chunk& chunk : chunks) {
    switch (chunk.kind) {
      case Chunk::Kind::Text: buffer += chunk.text; break;
      case Chunk::Kind::TemplateServer: buffer += values.templateServerAddress; break;
      case Chunk::Kind::GuestBoardId:
        // An unset guestBoardId leaves the field's value empty.
        if (values.guestBoardId) buffer += values.guestBoardId();
        break;
    }
  }
  // The view points into buffer.
  return buffer;
}

}  // namespace zefra
