#!/usr/bin/env node
// Writes tests/data/url/policy_oracle.json: a seeded mix of realistic and
// hostile URLs around the shell's hosts, each with what the WHATWG URL parser
// (Node's URL) makes of it. The navigation policy's oracle test checks every
// URL the policy classifies against this view.
//
//   node tools/url_oracle/generate.js [count] > tests/data/url/policy_oracle.json
//
// Deterministic: the same Node version writes the same file. The hosts are the
// defaults of cmake/Settings.cmake, read from that file.
'use strict';
const fs = require('fs');
const path = require('path');

const SEED = 0x15c0ffee;
const COUNT = Number(process.argv[2] || 3000);

function settingsFromCmake() {
  const text = fs.readFileSync(path.join(__dirname, '../../cmake/Settings.cmake'), 'utf8');
  const get = (name) => {
    const m = text.match(new RegExp('set\\(' + name + '\\s+"([^"]*)"'));
    if (!m) throw new Error('no default for ' + name);
    return m[1];
  };
  return {
    appHost: get('CORVENTA_APP_HOST'),
    signInHost: get('CORVENTA_SIGN_IN_HOST'),
    authDomainHost: get('CORVENTA_AUTH_DOMAIN_HOST'),
    storageApiHost: get('CORVENTA_STORAGE_API_HOST'),
    cloudStorageHost: get('CORVENTA_CLOUD_STORAGE_HOST'),
    storageBucket: get('CORVENTA_STORAGE_BUCKET'),
    recaptchaHosts: get('CORVENTA_RECAPTCHA_HOSTS').split(';'),
  };
}

// mulberry32: small, fast and the same everywhere.
function makeRandom(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => next() < p;
  return { next, int, pick, chance };
}

