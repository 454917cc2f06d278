// Tags that let visitors send something to the site owner: the order form
// (and the storing of a submitted order), the questionnaire and the summary
// of the shopping cart. Their HTML is built piece by piece, without a block
// template.
#include <cmath>
#include <cstdio>

#include "common/board_kinds.h"
#include "common/order_field.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "host/html_text.h"
#include "host/log.h"
#include "host/text.h"
#include "render/web_function.h"

namespace zefra {
namespace {

// Binds each tag name to its WebFunction method through the DispatchBuilder, so the host reaches
// c_OnlineOrd, c_QuestionNaire and c_ShoppingCart by name.
const WebFunctionMembers kOrderMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_OnlineOrd", &WebFunction::c_OnlineOrd)
      .method("c_QuestionNaire", &WebFunction::c_QuestionNaire)
      .method("c_ShoppingCart", &WebFunction::c_ShoppingCart);
});

constexpr const char* kCrLf = "\r\n";
// This equals the form name and the sType value that OrderForm writes. c_OnlineOrd compares
// PostMarker() with it to tell a submitted order from a plain page view.
constexpr std::string_view kOrderPostMarker = "ov_frm_ord_post";
// Closes the current inner row, its table and the outer cell, then opens a new outer row holding a
// fresh full-width inner table. A field whose display row is higher than the last one therefore
// starts on a new line.
constexpr const char* kFieldRowBreak =
    "</td></tr></table></td></tr><tr><td><table width='100%' border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>";

// A width without "%" is in pixels.
std::string CssWidth(const std::string& width) { return width.find('%') == std::string::npos ? width + "px" : width; }

// The display row of a field: a whole number, 1 when the value is none.
std::int64_t DisplayRow(const Variant& value) {
  // An empty or non-numeric value counts as row 1, so such fields join the first line.
  if (!IsNumeric(value)) return 1;
  // A fractional row is truncated toward zero: 2.7 gives row 2 and -1.5 gives row -1.
  return static_cast<std::int64_t>(std::trunc(value.toDouble()));
}

// Maps the form's check type to an onSubmit handler for the validator script. "1" validates
// plainly, while "2" and "3" pass that number as the second argument. Any other code adds nothing,
// so the browser submits the form unchecked.
const char* SubmitCheck(const std::string& checkType) {
  if (checkType == "1") return "  onSubmit=\"return Validator.Validate(this)\"";
  if (checkType == "2") return "  onSubmit=\"return Validator.Validate(this,2)\"";
  if (checkType == "3") return "  onSubmit=\"return Validator.Validate(this,3)\"";
  return "";
}

// The attributes the site's validator script reads from a text control.
std::string CheckAttributes(const std::string& checkType, const std::string& message) {
  // Codes "1" to "5" name the validator's data types. Any other code returns an empty string, so
  // the control carries neither dataType nor msg. The message is inserted as given.
  const char* type = nullptr;
  if (checkType == "1") type = "Require";
  if (checkType == "2") type = "Chinese";
  if (checkType == "3") type = "Number";
  if (checkType == "4") type = "English";
  if (checkType == "5") type = "Email";
  if (!type) return {};
  return std::string(" dataType=\"") + type + "\" msg=\"" + message + "\"";
}

