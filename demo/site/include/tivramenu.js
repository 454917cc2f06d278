// Drop-down menus. A menu tag writes a bar of top items and fills
// tivraMenuData[menu] with its items:
//   new tivraMenueItem(id, parentId, '', caption, clickAttributes, '', hasChildren)
// (parentId empty for a top item). Moving over a top item opens its children
// below it (layout 1) or beside it (any other layout); a child with children
// opens its own list beside it. The lists close a moment after the mouse leaves.
var tivraMenuData = {};

function tivraMenueItem(id, parentId, icon, caption, clickAttributes, tip, hasChildren) {
  this.id = id;
  this.parentId = parentId;
  this.caption = caption;
  this.clickAttributes = clickAttributes;
  this.hasChildren = hasChildren;
}

var tivraMenuOpen = [];
var tivraMenuTimer = null;

function tivraMenuChildren(menu, parentId) {
  var items = tivraMenuData[menu] || [];
  var list = [];
  for (var i = 0; i < items.length; i++) {
    if (items[i].parentId === parentId) list.push(items[i]);
  }
  return list;
}

// Closes the open lists from depth `depth` on.
function tivraMenuClose(depth) {
  while (tivraMenuOpen.length > depth) {
    var list = tivraMenuOpen.pop();
    if (list.parentNode) list.parentNode.removeChild(list);
  }
}

function tivraMenuKeep() {
  if (tivraMenuTimer) clearTimeout(tivraMenuTimer);
  tivraMenuTimer = null;
}

function tivraMenuLeave() {
  tivraMenuKeep();
  tivraMenuTimer = setTimeout(function () { tivraMenuClose(0); }, 400);
}

function tivraMenuRootOver(menu, cell) {
  tivraMenuKeep();
  cell.className = 'tivra-menu-hover';
}

function tivraMenuRootOut(menu, cell) {
  cell.className = '';
  tivraMenuLeave();
}

// Opens the children of `itemId` next to `anchor`: below it for layout 1, beside it otherwise.
function tivraMenuPopup(menu, anchor, layout, depth, win, unused, itemId) {
  tivraMenuKeep();
  var shown = tivraMenuOpen[depth];
  if (shown && shown.getAttribute('data-parent') === itemId) return;
  tivraMenuClose(depth);
  var children = tivraMenuChildren(menu, itemId);
  if (children.length === 0) return;
  var doc = (win || window).document;
  var list = doc.createElement('div');
  list.className = 'tivra-menu-list';
  list.setAttribute('data-parent', itemId);
  var html = '';
  for (var i = 0; i < children.length; i++) {
    var child = children[i];
    html += '<div class="tivra-menu-item" data-id="' + child.id + '" ' + child.clickAttributes + '>' +
            child.caption + (child.hasChildren ? ' &rsaquo;' : '') + '</div>';
  }
  list.innerHTML = html;
  var place = anchor.getBoundingClientRect();
  var scrollX = win.pageXOffset || 0, scrollY = win.pageYOffset || 0;
  list.style.position = 'absolute';
  if (layout == 1 && depth === 0) {
    list.style.left = (place.left + scrollX) + 'px';
    list.style.top = (place.bottom + scrollY) + 'px';
  } else {
    list.style.left = (place.right + scrollX) + 'px';
    list.style.top = (place.top + scrollY) + 'px';
  }
  list.onmouseover = tivraMenuKeep;
  list.onmouseout = tivraMenuLeave;
  var items = list.childNodes;
  for (var k = 0; k < items.length; k++) {
    items[k].onmouseover = function () {
      tivraMenuPopup(menu, this, layout, depth + 1, win, null, this.getAttribute('data-id'));
    };
  }
  doc.body.appendChild(list);
  tivraMenuOpen.push(list);
}
