// Compares seven of our rules with the matching rules of markdownlint over a
// shared corpus: the vaults of the shared corpora folder, a generated vault
// of 1,000 notes and the fixtures in tests/data/markdownlint. Both sides give
// (file, line, rule) triples; every triple only one side gives must fall in
// one of the classes below, each backed by a rule of our linter that differs
// from markdownlint's on purpose. An unexplained difference fails. Prints the
// classes with their counts.
//
//   node markdownlint_oracle.js <lint_tests binary> <tests/node folder> <shared folder> <fixtures folder>
//
// Exit 77 (skipped) only when markdownlint is not installed.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createRequire } = require('module');
const { pathToFileURL } = require('url');

const OURS = {
  MD001: 'heading-increment',
  MD004: 'list-marker',
  MD009: 'trailing-space',
  MD022: 'blank-around-headings',
  MD024: 'duplicate-heading',
  MD031: 'blank-around-fences',
  MD032: 'blank-around-lists',
};

function markdownFiles(dir, out) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) markdownFiles(full, out);
    else if (entry.name.toLowerCase().endsWith('.md')) out.push(full);
  }
  return out;
}

// Lines as our scan cuts them: after each line feed, one carriage return
// dropped at the end.
function splitLines(text) {
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
}

// What CommonMark (markdown-it, the parser markdownlint uses) makes of each
// line, after markdownlint's own front matter is set aside.
function theirKinds(md, text, lineCount) {
  const kinds = new Array(lineCount).fill('t');
  const front = /^(---[^\S\r\n\u2028\u2029]*$[\s\S]+?^---\s*)(\r\n|\r|\n|$)/m.exec(text);
  let body = text;
  let frontLines = 0;
  if (front && front.index === 0) {
    frontLines = front[0].split('\n').length - (front[0].endsWith('\n') ? 1 : 0);
    body = '\n'.repeat(frontLines) + text.slice(front[0].length);
  }
  const lines = splitLines(text);
  for (let i = 0; i < lineCount; i++) if (lines[i].trim() === '') kinds[i] = '_';
  const set = (map, k) => {
    if (!map) return;
    for (let i = map[0]; i < Math.min(map[1], lineCount); i++) kinds[i] = k;
  };
  const tokens = md.parse(body, {});
  // Outer constructs first, so inner ones refine them.
  for (const t of tokens) {
    if (t.type === 'blockquote_open' && t.level === 0) set(t.map, 'quote');
  }
  const listDepth = [];
  const items = new Map();
  for (const t of tokens) {
    if (t.type === 'bullet_list_open' || t.type === 'ordered_list_open') listDepth.push(t.type);
    if (t.type === 'bullet_list_close' || t.type === 'ordered_list_close') listDepth.pop();
    const quoted = t.map && kinds[t.map[0]] === 'quote';
    if (quoted) continue;
    if (t.type === 'paragraph_open') set(t.map, listDepth.length > 0 ? 'l' : 't');
    else if (t.type === 'list_item_open') {
      if (t.map) items.set(t.map[0], listDepth[listDepth.length - 1] === 'bullet_list_open' ? 'b' : 'o');
    } else if (t.type === 'heading_open') set(t.map, t.markup.startsWith('#') ? 'h' : 'setext');
    else if (t.type === 'fence') {
      set(t.map, 'c');
      kinds[t.map[0]] = '[';
      const last = lines[t.map[1] - 1];
      if (t.map[1] - 1 > t.map[0] && last !== undefined && last.trim().startsWith(t.markup)) kinds[t.map[1] - 1] = ']';
    } else if (t.type === 'code_block') set(t.map, 'icode');
    else if (t.type === 'html_block') set(t.map, 'html');
    else if (t.type === 'table_open') set(t.map, 'table');
    else if (t.type === 'hr') set(t.map, 'hr');
  }
  // An item's first line stays an item whatever the item holds.
  for (const [line, k] of items) if (line < lineCount && !['quote', 'icode', 'html'].includes(kinds[line])) kinds[line] = k;
  for (let i = 0; i < frontLines && i < lineCount; i++) kinds[i] = 'front';
  return kinds;
}

