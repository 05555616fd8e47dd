#!/usr/bin/env node
// Writes tests/data/url/idna_labels.json: seeded random "xn--" host labels
// (Punycode of one to four code points from many scripts and blocks), each
// with whether Node's URL (the WHATWG URL parser and its IDNA tables) accepts
// it. CreateUri's contract test checks that it never accepts one Node refuses.
//
//   node --no-deprecation tools/url_oracle/idna_labels.js [count] > tests/data/url/idna_labels.json
//
// Deterministic: the same Node version writes the same file.
'use strict';
// The Punycode encoder that Node still ships, for writing the labels only.
const punycode = require('punycode');  // deprecated, but still in Node

const COUNT = Number(process.argv[2] || 5000);
let state = 0x1d4a;
function random() {  // mulberry32
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const ranges = [
  [0x61, 0x7a], [0x30, 0x39], [0x80, 0x24f], [0x250, 0x36f], [0x370, 0x3ff], [0x400, 0x52f],
  [0x530, 0x6ff], [0x900, 0xdff], [0xe00, 0x10ff], [0x1100, 0x11ff], [0x1200, 0x1fff],
  [0x2000, 0x2bff], [0x2c00, 0x2fff], [0x3000, 0x33ff], [0x4e00, 0x9fff], [0xa000, 0xabff],
  [0xac00, 0xd7ff], [0xf900, 0xffff], [0x10000, 0x1ffff], [0x20000, 0x2ffff], [0xe0000, 0xe01ff],
];
const seen = new Set();
const rows = [];
while (rows.length < COUNT) {
  let text = '';
  const length = 1 + Math.floor(random() * 4);
  for (let i = 0; i < length; ++i) {
    const [low, high] = ranges[Math.floor(random() * ranges.length)];
    let cp = low + Math.floor(random() * (high - low + 1));
    if (cp >= 0xd800 && cp <= 0xdfff) cp = 0x61;
    text += String.fromCodePoint(cp);
  }
  const host = 'xn--' + punycode.encode(text) + '.example';
  if (seen.has(host)) continue;
  seen.add(host);
  let accepted;
  try {
    accepted = new URL('https://' + host + '/').hostname === host;
  } catch (e) {
    accepted = false;
  }
  rows.push(JSON.stringify([host, accepted]));
}
process.stdout.write('{"generator": "tools/url_oracle/idna_labels.js", "node": ' +
                     JSON.stringify(process.version) + ', "hosts": [\n' + rows.join(',\n') + '\n]}\n');