// The control of one order-form field. A refused order's `kept` values (the posted text, the picked
// options) replace the field's default, escaped: they are the visitor's, not the owner's. The field's
// caption sits in the cell before the control, which is named for assistive technology by an aria-label.
std::string FieldControl(const OrderField& field, const std::string* kept) {
  // The column name serves both as the control's name and as the form key that OrderFaults and
  // StoreOrder read back.
  const std::string name = field.column();
  const std::string label = " aria-label=\"" + host::HtmlAttributeText(field.label) + "\"";
  const std::string width = CssWidth(field.width);
  const std::string checks = CheckAttributes(field.check, field.message);
  // With no kept value, the owner's default is inserted as stored, without escaping.
  const std::string text = kept ? host::HtmlAttributeText(*kept) : field.value;
  // "TEXT" gives a one-line input, and "TXTA" gives a 100px-high textarea. Both carry the
  // validator attributes.
  if (field.type == "TEXT") {
    return "<input type=text Name=\"" + name + "\"" + label + " " + checks + " style=\"width:" + width +
           ";\" value=\"" + text + "\">";
  }
  if (field.type == "TXTA") {
    return "<textarea Name=\"" + name + "\"" + label + " " + checks + " style=\"width:" + width +
           "; height:100px;\">" + text + "</textarea>";
  }
  // For the choice types, field.value holds the option list and OrderField::Choices parses it. A
  // list with no choices yields no control at all.
  const auto choices = OrderField::Choices(field.value);
  if (choices.empty()) return {};
  // Ticked boxes arrive joined by ", ".
  auto picked = [&](const std::string& value) {
    // The exact match is tried first, so a single picked value that itself contains a comma is
    // still found. After that the kept text is split on commas and each part is trimmed: "red,
    // blue" picks both "red" and "blue".
    if (!kept) return false;
    if (*kept == value) return true;
    for (const std::string_view one : text::SplitAt(*kept, ',')) {
      if (Trim(one) == value) return true;
    }
    return false;
  };
  std::string control;
  // "SELS" builds a drop-down list in which each picked option is marked selected.
  if (field.type == "SELS") {
    control = "<Select Name=\"" + name + "\"" + label + " style=\"width:" + width + ";\">" + kCrLf;
    for (const auto& c : choices) {
      control += "<option value=\"" + c.value + "\"" + (picked(c.value) ? " selected" : "") + ">" + c.label +
                 "</option>" + kCrLf;
    }
    return control + "</select>";
  }
  // "SELR" gives radio buttons and "SELC" gives checkboxes, all sharing the field's name. Any
  // other type yields an empty control.
  const char* input = field.type == "SELR"   ? "<input type=radio name=\""
                      : field.type == "SELC" ? "<input type=checkbox name=\""
                                             : nullptr;
  if (!input) return {};
  // Each box is named by its field's caption and its own label.
  for (const auto& c : choices) {
    control += input + name + "\" aria-label=\"" + host::HtmlAttributeText(field.label + "：" + c.label) +
               "\" value=\"" + c.value + "\"" + (picked(c.value) ? " checked" : "") + ">" + c.label + kCrLf;
  }
  return control;
}

// What a refused order lacks, naming the fields: the empty ones first, then the message of each
// malformed one (its label when it has none). Empty when the order may be stored.
std::string OrderFaults(const std::vector<OrderField>& fields, host::Request& request) {
  std::string missing;
  std::string malformed;
  for (const OrderField& field : fields) {
    // Each field checks its own posted value, read under the same column name the control was
    // given.
    const OrderField::Fault fault = field.Check(request.Form(field.column()));
    // Captions of empty fields are joined with "、". For example, empty fields A and B and a
    // malformed C with no message give "订单未提交：请填写A、B。“C”填写有误。".
    if (fault == OrderField::Fault::kMissing) missing += (missing.empty() ? "" : "、") + field.label;
    if (fault == OrderField::Fault::kMalformed) {
      const std::string said = field.message.empty() ? "“" + field.label + "”填写有误" : field.message;
      // A closing "。" is added unless the message already ends with one, so the joined messages
      // stay separated.
      malformed += said + (said.ends_with("。") ? "" : "。");
    }
  }
  if (missing.empty() && malformed.empty()) return {};
  return "订单未提交：" + (missing.empty() ? "" : "请填写" + missing + "。") + malformed;
}

// Two decimals, grouped thousands and the yuan sign, as Chinese regional settings write money.
std::string CurrencyText(double amount) {
  // The amount is rounded in whole cents from its absolute value, so rounding is the same for both
  // signs. Example: -1234.567 gives cents 123457, whole 1234, fraction 57, and the result
  // "￥-1,234.57".
  const double cents = std::round(std::fabs(amount) * 100);
  const auto whole = static_cast<long long>(cents / 100);
  const int fraction = static_cast<int>(cents - static_cast<double>(whole) * 100);
  std::string digits = std::to_string(whole);
  // Commas are inserted from the right in steps of three. For "1234567", a comma goes in at
  // position 4 and then at position 1, giving "1,234,567".
  for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3)
    digits.insert(static_cast<std::size_t>(pos), ",");
  char decimals[8];
  std::snprintf(decimals, sizeof decimals, ".%02d", fraction);
  // The minus sign appears only when a non-zero number of cents remains, so -0.001 prints as
  // "￥0.00".
  return std::string("￥") + (amount < 0 && cents > 0 ? "-" : "") + digits + decimals;
}

}  // namespace

Variant WebFunction::c_OnlineOrd() {
  // A post carrying the order marker is stored. Any other request shows the empty form.
  if (PostMarker() == kOrderPostMarker) return StoreOrder();
  return OrderForm({});
}