// Our kinds and theirs that mean the same to the seven rules.
function same(ours, theirs) {
  const o = { o: 'o', b: 'b', _: '_', f: 'front', F: 'front', h: 'h', '[': '[', c: 'c', ']': ']', l: 'l', t: 't' }[ours];
  if (o === theirs) return true;
  // Blank lines and text inside lists, and text paragraphs and list text,
  // are one thing to every rule here but the list's end.
  return (o === 'l' && theirs === '_') || (o === '_' && theirs === 'l');
}

const CONSTRUCTS = {
  quote: 'our scan has no block quotes',
  icode: 'our scan has no indented code',
  html: 'our scan has no HTML blocks (markdownlint also blanks HTML comments)',
  table: 'our scan has no tables',
  setext: 'our scan has no setext headings',
  hr: 'a thematic break is text to our scan',
  front: 'our frontmatter stops at a line that is no key, and closes with `...` too',
};

function structural(file, lines) {
  for (const i of lines) {
    if (i < 0 || i >= file.ours.length) continue;
    const o = file.ours[i];
    const t = file.theirs[i];
    if (same(o, t)) continue;
    if (CONSTRUCTS[t]) return `${t}: ${CONSTRUCTS[t]}`;
    if (o === 'f' || o === 'F') return `front: ${CONSTRUCTS.front}`;
    if (o === 't' && t === 'l') return 'lazy: unindented text right after an item ends our list (CommonMark continues the item)';
    if (o === 'l' && t === 't') return 'list: an indented line after a blank keeps our list open';
    if ((o === 'b' || o === 'o') !== (t === 'b' || t === 'o')) return 'item: our list items need no blank line and no indent rules of CommonMark';
    if ('[]c'.includes(o) || '[]c'.includes(t)) return 'fence: our fences open only at indent 0 to 3 and close by run length';
    return `scan: our line kind ${o}, CommonMark ${t}`;
  }
  return null;
}

function range(a, b) {
  const out = [];
  for (let i = a; i <= b; i++) out.push(i);
  return out;
}

