<!--#include virtual="/main/1001/Page/Common/header.inc"-->
<div id="main">
<div id="side"><div class="box">{<zzjz>留言分类#22</zzjz>}</div></div>
<div id="content">{<zzjz>留言列表#23</zzjz>}{<zzjz>发表留言#24</zzjz>}</div>
</div>
<!--#include virtual="/main/1001/Page/Common/footer.inc"-->
