<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<!--#include virtual="/main/1001/Page/Common/side.inc"-->
<div id="content">
<!--#include file="PageFile.html"-->
</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
