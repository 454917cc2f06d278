<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<div id="side"><div class="box">{<zzjz>下载分类#20</zzjz>}</div></div>
<div id="content">{<zzjz>下载内容#21</zzjz>}</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
