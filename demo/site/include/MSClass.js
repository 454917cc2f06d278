// Scrolls the content of a box (the marquee of a tag frame).
// new Marquee(id, direction, step, width, height, timer, delayTime, waitTime[, scrollStep])
// direction 0 up, 1 down, 2 left, 3 right; every `timer` ms the content moves
// `step` pixels; after each `scrollStep` pixels (when above 0) it pauses
// `delayTime` ms; it starts after `waitTime` ms and stops while the mouse is over it.
function Marquee(id, direction, step, width, height, timer, delayTime, waitTime, scrollStep) {
  var box = document.getElementById(id);
  if (!box) return;
  var horizontal = direction == 2 || direction == 3;
  var inner = box.firstElementChild;
  if (!inner) return;
  // Two copies one after the other, so that the scroll can wrap without a gap.
  var copy = inner.cloneNode(true);
  copy.removeAttribute('id');
  if (horizontal) {
    box.style.whiteSpace = 'nowrap';
    inner.style.display = copy.style.display = 'inline-block';
    inner.style.verticalAlign = copy.style.verticalAlign = 'top';
  }
  box.appendChild(copy);
  var length = horizontal ? inner.offsetWidth : inner.offsetHeight;
  var visible = horizontal ? box.clientWidth : box.clientHeight;
  if (length <= 0 || length <= visible) {
    box.removeChild(copy);
    return;
  }
  var backwards = direction == 1 || direction == 3;
  var position = backwards ? length : 0;
  var sinceDelay = 0;
  var paused = false;
  var waitUntil = Date.now() + (waitTime || 0);
  box.onmouseover = function () { paused = true; };
  box.onmouseout = function () { paused = false; };
  function tick() {
    if (paused || Date.now() < waitUntil) return;
    position += backwards ? -step : step;
    if (position >= length) position -= length;
    if (position < 0) position += length;
    if (horizontal) box.scrollLeft = position; else box.scrollTop = position;
    sinceDelay += step;
    if (scrollStep > 0 && sinceDelay >= scrollStep) {
      sinceDelay = 0;
      waitUntil = Date.now() + (delayTime || 0);
    }
  }
  if (horizontal) box.scrollLeft = position; else box.scrollTop = position;
  setInterval(tick, timer > 0 ? timer : 30);
}