std::string WebFunction::StoreOrder() {
  // The form id comes from the hidden oBoardId field that OrderForm writes.
  const std::string form = common().SafeRequest("oBoardId").toText();
  auto& db = *common().connection();
  // The form id names the table the order goes to: only an order form's.
  if (!IsModuleId(form) || !db.QueryValue("SELECT 1 FROM OnlineOrd WHERE oBoardId = ?", {form})) {
    throw Error("order posted for a form that does not exist: \"" + form + "\"");
  }
  // The orders go to the order-form record table prefix followed by the form id.
  const std::string table = std::string(BoardKinds::kOrderForm.recordTable) + form;
  std::vector<OrderField> fields;
  auto rows = common().OpenRecordset(
      common().CheckSQL("Select * from OnlineOrd WHERE oBoardId = " + host::QuoteSqlText(form) + " AND IsUse=0"));
  for (; !rows->EOF_(); rows->MoveNext()) fields.push_back(OrderField::FromRow(*rows));
  rows->Close();
  // The browser's checks may not have run: an order they would stop is not stored either.
  if (const std::string faults = OrderFaults(fields, request()); !faults.empty()) return OrderForm(faults);
  // StorePost wraps the write and is given the text for a failed store.
  StorePost([&] {
    auto order =
        common().OpenRecordset(common().CheckSQL("Select * from " + table), host::adOpenKeyset, host::adLockOptimistic);
    order->AddNew();
    // Each new row gets its FreedId from NewRowId for this table.
    order->SetField("FreedId", common().NewRowId(table, "FreedId"));
    for (const OrderField& field : fields) order->SetField(field.column(), request().Form(field.column()));
    order->SetField("FreedIP", request().ServerVariable("REMOTE_ADDR"));
    order->SetField("oBoardId", form);
    order->SetField("FreedTime", Date::Now());
    order->Update();
    order->Close();
  }, "订单提交失败,请稍后再试");

  // With no ReturnPage, a plain success text is returned. The literal "ReturnPage" renders the
  // Controls_Mod entry whose mod_Content is that word. Any other value becomes a script redirect
  // to that address.
  const std::string returnPage = ReturnPage.toText();
  if (returnPage.empty()) return "提交成功!";
  if (returnPage == "ReturnPage") {
    const std::string condition = "mod_Content=" + host::QuoteSqlText(returnPage);
    return common().CodeToHTML(common().GetDataArry("mod_Content_val", "Controls_Mod", condition)).toText();
  }
  return "<script language='javascript'>location.href='" + returnPage + "'</script>";
}

std::string WebFunction::OrderForm(const std::string& refusal) {
  // An empty or "0" selection falls back to the page's module and is stored back, so later reads
  // of ProsInfoContent see the same form id.
  if (ProsInfoContent.toText().empty() || ProsInfoContent.toText() == "0") ProsInfoContent = SiteBoardId;
  const std::string form = ProsInfoContent.toText();
  std::string out;
  // The refusal is escaped and given role="alert" so that assistive technology announces it.
  if (!refusal.empty()) out = "<p class=\"OrderRefusal\" role=\"alert\">" + host::HtmlAttributeText(refusal) + "</p>";
  // The form posts to /<session SiteBoardId>/?sType=ov_frm_ord_post. That sType carries the marker
  // c_OnlineOrd checks for.
  out += "<table class=\"OnlineOrdTab\" width=\"" + ProsInfoWidth.toText() +
         "\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">" +
         "<script language=\"javascript\" src=\"/include/validator.js\"></script>" + kCrLf +
         "<form name=\"ov_frm_ord_post\" action=\"/" + session().Get("SiteBoardId").toText() +
         "/?sType=ov_frm_ord_post\" method=\"post\" " + SubmitCheck(OrdCheckType.toText()) + ">" + kCrLf +
         "<tr><td><table width='100%' border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>";
  // Sorting by disProRanked first brings the fields grouped by display row, ordered by ProRanked
  // within a row.
  auto fields = common().OpenRecordset("Select * from OnlineOrd Where IsUse=0 And oBoardId=" +
                                       host::QuoteSqlText(form) + " ORDER BY disProRanked ,ProRanked");
  bool first = true;
  std::int64_t lastRow = 0;
  for (; !fields->EOF_(); fields->MoveNext()) {
    const std::int64_t row = DisplayRow(fields->Field("disProRanked"));
    // The first field opens no separator. A higher row starts a new line, and an equal or lower
    // row only closes the previous cell. Example: rows 1, 1, 2 give cell, "</td>", cell, row
    // break, cell.
    if (first) {
      lastRow = row;
      first = false;
    } else if (row > lastRow) {
      lastRow = row;
      out += kFieldRowBreak;
    } else {
      out += "</td>";
    }
    out += "<td style=\"width:" + CssWidth(fields->Field("TitTdLength").toText()) + ";\">" +
           fields->Field("OnlineOrdName").toText();
    // With isNameTr "1", the caption sits above the control in the same cell. Otherwise the
    // caption and the control get separate cells.
    out += fields->Field("isNameTr").toText() == "1" ? "<BR>" : "</td><td>";
    const OrderField field = OrderField::FromRow(*fields);
    if (refusal.empty()) {
      out += FieldControl(field, nullptr);
    } else {
      // After a refusal, every control is refilled from the posted value of its own column.
      const std::string kept = request().Form(field.column());
      out += FieldControl(field, &kept);
    }
  }
  fields->Close();
  // The hidden oBoardId carries the form id to StoreOrder.
  out +=
      "</td></tr></table></td></tr><tr><td align='center'>"
      "<input type=\"submit\" name=\"submit\" value=\"确定\" />&nbsp;&nbsp;"
      "<input type=\"reset\" name=\"reset\" value=\"重填\" />"
      "<input type=\"hidden\" name=\"oBoardId\" value=\"" +
      form + "\" /></td></tr></form></table>";
  return FrameOut(out);
}

