// A stand-in for the map service's script, so that the demo site shows its
// map without reaching the service: the same constructors and calls, drawing
// a plain sheet with a grid, the marked point and its label.
function LTPoint(x, y) {
  this.x = x;
  this.y = y;
}

function LTMaps(id) {
  this.element = document.getElementById(id);
  this.center = null;
  this.zoom = 5;
  this.overlays = [];
  this.controls = [];
  if (this.element) {
    this.element.style.background =
        'repeating-linear-gradient(0deg, #e6eef5 0 24px, #d5e2ee 24px 25px),' +
        'repeating-linear-gradient(90deg, #e6eef5 0 24px, #d5e2ee 24px 25px)';
    this.element.style.backgroundBlendMode = 'multiply';
    this.element.style.border = '1px solid #9ab';
    this.element.style.overflow = 'hidden';
  }
}

LTMaps.prototype.centerAndZoom = function (point, zoom) {
  this.center = point;
  this.zoom = zoom;
  this.draw();
};

LTMaps.prototype.addOverLay = function (overlay) {
  this.overlays.push(overlay);
  this.draw();
};

LTMaps.prototype.addControl = function (control) {
  this.controls.push(control);
  this.draw();
};

LTMaps.prototype.draw = function () {
  if (!this.element) return;
  var html = '<div style="position:absolute;left:6px;bottom:4px;font:11px sans-serif;color:#567">' +
             (this.center ? this.center.x + ', ' + this.center.y : '') + ' &middot; zoom ' + this.zoom + '</div>';
  for (var i = 0; i < this.overlays.length; i++) html += this.overlays[i].html();
  for (var c = 0; c < this.controls.length; c++) html += this.controls[c].html();
  this.element.innerHTML = html;
};

function LTMarker(point) {
  this.point = point;
}

LTMarker.prototype.html = function () {
  return '<div style="position:absolute;left:50%;top:50%;width:12px;height:12px;margin:-6px 0 0 -6px;' +
         'border-radius:6px;background:#d33;border:2px solid #fff;box-shadow:0 0 3px #333"></div>';
};

function LTMapText(marker) {
  this.marker = marker;
  this.label = '';
}

LTMapText.prototype.setLabel = function (label) {
  this.label = label;
};

LTMapText.prototype.html = function () {
  var text = String(this.label).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  return '<div style="position:absolute;left:50%;top:50%;margin:10px 0 0 -40px;padding:2px 6px;background:#fff;' +
         'border:1px solid #999;font:12px sans-serif;white-space:nowrap">' + text + '</div>';
};

function LTStandMapControl() {}

LTStandMapControl.prototype.html = function () {
  return '<div style="position:absolute;left:6px;top:6px;width:18px;font:bold 14px sans-serif;text-align:center;' +
         'background:#fff;border:1px solid #999">+<br>&minus;</div>';
};

function LTPolyLineControl() {
  this.top = 0;
}

LTPolyLineControl.prototype.setTop = function (top) {
  this.top = top;
};

LTPolyLineControl.prototype.html = function () {
  return '<div style="position:absolute;right:6px;top:' + (this.top || 6) + 'px;padding:1px 4px;font:11px ' +
         'sans-serif;background:#fff;border:1px solid #999">测距</div>';
};
