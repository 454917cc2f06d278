/*
 * Builds a GB2312 page with a result element, the frame f opened at the login page and the log and
 * shows helpers, then appends the caller's script verbatim inside the same script element.
 */
#include "tests/browser/frame_driver.h"

namespace zefra::testing {

std::string FrameDriverPage(std::string_view script) {
  return R"html(<!DOCTYPE html>
<html><head><meta charset="gb2312"></head><body style="margin:0">
<div id="result"></div>
<iframe id="f" src="/manager/default.asp" width="1180" height="860" style="border:0"></iframe>
<script>
var f = document.getElementById('f');
function log(text) { document.getElementById('result').textContent += text + ';'; }
function shows(element, text) { return !!element && element.textContent.indexOf(text) >= 0; }
)html" + std::string(script) +
         "</script></body></html>\n";
}

}  // namespace zefra::testing