Variant WebFunction::c_QuestionNaire() {
  const std::string question = QuestionId.toText();
  auto head = common().OpenRecordset(
      common().CheckSQL("Select * from Controls_QuestionNaire Where QuestionId=" + host::QuoteSqlText(question)));
  // An unknown QuestionId, or a question with no answers, yields this settings-error text instead
  // of a frame.
  if (head->EOF_()) return "标签设置有误";
  const std::string title = head->Field("Title").toText();
  // qType "1" allows several answers through checkboxes. Any other value gives radio buttons.
  const std::string input = head->Field("qType").toText() == "1" ? "checkbox" : "radio";
  head->Close();
  auto answers = common().OpenRecordset(common().CheckSQL(
      "Select * from Controls_QuestionNaire_Detail Where QuestionId=" + host::QuoteSqlText(question) + " Order By paixu"));
  if (answers->EOF_()) return "标签设置有误";
  std::string out = "<div id='frmvote_" + question +
                    "'><table width='100%'border='0' cellspacing='0' cellpadding='0'><tr height=30 "
                    "valign=middle><td align=left>&nbsp;" +
                    title + "</td></tr><tr><td height='75%' valign='top' style='line-height:18px;'>";
  for (; !answers->EOF_(); answers->MoveNext()) {
    const std::string id = answers->Field("qDetailId").toText();
    // Each answer's input and label share the id id_<qDetailId>, so a click on the text picks the
    // answer. All inputs post under the name qContent.
    out += "<input type='" + input + "' class='input_radio' id='id_" + id + "' name='qContent' value='" + id +
           "' /><label for='id_" + id + "'>" + answers->Field("qContent").toText() + "</label><br />";
  }
  answers->Close();
  // Both buttons call tivraVoteOpenWin with the question id: 1 for submitting and 0 for viewing
  // the results.
  out +=
      "</td></tr><tr><td><table width='100%'border='0' cellspacing='0' cellpadding='0'><tr height=30 "
      "valign=middle><td width='42%' align='right' valign='bottom'>"
      "<input name='imageField' type='button'  width='53' height='19' value='提交' "
      "onClick=\"return tivraVoteOpenWin(1,'/main/QuestionNaire.asp','" +
      question +
      "');\" /></td><td width='35%' align='right' valign='bottom'><input name='imageField' type='button'  "
      "width='53' height='19' value='查看'onClick=\"return tivraVoteOpenWin(0,'/main/QuestionNaire.asp','" +
      question + "');\" /></td><td width='23%'>&nbsp;</td></tr></table></td></tr></table></div>";
  return FrameOut(out);
}

