<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<div id="side"><div class="box">{<zzjz>产品分类#16</zzjz>}</div></div>
<div id="content">{<zzjz>产品内容#17</zzjz>}</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
