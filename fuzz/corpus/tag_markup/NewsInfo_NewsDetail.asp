<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<div id="side"><div class="box">{<zzjz>新闻分类#12</zzjz>}</div></div>
<div id="content">{<zzjz>新闻内容#13</zzjz>}</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