Variant WebFunction::c_ShoppingCart() {
  std::string out = std::string(
                        "<table width=\"100%\" border=\"0\" align=\"center\" cellpadding=\"5\" "
                        "cellspacing=\"0\">") +
                    kCrLf;
  // The session holds the cart as a comma-separated list of product ids. An empty cart gives no
  // ids rather than one empty id.
  const std::string cart = session().Get("ShoppingCart").toText();
  const std::vector<std::string_view> ids =
      cart.empty() ? std::vector<std::string_view>() : text::SplitAt(cart, ',');
  double total = 0;
  std::string rows;
  if (!ids.empty()) {
    rows = std::string(
               "<tr><td style='border-bottom:1px solid #DDDDDD'><strong>商品名</strong></td><td "
               "style='border-bottom:1px solid #DDDDDD'><strong>数量</strong></td><td "
               "style='border-bottom:1px solid #DDDDDD'><strong>金额</strong></td></tr>") +
           kCrLf;
    // The shop's board and the cart's ids come from settings and the session: each
    // must be an id, and the board a product module, before it reaches a statement.
    const std::string shop = common().SiteSetting("(\"SysInfo\")(\"ShopBoardId\")");
    auto& db = *common().connection();
    // The shop board must be a module id whose Board row has the product type before it is
    // appended to a table name.
    if (IsModuleId(shop) && db.QueryValue("SELECT 1 FROM Board WHERE BoardId = ? AND BoardType = ?",
                                          {shop, std::string(BoardKinds::kProducts.type)})) {
      std::string condition;
      for (const auto& id : ids) {
        // Ids that are not module ids are logged and left out of the query.
        if (IsModuleId(id)) {
          condition += " Or ProId = " + host::QuoteSqlText(id);
        } else {
          host::Log(host::LogLevel::kWarning, "shopping cart: product id \"" + std::string(id) + "\" left out");
        }
      }
      // "1 <> 1" matches nothing, so each " Or ProId = ..." adds exactly one product. With no
      // valid id, no rows come back.
      auto products = common().OpenRecordset("select * from " + std::string(BoardKinds::kProducts.recordTable) + shop +
                                             " Where 1 <> 1 " + condition);
      for (; !products->EOF_(); products->MoveNext()) {
        // Each product's quantity is kept in the session under ShoppingCart_<ProId>. A missing or
        // non-numeric quantity counts as 0.
        const Variant kept = session().Get("ShoppingCart_" + products->Field("ProId").toText());
        const Variant quantity = IsNumeric(kept) ? kept : Variant(0);
        // The line amount is the quantity times ParametersVal, the product's price.
        const double amount = quantity.toDouble() * products->Field("ParametersVal").toDouble();
        total += amount;
        rows += "<tr><td>" + products->Field("ProName").toText() + "</td><td>" + quantity.toText() + "</td><td>" +
                CurrencyText(amount) + "</td></tr>" + kCrLf;
      }
      products->Close();
    } else if (!shop.empty()) {
      host::Log(host::LogLevel::kWarning, "shopping cart: the shop board \"" + shop + "\" is no product module");
    }
  }
  // With no CartStyle, the products are listed with a total. Any style shows one line instead,
  // whose count is the number of session ids, including ids left out above.
  if (CartStyle.toText().empty()) {
    out += std::string("<tr><td colspan='3' style='border-bottom:1px solid #666666'>您已经加入购物车的商品</td></tr>") +
           kCrLf + rows + "</table><table border=\"0\" cellpadding=\"0\" cellspacing=\"5\" width=\"100%\">" + kCrLf +
           "<tr><td style=\"height: 17px\">金额合计：<span class=\"style1\">" + CurrencyText(total) +
           "</span>元</td></tr>";
  } else {
    out += "<tr><td style=\"height: 17px\">您一共选择了" + std::to_string(ids.size()) + "个商品，总计金额" +
           CurrencyText(total) + "元</td></tr>";
  }
  out += std::string(kCrLf) + "</table><table border=\"0\" cellpadding=\"10\" cellspacing=\"0\" width=\"100%\">" +
         kCrLf + "<tr><td align='center' style='border-top:1px solid #666666'>";
  const std::string modId = common().SiteSetting("(\"SysInfo\")(\"SiteModId\")");
  // Only ViewMyCart "1" adds the link to the member's order list.
  if (ViewMyCart.toText() == "1") out += "<a href='/main/" + modId + "/page/user/OrderList.asp'>查看我的订单</a>&nbsp;";
  out += "<a href='/main/" + modId + "/page/user/ShoppingPay.asp'>去收银台</a></td>" + std::string(kCrLf) +
         "</tr></table>" + kCrLf;
  return FrameOut(out);
}

}  // namespace zefra
