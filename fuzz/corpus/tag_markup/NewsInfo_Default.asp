<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<div id="side"><div class="box">{<zzjz>新闻分类#10</zzjz>}</div></div>
<div id="content">{<zzjz>新闻列表#11</zzjz>}</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
