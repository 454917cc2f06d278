<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<!--#include virtual="/main/1001/Page/Common/side.inc"-->
<div id="content"><h2>在线订单</h2>{<zzjz>在线订单#27</zzjz>}</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