function build(s, r) {
  const { int, pick, chance } = r;
  const word = () => pick(['projects', 'board', 'files', 'settings', 'search', 'docs', 'a', 'b',
                           'report.pdf', 'q3.v2.csv', 'index.html', '8f3a2c', 'x']);
  const realHosts = [s.appHost, s.appHost, s.appHost, s.signInHost, s.authDomainHost,
                     s.storageApiHost, s.cloudStorageHost, ...s.recaptchaHosts,
                     'www.example.com', 'github.com'];

  function escapeSome(text) {
    return [...text].map((c) => (chance(0.3) ? '%' + c.charCodeAt(0).toString(16) : c)).join('');
  }
  function uuid() {
    let out = '';
    for (let i = 0; i < 32; ++i) out += (i === 8 || i === 12 || i === 16 || i === 20 ? '-' : '') + int(16).toString(16);
    return out;
  }
  function host() {
    const base = pick(realHosts);
    switch (int(24)) {
      case 0: return base.toUpperCase();
      case 1: return base + '.';
      case 2: return escapeSome(base);
      case 3: return base.replace(/\./g, '%2e');
      case 4: return 'www.' + base;
      case 5: return base + '.evil.example';
      case 6: return pick(['127.0.0.1', '0x7f.1', '2130706433', '0177.0.0.1', '1.2.3', '256.1.1.1',
                           '0x100000000', '09.1.1.1']);
      case 7: return pick(['[::1]', '[::ffff:127.0.0.1]', '[2001:db8::1]', '[::1', '[1::2::3]']);
      case 8: return pick(['xn--bcher-kva.example', 'xn--app.' + base, 'xn--.' + base,
                           'xn--a.' + base, 'xn--abc-.' + base, 'xn--ls8h.la', 'xn--4ca.' + base,
                           'xn--7ba.' + base, 'XN--BCHER-KVA.example']);
      case 9: return pick(['\uff41pp.' + base, base.replace('.', '\u3002'),
                           base.replace('.', '\uff0e'), base.slice(0, 3) + '\u00ad' + base.slice(3),
                           'b\u00fccher.example', '%C3%BC.example']);
      case 10: return pick(['', ' ', 'exa<mple.com', 'a%2fb', 'a%zzb', base + '%00', base + '^']);
      case 11: return 'evil.example' + pick(['\\@', '\\\\@', '#@', '?@', '/@', '%40']) + base;
      default: return base;
    }
  }
  function userInfo() {
    if (!chance(0.08)) return '';
    return pick(['user@', 'user:pass@', ':@', '@', ':secret@', s.appHost + '@', 'a%40b@']);
  }
  function port() {
    if (!chance(0.12)) return '';
    return pick([':443', ':0443', ':', ':8443', ':80', ':65536', ':443abc', ':00000443']);
  }
  function realPath(h) {
    if (h === s.authDomainHost) return pick(['/__/auth/handler', '/__/auth/iframe', '/__/auth/handler/', '/__/auth']);
    if (h === s.storageApiHost) return '/v0/b/' + pick([s.storageBucket, 'other-bucket']) + '/o/' +
        pick(['users%2Fu1%2Fexport.csv', 'a.pdf', '', 'dir/file']);
    if (h === s.cloudStorageHost) return '/' + pick([s.storageBucket, 'other-bucket']) + '/' + word();
    if (s.recaptchaHosts.includes(h)) return pick(['/recaptcha/api2/anchor', '/recaptcha/', '/recaptcha',
                                                   '/recaptcha/releases/x/recaptcha__en.js', '/maps']);
    const n = int(4);
    let p = '';
    for (let i = 0; i < n; ++i) p += '/' + word();
    return p || '/';
  }
  function hostilePath(p) {
    const segments = ['.', '..', '%2e', '%2E', '%2e%2e', '.%2e', '%2E.', '%2e%2e%2f', '', 'a%2fb',
                      '\u00e9', 'a b', 'a\tb', ';x', '%00', 'C:', '~', '%252e', 'a%2eb', '"', '<>',
                      '^', '`', '{}', '|', "'", '[]', '%', '%zz', '%4', '\ud800', '\udc00x',
                      '\ud83d\udca9', '\u0080', '\ufeff', '\u200b', '\uffff', '@', ':', '=',
                      '..\u0000', '%2F..%2F', '!$&()*+,'];
    const parts = p.split('/');
    const at = 1 + int(Math.max(1, parts.length - 1));
    parts.splice(at, 0, ...Array.from({ length: 1 + int(3) }, () => pick(segments)));
    let out = parts.join('/');
    if (chance(0.2)) out = out.replace(/\//g, '\\');
    return out;
  }
  function tail() {
    let t = '';
    if (chance(0.3)) t += '?' + pick(['x=1', 'view=week&page=2', 'q=a b', '%0a', 'a=\u00e9', '']);
    if (chance(0.2)) t += '#' + pick(['top', '@' + s.appHost, '', 'a#b', '\u00e9']);
    return t;
  }
  function httpsLike() {
    const scheme = chance(0.85) ? 'https' : pick(['HTTPS', 'Https', 'http', 'wss', 'ftp', 'hTtPs']);
    const sep = chance(0.93) ? '://' : pick([':/', ':', ':///', ':\\\\', ':/\\']);
    const h = host();
    let p = realPath(h.toLowerCase().replace(/\.$/, ''));
    if (chance(0.25)) p = hostilePath(p);
    return scheme + sep + userInfo() + h + port() + p + tail();
  }
  function other() {
    switch (int(9)) {
      case 0: return 'blob:https://' + pick([s.appHost, s.appHost, s.appHost.toUpperCase(), 'evil.example']) +
          '/' + pick([uuid(), uuid(), 'x y', '', '..%2F' + uuid(), uuid() + '#frag', uuid() + '\\']);
      case 1: return pick(['BLOB:', 'blob:', 'blob:http://', 'blob:https://' + s.appHost + ':443/',
                           'blob:https://user@' + s.appHost + '/']) + 'abc';
      case 2: return 'mailto:' + pick(['support@corventa.com', 'a@example.com?subject=Hi',
                                       'a@example.com?body=%0D%0Abcc:x@y', 'a@b?body=%0a']);
      case 3: return 'tel:' + pick(['+33123456789', '123', '+1555%0a']);
      case 4: return pick(['about:blank', 'about:blank#x', 'ABOUT:BLANK', 'about:srcdoc', 'about:blank?']);
      case 5: return pick(['javascript:alert(1)', 'data:text/html,hi', 'file:///C:/Windows/',
                           'ms-settings:privacy', 'custom://' + s.appHost + '/']);
      case 6: return pick(['', ' ', 'https', 'https:', '//' + s.appHost + '/', s.appHost, '/relative']);
      default: return 'https://' + s.appHost + '/' + word() + tail();
    }
  }
  let url = chance(0.8) ? httpsLike() : other();
  // Whitespace the parser trims or drops.
  if (chance(0.04)) url = pick([' ', '\t', '\n', '\u0000', '\u001f']) + url;
  if (chance(0.04)) url += pick([' ', '\t', '\r\n']);
  if (chance(0.03)) {
    const at = int(url.length + 1);
    url = url.slice(0, at) + pick(['\t', '\n', '\r']) + url.slice(at);
  }
  return url;
}

function view(input) {
  let url;
  try {
    url = new URL(input);
  } catch (e) {
    return { input, failure: true };
  }
  const row = {
    input,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
  };
  // A blob URL's origin is the origin of the URL inside it.
  if (url.protocol === 'blob:') row.origin = url.origin;
  return row;
}

function main() {
  const settings = settingsFromCmake();
  const random = makeRandom(SEED);
  const seen = new Set();
  const rows = [];
  for (let attempts = 0; rows.length < COUNT && attempts < COUNT * 20; ++attempts) {
    const input = build(settings, random);
    if (seen.has(input)) continue;
    seen.add(input);
    rows.push(view(input));
  }
  const out = [];
  out.push('{');
  out.push('"generator": "tools/url_oracle/generate.js",');
  out.push('"node": ' + JSON.stringify(process.version) + ',');
  out.push('"seed": ' + SEED + ',');
  out.push('"appHost": ' + JSON.stringify(settings.appHost) + ',');
  out.push('"urls": [');
  out.push(rows.map((row) => JSON.stringify(row)).join(',\n'));
  out.push(']}');
  process.stdout.write(out.join('\n') + '\n');
}

main();
