#!/usr/bin/env node
// Node's URL parser over the policy benchmark's corpus, for comparison with
// BM_CorpusOriginTest in the same run: `new URL` and the same application
// origin test, per URL, median of the same number of passes.
//
//   node bench/policy/node_url_bench.js <corpus.json> <app host>
// Prints one JSON object: {"name": ..., "seconds_per_url": ...}.
'use strict';
const fs = require('fs');

const [corpusPath, appHost] = process.argv.slice(2);
const corpus = JSON.parse(fs.readFileSync(corpusPath, 'utf8'));
const PASSES = 11;

function pass() {
  let hits = 0;
  for (const input of corpus) {
    try {
      const url = new URL(input);
      if (url.protocol === 'https:' && url.hostname === appHost && url.port === '' &&
          url.username === '' && url.password === '') {
        ++hits;
      }
    } catch (e) {
      // Not a URL: not of the origin.
    }
  }
  return hits;
}

pass();  // let the JIT settle
const perUrl = [];
let hits = 0;
for (let i = 0; i < PASSES; ++i) {
  const start = process.hrtime.bigint();
  hits = pass();
  perUrl.push(Number(process.hrtime.bigint() - start) / 1e9 / corpus.length);
}
perUrl.sort((a, b) => a - b);
process.stdout.write(JSON.stringify({
  name: 'node new URL + origin test (' + process.version + ')',
  seconds_per_url: perUrl[PASSES >> 1],
  urls: corpus.length,
  origin: hits,
}) + '\n');