function headingText(line) {
  let t = line.trimStart().replace(/^#+/, '').trim().replace(/#+$/, '').trim();
  return t;
}

// Why a triple only one side gives is right by our rules, or null.
function explain(file, d, pairs) {
  const i = d.line - 1;
  const line = file.lines[i] ?? '';
  const before = range(0, i);
  switch (d.rule) {
    case 'heading-increment': {
      if (d.side === 'theirs' && file.hasFrontTitle && ![...file.ours.slice(0, i)].includes('h')) {
        return 'first: markdownlint counts a frontmatter title as a level-1 heading; our first heading is never flagged';
      }
      if (d.side === 'ours' && file.oursSet.has('heading-increment') &&
          [...file.oursLines['heading-increment']].some((l) => l < d.line)) {
        return 'increment: after a flagged heading we count from the level its fix gives';
      }
      return structural(file, before);
    }
    case 'duplicate-heading': {
      const s = structural(file, before);
      if (s) return s;
      const text = headingText(line);
      const level = (line.trimStart().match(/^#+/) || [''])[0].length;
      for (let k = 0; k < i; k++) {
        if (file.ours[k] !== 'h') continue;
        const other = file.lines[k];
        const otherLevel = (other.trimStart().match(/^#+/) || [''])[0].length;
        const otherText = headingText(other);
        if (d.side === 'theirs' && otherText === text && otherLevel !== level) {
          return 'duplicate: we compare headings per level (markdownlint across levels)';
        }
        if (d.side === 'ours' && otherLevel === level && otherText.toLowerCase() === text.toLowerCase()) {
          return 'duplicate: we compare headings ignoring case and closing `#` (markdownlint keeps both)';
        }
      }
      return null;
    }
    case 'list-marker':
      return structural(file, before);
    case 'trailing-space': {
      const s = structural(file, [i]);
      if (s) return s;
      const tail = line.length - line.trimEnd().length;
      if (d.side === 'ours' && line.trim() === '' && tail === 2) {
        return 'trailing: a line of exactly two spaces has no content to break (markdownlint allows it)';
      }
      if (d.side === 'ours' && (file.ours[i] === '[' || file.ours[i] === ']')) {
        return 'trailing: we check the fence lines themselves';
      }
      if (d.side === 'ours' && tail === 2 && !line.endsWith('  ')) {
        return 'trailing: only two spaces make a hard break (markdownlint takes any two white-space characters)';
      }
      if (d.side === 'theirs' && tail === 2 && line.trim() !== '') {
        return 'trailing: two spaces after content are a hard break wherever they stand';
      }
      return null;
    }
    case 'blank-around-lists': {
      if (pairs.has(`${d.side}:${d.line}`)) {
        return 'list end: we flag the line after the list (markdownlint its last item)';
      }
      const marker = (k) => {
        if (file.ours[k] === 'b') return file.lines[k].trimStart()[0];
        if (file.ours[k] === 'o') return 'o' + file.lines[k].trimStart().match(/^\d+([.)])/)[1];
        return null;
      };
      if (d.side === 'theirs' && marker(i) &&
          [i - 1, i + 1].some((k) => marker(k) && marker(k) !== marker(i))) {
        return 'one list: another bullet character or number delimiter, or numbers after bullets, start a new list in CommonMark only';
      }
      if (d.side === 'ours') {
        let k = i - 1;
        while (k >= 0 && file.lines[k].trim() === '') k--;
        if (k >= 0 && file.lines[k].startsWith('\t')) {
          return 'tab: a leading tab is one byte of indentation to our scan, four columns to CommonMark';
        }
      }
      const s = structural(file, range(i - 1, i + 1));
      if (s) return s;
      if (d.side === 'theirs') {
        const next = file.ours[i + 1];
        const prev = file.ours[i - 1];
        if (next === 'h' || next === '[' || prev === 'h' || prev === ']') {
          return 'once: a heading or fence next to a list gets the one missing-blank issue';
        }
        // A list ending at a line our scan keeps in the list.
        if (file.ours[i + 1] === 'l' || file.ours[i + 1] === 'b' || file.ours[i + 1] === 'o') {
          return 'list: an indented line after a blank keeps our list open';
        }
      }
      return null;
    }
    case 'blank-around-headings':
    case 'blank-around-fences': {
      const s = structural(file, range(i - 1, i + 1));
      if (s) return s;
      if (d.side === 'theirs') {
        const around = [file.ours[i - 1], file.ours[i + 1]];
        if (around.some((k) => k === 'h' || k === '[' || k === ']' || k === 'b' || k === 'o')) {
          return 'once: between two kinds that each want a blank line we report one issue';
        }
        if (file.ours[i - 1] === 'F' || file.ours[i - 1] === 'f') return `front: ${CONSTRUCTS.front}`;
      }
      return null;
    }
    default:
      return null;
  }
}

async function main() {
  const [binary, nodeDir, sharedDir, fixturesDir] = process.argv.slice(2).map((a) => path.resolve(a));
  const lintEntry = path.join(nodeDir, 'node_modules', 'markdownlint', 'lib', 'exports-sync.mjs');
  if (!fs.existsSync(lintEntry)) {
    console.log('markdownlint is not installed in', nodeDir);
    process.exit(77);
  }
  const { lint } = await import(pathToFileURL(lintEntry).href);
  const md = createRequire(path.join(nodeDir, 'package.json'))('markdown-it')({ html: true });

  const files = [];
  const corpora = path.join(sharedDir, 'corpora');
  if (fs.existsSync(corpora)) {
    for (const e of fs.readdirSync(corpora, { withFileTypes: true })) {
      if (e.isDirectory()) markdownFiles(path.join(corpora, e.name), files);
    }
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vt-mdl-'));
  try {
    const gen = path.join(sharedDir, 'bench', 'genvault.py');
    if (fs.existsSync(gen)) {
      const g = spawnSync('python3', [gen, path.join(tmp, 'vault'), '--notes', '1000', '--seed', '1'], { stdio: 'ignore' });
      if (g.status === 0) markdownFiles(path.join(tmp, 'vault'), files);
    }
    markdownFiles(fixturesDir, files);
    const list = path.join(tmp, 'files.txt');
    const out = path.join(tmp, 'ours.jsonl');
    fs.writeFileSync(list, files.join('\n') + '\n');
    const run = spawnSync(binary, ['--gtest_filter=Oracle.*'], {
      env: { ...process.env, VT_LINT_ORACLE_FILES: list, VT_LINT_ORACLE_OUT: out },
      encoding: 'utf8',
      maxBuffer: 1 << 26,
    });
    if (run.status !== 0) {
      console.log(run.stdout, run.stderr);
      process.exit(1);
    }
    const classes = new Map();
    const unexplained = [];
    let compared = 0;
    let agreed = 0;
    for (const row of fs.readFileSync(out, 'utf8').split('\n')) {
      if (!row) continue;
      const ours = JSON.parse(row);
      const text = fs.readFileSync(ours.file, 'utf8');
      const lines = splitLines(text);
      const file = {
        lines,
        ours: ours.kinds,
        theirs: theirKinds(md, text, ours.kinds.length),
        oursSet: new Set(ours.issues.map(([, r]) => r)),
        oursLines: {},
        hasFrontTitle: /^---[^\S\r\n]*\r?\n(?:.*\r?\n)*?title:/.test(text),
      };
      for (const [l, r] of ours.issues) (file.oursLines[r] ||= new Set()).add(l);
      const mine = new Set(ours.issues.map(([l, r]) => `${l}\t${r}`));
      const result = lint({
        strings: { f: text },
        config: { default: false, MD001: true, MD004: true, MD009: true, MD022: true, MD024: true, MD031: true, MD032: true },
      }).f;
      const theirs = new Set(result.map((e) => `${e.lineNumber}\t${OURS[e.ruleNames[0]]}`));
      compared += 1;
      const diffs = [];
      for (const k of mine) (theirs.has(k) ? (agreed += 1) : diffs.push({ side: 'ours', key: k }));
      for (const k of theirs) if (!mine.has(k)) diffs.push({ side: 'theirs', key: k });
      const parsed = diffs.map(({ side, key }) => {
        const [l, rule] = key.split('\t');
        return { side, line: Number(l), rule };
      });
      // A list's end: our issue on the line after it, theirs on its last
      // line, paired in order.
      const pairs = new Set();
      const oursEnds = parsed.filter((d) => d.side === 'ours' && d.rule === 'blank-around-lists').map((d) => d.line);
      const theirEnds = parsed.filter((d) => d.side === 'theirs' && d.rule === 'blank-around-lists').map((d) => d.line);
      for (const l of oursEnds) {
        const k = theirEnds.findIndex((t) => t < l && !pairs.has(`theirs:${t}`) &&
          range(t, l - 2).every((x) => x >= lines.length || '_lbo'.includes(file.ours[x]) || file.theirs[x] !== '_'));
        if (k >= 0) {
          pairs.add(`ours:${l}`);
          pairs.add(`theirs:${theirEnds[k]}`);
        }
      }
      for (const d of parsed) {
        const why = explain(file, d, pairs);
        if (why && process.env.VT_LINT_ORACLE_SHOW && why.startsWith(process.env.VT_LINT_ORACLE_SHOW)) {
          console.log(`${ours.file}:${d.line} ${d.rule} ${d.side}: ${why}`);
        }
        if (why) classes.set(`${d.rule}: ${why}`, (classes.get(`${d.rule}: ${why}`) || 0) + 1);
        else unexplained.push(`${ours.file}:${d.line} ${d.rule} only ${d.side === 'ours' ? 'we' : 'markdownlint'} report`);
      }
    }
    console.log(`${compared} files, ${agreed} issues both report`);
    for (const [k, n] of [...classes.entries()].sort()) console.log(`${String(n).padStart(6)}  ${k}`);
    if (unexplained.length > 0) {
      console.log(`${unexplained.length} unexplained differences:`);
      for (const u of unexplained.slice(0, 200)) console.log('  ' + u);
      process.exit(1);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
