// The list of bench/template_bench.cpp filled by handlebars and by mustache:
// 1,000 rows of 10 fields in a table. Each template is compiled once (their
// usual use); a render fills all rows. Values go in unescaped, as the block
// engine puts them. Prints one JSON object of processor microseconds
// per render.
'use strict';
const Handlebars = require('handlebars');
const Mustache = require('mustache');

const kRows = 1000;
const kFields = 10;
const rows = [];
for (let r = 0; r < kRows; ++r) {
  const row = {};
  for (let f = 0; f < kFields; ++f) row['f' + f] = '新闻标题 row ' + r + ' field ' + f;
  rows.push(row);
}
let cells = '';
for (let f = 0; f < kFields; ++f) cells += '<td class="c' + f + '">{{{f' + f + '}}}</td>';
const source = '<table class="{{style}}">\r\n{{#rows}}<tr>' + cells + '</tr>\r\n{{/rows}}</table>';

// Processor time (user and system, every thread of the process: the collector's
// too), as the C++ side reports its own: on a busy machine wall time would
// measure the neighbours.
function timeIt(render) {
  let size = 0;
  for (let i = 0; i < 50; ++i) size += render().length;  // warm-up, lets the JIT settle
  const iterations = 300;
  const start = process.cpuUsage();
  for (let i = 0; i < iterations; ++i) size += render().length;
  const used = process.cpuUsage(start);
  const elapsed = used.user + used.system;
  if (size === 0) throw new Error('empty output');
  return elapsed / iterations;
}

const view = {style: 'list', rows};
const handlebars = Handlebars.compile(source.replace('{{#rows}}', '{{#each rows}}').replace('{{/rows}}', '{{/each}}'));
Mustache.parse(source);
console.log(JSON.stringify({
  handlebars_us: timeIt(() => handlebars(view)),
  mustache_us: timeIt(() => Mustache.render(source, view)),
}));
