// A picture that floats over the page: no1() starts the element "no1"
// drifting and bouncing off the window's edges; stopme and movechip hold it
// while the mouse is over it and let it go again.
var floatChips = {};

function floatChip(id) {
  var element = document.getElementById(id);
  if (!element) return null;
  if (!floatChips[id]) floatChips[id] = { element: element, x: 40, y: 80, dx: 1, dy: 1, timer: null };
  return floatChips[id];
}

function floatStep(chip) {
  var width = window.innerWidth - chip.element.offsetWidth;
  var height = window.innerHeight - chip.element.offsetHeight;
  chip.x += chip.dx;
  chip.y += chip.dy;
  if (chip.x <= 0 || chip.x >= width) { chip.dx = -chip.dx; chip.x = Math.max(0, Math.min(chip.x, width)); }
  if (chip.y <= 0 || chip.y >= height) { chip.dy = -chip.dy; chip.y = Math.max(0, Math.min(chip.y, height)); }
  chip.element.style.left = (chip.x + window.pageXOffset) + 'px';
  chip.element.style.top = (chip.y + window.pageYOffset) + 'px';
}

function movechip(id) {
  var chip = floatChip(id);
  if (!chip || chip.timer) return;
  chip.timer = setInterval(function () { floatStep(chip); }, 30);
}

function stopme(id) {
  var chip = floatChip(id);
  if (!chip || !chip.timer) return;
  clearInterval(chip.timer);
  chip.timer = null;
}

function no1() { movechip('no1'); }
