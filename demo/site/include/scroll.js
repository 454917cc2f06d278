// Keeps the couplet advertisements (lovexin1 at the left edge, lovexin2 at the
// right) at their distance from the top of the window while the page scrolls;
// heartBeat moves them a part of the way on each call. window.hide closes both.
var coupletTops = {};

function heartBeat() {
  var ids = ['lovexin1', 'lovexin2'];
  for (var i = 0; i < ids.length; i++) {
    var element = document.getElementById(ids[i]);
    if (!element) continue;
    if (coupletTops[ids[i]] === undefined) coupletTops[ids[i]] = parseInt(element.style.top, 10) || 0;
    var wanted = coupletTops[ids[i]] + window.pageYOffset;
    var now = parseInt(element.style.top, 10) || 0;
    var step = (wanted - now) / 8;
    if (now !== wanted) element.style.top = (now + (step > 0 ? Math.ceil(step) : Math.floor(step))) + 'px';
  }
}

window.hide = function () {
  var ids = ['lovexin1', 'lovexin2'];
  for (var i = 0; i < ids.length; i++) {
    var element = document.getElementById(ids[i]);
    if (element) element.style.display = 'none';
  }
};
