// A small collapsible tree. The page makes the tree under the name of its
// global variable, adds nodes and writes it:
//   d = new dTree('d');
//   d.add(id, parentId, name, url, title, target)          (the root, parent -1)
//   d.add(id, parentId, name, url, title, tip, target)     (the other nodes)
//   document.write(d);
function dTree(name) {
  this.name = name;
  this.nodes = [];
  this.open = {};
}

dTree.prototype.add = function (id, parentId, name, url, title) {
  var target = arguments[arguments.length - 1];
  var tip = arguments.length > 6 ? arguments[5] : title;
  this.nodes.push({ id: String(id), parent: String(parentId), name: name, url: url, tip: tip || name, target: target });
};

dTree.prototype.children = function (id) {
  var list = [];
  for (var i = 0; i < this.nodes.length; i++) {
    if (this.nodes[i].parent === id) list.push(this.nodes[i]);
  }
  return list;
};

dTree.prototype.escape = function (text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
};

dTree.prototype.branch = function (id, depth) {
  var html = '';
  var kids = this.children(id);
  for (var i = 0; i < kids.length; i++) {
    var node = kids[i];
    var hasKids = depth < 32 && this.children(node.id).length > 0;
    var toggle = hasKids
        ? '<a class="dtree-toggle" href="javascript:void(0)" onclick="' + this.name + '.toggle(\'' + node.id +
          '\')" id="' + this.name + '_t' + node.id + '">+</a>'
        : '<span class="dtree-leaf">&middot;</span>';
    html += '<div class="dtree-node">' + toggle + '<a class="dtree-link" href="' + this.escape(node.url) +
            '" target="' + this.escape(node.target) + '" title="' + this.escape(node.tip) + '">' +
            this.escape(node.name) + '</a></div>';
    if (hasKids) {
      html += '<div class="dtree-children" id="' + this.name + '_c' + node.id + '" style="display:none">' +
              this.branch(node.id, depth + 1) + '</div>';
    }
  }
  return html;
};

dTree.prototype.toggle = function (id) {
  var box = document.getElementById(this.name + '_c' + id);
  var mark = document.getElementById(this.name + '_t' + id);
  if (!box) return;
  var opening = box.style.display === 'none';
  box.style.display = opening ? 'block' : 'none';
  if (mark) mark.innerHTML = opening ? '&minus;' : '+';
};

dTree.prototype.toString = function () {
  var roots = [];
  for (var i = 0; i < this.nodes.length; i++) {
    if (this.nodes[i].parent === '-1') roots.push(this.nodes[i]);
  }
  var html = '<div class="dtree">';
  for (var r = 0; r < roots.length; r++) {
    var root = roots[r];
    html += '<div class="dtree-root"><a href="' + this.escape(root.url) + '" target="' + this.escape(root.target) +
            '">' + this.escape(root.name) + '</a></div>' + this.branch(root.id, 0);
  }
  return html + '</div>';
};
