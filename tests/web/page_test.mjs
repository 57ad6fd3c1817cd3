// The built page in headless Chromium against the command-line programs, byte for byte: the golden
// runs and the corpus through window.sevrakQuorlin.convert, one file through #file and #download,
// bad inputs, and a large suite through the page with the renderer's memory watched.
//
//   node page_test.mjs PAGE NATIVE_DIR SOURCE_DIR
//
// PAGE the built .html, NATIVE_DIR the folder of the command-line sevrak and quorlin, SOURCE_DIR the
// project. The browser is SEVRAK_BROWSER, else chromium-headless-shell or chromium on the PATH; the
// large suite has SEVRAK_WEB_LARGE_MB megabytes (100 by default). Exits 77 (skipped) when there
// is no browser, no puppeteer-core or no command-line build.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// In CI (CI=true) nothing may be missing: what would be a skip elsewhere fails there.
const kSkipped = process.env.CI === 'true' ? 1 : 77;
const [pagePath, nativeDir, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
const largeMegabytes = Number(process.env.SEVRAK_WEB_LARGE_MB || 100);
const kWholeTestSeconds = 600;

function findBrowser() {
  if (process.env.SEVRAK_BROWSER) return process.env.SEVRAK_BROWSER;
  for (const name of ['chromium-headless-shell', 'chromium']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (dir && fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('web test skipped: no puppeteer-core (npm ci in tests/web)');
  process.exit(kSkipped);
}
const browserPath = findBrowser();
if (!browserPath) {
  console.log('web test skipped: no chromium-headless-shell or chromium on the PATH (or SEVRAK_BROWSER)');
  process.exit(kSkipped);
}

if (!fs.existsSync(path.join(nativeDir, 'sevrak')) || !fs.existsSync(path.join(nativeDir, 'quorlin'))) {
  console.log(`web test skipped: no command-line sevrak and quorlin in ${nativeDir} (cmake --workflow --preset test)`);
  process.exit(kSkipped);
}

// A test must fail, not hang.
const watchdog = setTimeout(() => {
  console.error(`web test: not done after ${kWholeTestSeconds} s`);
  process.exit(1);
}, kWholeTestSeconds * 1000);

let failures = 0;
function check(ok, what, detail = '') {
  if (!ok) {
    failures++;
    console.error(`FAIL ${what}${detail ? ': ' + detail : ''}`);
  }
  return ok;
}
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}
function sameBytes(actual, expected, what) {
  const at = firstDifference(actual, expected);
  return check(at < 0, what, `differs at byte ${at} (${actual.length} bytes, expected ${expected.length}): ` +
    JSON.stringify(Buffer.from(actual.subarray(Math.max(0, at - 20), at + 40)).toString('latin1')));
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sevrak-web-'));

// The command-line program's run in a folder of its own, the input under its own name there.
// With `inPlace`, in the input's own folder (for a timing without the copy).
function runNative(program, inputFile, inputName, outputName, letters, inPlace = false) {
  const dir = inPlace ? path.dirname(inputFile) : fs.mkdtempSync(path.join(work, 'native-'));
  if (!inPlace) fs.copyFileSync(inputFile, path.join(dir, inputName));
  const args = [inputName, outputName];
  if (letters !== undefined) args.push(letters);
  const run = spawnSync(path.join(nativeDir, program), args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], timeout: 120000 });
  const out = path.join(dir, outputName);
  return {
    status: run.status,
    console: run.stdout,
    output: fs.existsSync(out) ? fs.readFileSync(out) : Buffer.alloc(0),
    outputFile: out,
  };
}

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sevrak-web-profile-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: browserPath, headless: false, args, ignoreDefaultArgs: ['--user-data-dir'], timeout: 60000,
  protocolTimeout: 300000,
});
let exitCode = 1;
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(300000);
  page.on('pageerror', (e) => check(false, 'page error', String(e)));
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.sevrakQuorlin !== undefined);

  // Through the API, with the bytes in base64 both ways.
  async function convert(program, bytes, letters, names) {
    const r = await page.evaluate(async (program, data, letters, names) => {
      const bin = atob(data);
      const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
      const r = await window.sevrakQuorlin.convert(program, bytes, letters, names);
      const text = (b) => { let s = ''; for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000)); return btoa(s); };
      return { output: text(r.output), console: text(r.console), status: r.status, entries: r.entries, records: r.records };
    }, program, Buffer.from(bytes).toString('base64'), letters, names);
    return { status: r.status, output: Buffer.from(r.output, 'base64'), console: Buffer.from(r.console, 'base64'),
      entries: r.entries, records: r.records };
  }
  // What convert() should count: the closing count of the console, the records of the output.
  function countsOf(program, console, output) {
    const closing = /(?:^|\n)(-?\d+) positions\.?\r?\n$/.exec(console.toString('latin1'));
    const lines = output.toString('latin1').split('\n');
    const records = program === 'sevrak' ? lines.filter((l) => l.startsWith('[Site ')).length
      : lines.filter((l) => l !== '').length;
    return { entries: closing ? Number(closing[1]) : null, records };
  }
  function sameCounts(program, inPage, native, what) {
    const expected = countsOf(program, native.console, native.output);
    check(inPage.entries === expected.entries && inPage.records === expected.records, `${what}: entries and records`,
      `${inPage.entries} and ${inPage.records}, expected ${expected.entries} and ${expected.records}`);
  }
  function sameRun(page, native, what) {
    check(page.status === native.status, `${what}: status`, `${page.status}, expected ${native.status}`);
    sameBytes(page.console, native.console, `${what}: console`);
    sameBytes(page.output, native.output, `${what}: output`);
  }

  // The golden runs of two files: every one whose input is a file the page can be given.
  const golden = path.join(sourceDir, 'tests/golden');
  let goldenRuns = 0;
  for (const name of fs.readdirSync(golden).sort()) {
    const dir = path.join(golden, name);
    const argv = fs.readFileSync(path.join(dir, 'args'), 'latin1').split('\n').slice(0, -1);
    if (argv.length < 3 || argv.length > 4) continue;
    const [program, input, output, letters] = argv;
    const inputFile = path.join(dir, 'input', input);
    if (!fs.existsSync(inputFile) || !fs.statSync(inputFile).isFile() || output.includes('/') || output === input) continue;
    const expected = {
      status: Number(fs.readFileSync(path.join(dir, 'expected/status'), 'latin1')),
      console: fs.readFileSync(path.join(dir, 'expected/console')),
      output: fs.readFileSync(path.join(dir, 'expected/files', output)),
    };
    sameRun(await convert(program, fs.readFileSync(inputFile), letters, { input, output }), expected, `golden ${name}`);
    goldenRuns++;
  }
  check(goldenRuns >= 25, 'golden runs found', `${goldenRuns}`);
  console.log(`golden: ${goldenRuns} runs through the API`);

  // The corpus, each file with no option, verbose and every option off; each suite back again.
  const corpus = path.join(sourceDir, '../shared/corpus');
  if (fs.existsSync(corpus)) {
    let runs = 0;
    for (const name of fs.readdirSync(corpus).filter((n) => /\.(epd|pgn)$/.test(n)).sort()) {
      const file = path.join(corpus, name);
      const program = name.endsWith('.epd') ? 'sevrak' : 'quorlin';
      const output = name.replace(/\.(epd|pgn)$/, program === 'sevrak' ? '.pgn' : '.epd');
      for (const letters of ['', 'V', 'bpeig']) {
        const native = runNative(program, file, name, output, letters);
        const inPage = await convert(program, fs.readFileSync(file), letters, { input: name, output });
        sameRun(inPage, native, `corpus ${name} ${letters}`);
        sameCounts(program, inPage, native, `corpus ${name} ${letters}`);
        runs++;
        if (program === 'sevrak') {
          const back = runNative('quorlin', native.outputFile, output, 'back.epd', letters);
          sameRun(await convert('quorlin', inPage.output, letters, { input: output, output: 'back.epd' }), back,
            `corpus ${name} ${letters} back`);
          runs++;
        }
      }
    }
    // The counts the issue names, as a person would check them.
    for (const [name, entries, records] of [['bratko-kopec.epd', 25, 0], ['wac-win-at-chess.epd', 300, 300], ['games-adams.pgn', 1374, 0]]) {
      const program = name.endsWith('.epd') ? 'sevrak' : 'quorlin';
      const r = await convert(program, fs.readFileSync(path.join(corpus, name)), '', { input: name });
      check(r.entries === entries && r.records === records, `counts of ${name}`, `${r.entries} and ${r.records}`);
    }
    console.log(`corpus: ${runs} runs through the API, their entries and records counted`);
  } else {
    console.log('corpus: none beside the project, not compared');
  }

  // Bad inputs: binary bytes (zero bytes, Ctrl-Z late, every byte value) and an empty file.
  const binary = Buffer.alloc(70000);
  for (let i = 0, x = 12345; i < binary.length; i++) { x = (x * 1103515245 + 12345) >>> 0; binary[i] = (x >>> 16) & 0xff; }
  for (let i = 0; i < binary.length; i++) if (binary[i] === 0x1a && i < 60000) binary[i] = 0x1b;
  for (const [label, bytes] of [['binary', binary], ['empty', Buffer.alloc(0)]]) {
    for (const program of ['sevrak', 'quorlin']) {
      const input = `${label}.${program === 'sevrak' ? 'epd' : 'pgn'}`;
      const output = `${label}.${program === 'sevrak' ? 'pgn' : 'epd'}`;
      const file = path.join(work, input);
      fs.writeFileSync(file, bytes);
      sameRun(await convert(program, bytes, '', { input, output }), runNative(program, file, input, output), `${label} input, ${program}`);
    }
  }
  console.log('bad inputs: binary and empty, both programs');

  // --blank-lines in front of the names: sevrak's records with their empty lines, quorlin's refusal.
  {
    const suite = path.join(golden, 'sevrak-default/input/suite.epd');
    const pgn = path.join(golden, 'quorlin-default/input/suite.pgn');
    for (const [program, file, input, output, letters] of [['sevrak', suite, 'suite.epd', 'suite.pgn', ''],
      ['sevrak', suite, 'suite.epd', 'suite.pgn', 'bV'], ['quorlin', pgn, 'suite.pgn', 'back.epd', '']]) {
      const dir = fs.mkdtempSync(path.join(work, 'blank-'));
      fs.copyFileSync(file, path.join(dir, input));
      const run = spawnSync(path.join(nativeDir, program), ['--blank-lines', input, output, letters],
        { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], timeout: 120000 });
      const out = path.join(dir, output);
      const native = { status: run.status, console: run.stdout, output: fs.existsSync(out) ? fs.readFileSync(out) : Buffer.alloc(0) };
      const inPage = await convert(program, fs.readFileSync(file), letters, { input, output, blankLines: true });
      sameRun(inPage, native, `--blank-lines ${program} ${letters}`);
      if (program === 'sevrak') {
        check(native.status === 0 && native.output.includes('\r\n\r\n'), `--blank-lines ${program}: the command line wrote empty lines`);
        sameCounts(program, inPage, native, `--blank-lines ${program} ${letters}`);
      } else {
        check(native.status !== 0, 'quorlin --blank-lines is refused', `status ${native.status}`);
      }
    }
    console.log('--blank-lines: sevrak with and without letters, quorlin refused, through the API');
  }

  // Through the page: #file, the console shown, #download named and holding the bytes.
  async function throughPage(file) {
    await page.evaluate(() => { delete document.body.dataset.state; });
    const chooser = await page.$('#file');
    await chooser.uploadFile(file);
    await page.waitForFunction(() => ['done', 'failed', 'not-text'].includes(document.body.dataset.state), { polling: 100 });
    return page.evaluate(() => ({
      state: document.body.dataset.state,
      status: Number(document.body.dataset.status),
      millis: Number(document.body.dataset.millis),
      download: document.getElementById('download').getAttribute('download'),
      href: document.getElementById('download').href,
      console: document.getElementById('console').textContent,
    }));
  }
  async function downloaded(href) {
    const data = await page.evaluate(async (href) => {
      const b = new Uint8Array(await (await fetch(href)).arrayBuffer());
      let s = ''; for (const c of b) s += String.fromCharCode(c); return btoa(s);
    }, href);
    return Buffer.from(data, 'base64');
  }
  async function whenDone() {
    await page.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed',
      { polling: 100 });
    return page.evaluate(() => document.getElementById('download').href);
  }
  {
    const run = (name) => path.join(golden, name, 'expected');
    const shown = await throughPage(path.join(golden, 'sevrak-default/input/suite.epd'));
    check(shown.download === 'suite.pgn', '#download name', shown.download);
    check(shown.console === fs.readFileSync(path.join(run('sevrak-default'), 'console'), 'utf8'), '#console text', shown.console);
    sameBytes(await downloaded(shown.href), fs.readFileSync(path.join(run('sevrak-default'), 'files/suite.pgn')), '#download bytes');
    // A switch turned off converts again with its letter; V turned on with its own.
    for (const [letter, golden] of [['b', 'sevrak-option-b'], ['V', 'sevrak-verbose']]) {
      await page.evaluate(() => { delete document.body.dataset.state; });
      await page.click(`[data-letter="${letter}"]`);
      sameBytes(await downloaded(await whenDone()), fs.readFileSync(path.join(run(golden), 'files/suite.pgn')), `switch ${letter}`);
      check(await page.$eval('#console', (e) => e.textContent) === fs.readFileSync(path.join(run(golden), 'console'), 'utf8'),
        `switch ${letter}: #console text`);
      await page.evaluate(() => { delete document.body.dataset.state; });
      await page.click(`[data-letter="${letter}"]`);
      await whenDone();
    }
    // A .pgn goes to quorlin.
    const back = await throughPage(path.join(golden, 'quorlin-default/input/suite.pgn'));
    check(back.download === 'suite.epd', '#download name for a .pgn', back.download);
    sameBytes(await downloaded(back.href), fs.readFileSync(path.join(run('quorlin-default'), 'files/back.epd')), '#download of a .pgn');
    console.log('page: suite.epd and suite.pgn through #file, the switches b and V, the results from #download');
  }

  // What the page shows of a run, at a desktop and at a phone width: the summary, the download
  // offered or not, the entries on boards, the console at its end; the same file chosen again; input
  // that is not text; the switches' words. Screenshots of both widths go beside the page.
  {
    // The pieces of a position part, as the board must show them.
    function piecesOf(position) {
      const pieces = [];
      position.split(' ')[0].split('/').forEach((rank, r) => {
        let file = 0;
        for (const c of rank) {
          if (/[1-8]/.test(c)) file += Number(c);
          else if (/[KQRBNPkqrbnp]/.test(c)) pieces.push(`${'abcdefgh'[file++]}${8 - r}${c}`);
        }
      });
      return pieces.sort();
    }
    async function shownEntries() {
      return page.$$eval('#entries .entry', (list) => list.map((e) => ({
        entry: Number(e.dataset.entry), fen: e.dataset.fen, skipped: e.classList.contains('skipped'), text: e.textContent,
        pieces: Array.from(e.querySelectorAll('[data-square]')).map((p) => p.dataset.square + p.dataset.piece).sort(),
      })));
    }
    async function offered() {
      return page.$eval('#download', (a) => a.hasAttribute('href') && !a.hidden && a.getAttribute('aria-disabled') !== 'true'
        && getComputedStyle(a).display !== 'none');
    }
    async function summaryOf() { return page.$eval('#summary', (e) => ({ look: e.dataset.look, text: e.textContent })); }
    // The native run's records as position parts, in order.
    function positionsOf(program, output) {
      const text = output.toString('latin1');
      return program === 'sevrak'
        ? [...text.matchAll(/^\[FEN "([^"]*)"\]/gm)].map((m) => m[1].split(' ').slice(0, 4).join(' '))
        : text.split('\n').filter((l) => l.trim() !== '').map((l) => l.split(' ').slice(0, 4).join(' '));
    }
    const suites = [path.join(corpus, 'wac-win-at-chess.epd'), path.join(corpus, 'bratko-kopec.epd'), path.join(corpus, 'games-adams.pgn')];
    const haveCorpus = suites.every(fs.existsSync);
    for (const [width, height, label] of [[1280, 900, 'desktop'], [390, 844, 'phone']]) {
      await page.setViewport({ width, height, isMobile: label === 'phone', hasTouch: label === 'phone' });
      const what = (s) => `${label}: ${s}`;
      // Every converted entry on its board, the skipped ones with their message, in input order.
      const suiteFile = path.join(golden, 'sevrak-default/input/suite.epd');
      const native = runNative('sevrak', suiteFile, 'suite.epd', 'suite.pgn');
      await throughPage(suiteFile);
      const sum = await summaryOf();
      check(sum.look === 'some' && /11 entries/.test(sum.text) && /8 converted/.test(sum.text) && /3 skipped/.test(sum.text),
        what('summary of a suite converted in part'), JSON.stringify(sum));
      check(await offered(), what('a download of a suite converted in part'));
      const entries = await shownEntries();
      const positions = positionsOf('sevrak', native.output);
      check(JSON.stringify(entries.map((e) => e.entry)) === JSON.stringify([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]), what('entries in input order'),
        JSON.stringify(entries.map((e) => e.entry)));
      check(JSON.stringify(entries.filter((e) => e.skipped).map((e) => e.entry)) === '[6,8,9]', what('the skipped entries'));
      check(/strange pv/.test(entries[8]?.text ?? ''), what('a skipped entry shows its message'), entries[8]?.text);
      check(JSON.stringify(entries.filter((e) => !e.skipped).map((e) => e.fen)) === JSON.stringify(positions), what('each board\'s position part'),
        JSON.stringify(entries.map((e) => e.fen)));
      for (const e of entries.filter((e) => !e.skipped)) {
        check(JSON.stringify(e.pieces) === JSON.stringify(piecesOf(e.fen)), what(`entry ${e.entry}'s pieces`), JSON.stringify(e.pieces));
      }
      check(/Black to move/.test(entries[0].text) && /White to move/.test(entries[1].text), what('the side to move'));
      check(/bm\s*e5/.test(entries[0].text) && /pv\s*e5/.test(entries[0].text) && /ce\s*35/.test(entries[0].text) &&
        /id\s*A\.017/.test(entries[0].text), what('the carried values'), entries[0].text);
      // The same drawn from quorlin's EPD lines.
      const pgnFile = path.join(golden, 'quorlin-default/input/suite.pgn');
      const back = runNative('quorlin', pgnFile, 'suite.pgn', 'suite.epd');
      await throughPage(pgnFile);
      const backEntries = await shownEntries();
      check(JSON.stringify(backEntries.filter((e) => !e.skipped).map((e) => e.fen)) === JSON.stringify(positionsOf('quorlin', back.output)),
        what('the boards of EPD lines'), JSON.stringify(backEntries.map((e) => e.fen)));
      check(backEntries.every((e) => e.skipped || JSON.stringify(e.pieces) === JSON.stringify(piecesOf(e.fen))), what('the pieces of EPD lines'));
      if (haveCorpus) {
        // All converted: a distinct look, a page of boards, the next page.
        const wac = runNative('sevrak', suites[0], 'wac-win-at-chess.epd', 'wac-win-at-chess.pgn');
        await throughPage(suites[0]);
        const all = await summaryOf();
        check(all.look === 'all' && /300 entries/.test(all.text) && /all converted/.test(all.text), what('summary of a suite converted whole'), all.text);
        check(await offered(), what('the download of a suite converted whole'));
        check(/^Save the 300 PGN records as wac-win-at-chess\.pgn$/.test(await page.$eval('#download', (a) => a.textContent)),
          what('the download says what it saves'));
        const wacPositions = positionsOf('sevrak', wac.output);
        const first = await shownEntries();
        check(first.length === 50 && first.every((e, i) => e.fen === wacPositions[i] && e.entry === i + 1), what('the first page of boards'));
        await page.click('#next');
        await page.waitForFunction(() => document.body.dataset.page === '1', { polling: 50 });
        const second = await shownEntries();
        check(second.length === 50 && second.every((e, i) => e.fen === wacPositions[50 + i] && e.entry === 51 + i &&
          JSON.stringify(e.pieces) === JSON.stringify(piecesOf(e.fen))), what('the second page of boards'));
        await page.click('#previous');
        await page.waitForFunction(() => document.body.dataset.page === '0', { polling: 50 });
        // The whole page, and what the screen shows from the summary on.
        await page.screenshot({ path: path.join(path.dirname(pagePath), `page-${label}.png`), fullPage: true });
        await page.$eval('#summary', (e) => e.scrollIntoView());
        await page.screenshot({ path: path.join(path.dirname(pagePath), `page-${label}-summary.png`) });
        await page.evaluate(() => window.scrollTo(0, 0));
        // None converted: another look, no download, the reasons in words.
        for (const [file, count, reason] of [[suites[1], 25, /strange id: 24 entries/], [suites[2], 1374, /has no valid FEN position: 1,373 entries/]]) {
          await throughPage(file);
          const none = await summaryOf();
          check(none.look === 'none' && new RegExp(`${count.toLocaleString('en')} entries`).test(none.text) && /none converted/.test(none.text)
            && reason.test(none.text) && /nothing to save/.test(none.text), what(`summary of ${path.basename(file)}`), none.text);
          check(!(await offered()), what(`no download for ${path.basename(file)}`));
          const skippedShown = await shownEntries();
          check(skippedShown.length === Math.min(50, count) && skippedShown.every((e) => e.skipped), what(`${path.basename(file)}'s entries skipped`));
        }
        // After games-adams the console is at its end: its last line, the closing count, in sight.
        const view = await page.$eval('#console', (c) => {
          const range = document.createRange();
          const last = c.lastChild;
          range.setStart(last, Math.max(0, last.textContent.length - 18));
          range.setEnd(last, last.textContent.length);
          const line = range.getBoundingClientRect(), box = c.getBoundingClientRect();
          const style = getComputedStyle(c);
          return { text: c.textContent.slice(-18), inside: line.top >= box.top - 1 && line.bottom <= box.bottom + 1,
            scrolls: c.scrollHeight > c.clientHeight, height: box.height, wordBreak: style.wordBreak, whiteSpace: style.whiteSpace,
            width: c.scrollWidth <= c.clientWidth + 1 };
        });
        check(view.text.endsWith('1374 positions.\r\n') && view.inside && view.scrolls && view.height < 600, what('the console\'s end in sight'), JSON.stringify(view));
        check(view.wordBreak !== 'break-all' && view.whiteSpace === 'pre-wrap' && view.width, what('the console wraps at spaces'), JSON.stringify(view));
      }
      // The page fits its width.
      check(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1), what('no sideways scroll'));
    }
    await page.setViewport({ width: 1280, height: 900 });

    // Choosing the same file again converts it as it is on disk now.
    const again = path.join(work, 'again.epd');
    fs.writeFileSync(again, '4k3/8/8/8/8/8/8/4K3 w - - id "one";\n');
    await throughPage(again);
    const once = await page.evaluate(() => document.body.dataset.records);
    fs.writeFileSync(again, '4k3/8/8/8/8/8/8/4K3 w - - id "one";\n8/8/8/8/8/8/8/K6k b - - id "two";\n');
    const twice = await throughPage(again);
    check(once === '1' && await page.evaluate(() => document.body.dataset.records) === '2' && /2 positions/.test(twice.console),
      'the same file chosen again after it changed', `${once}, then ${twice.console}`);
    await throughPage(again);
    check(await page.evaluate(() => document.body.dataset.records) === '2', 'the same file chosen again unchanged');

    // Input that is not text: named as such, converted only when asked.
    const png = path.join(work, 'picture.png');
    fs.writeFileSync(png, Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d4948445200000010000000100806000000', 'hex'), Buffer.alloc(64, 7)]));
    const notes = path.join(work, 'notes.txt');
    fs.writeFileSync(notes, '4k3/8/8/8/8/8/8/4K3 w - - id "one";\n');
    const zeros = path.join(work, 'zeros.epd');
    fs.writeFileSync(zeros, Buffer.concat([Buffer.from('4k3/8/8/8/8/8/8/4K3 w - -'), Buffer.from([0, 1, 2, 3]), Buffer.from('\n')]));
    for (const [file, words] of [[png, /does not look like text/], [notes, /not named \.epd or \.pgn/], [zeros, /does not look like text/]]) {
      const name = path.basename(file);
      const first = await throughPage(file);
      const sum = await summaryOf();
      check(first.state === 'not-text' && sum.look === 'not-text' && words.test(sum.text) && sum.text.includes(name) && first.console === '' &&
        !(await offered()), `${name} named as not text, not converted`, `${first.state}: ${sum.text}`);
      await page.evaluate(() => { delete document.body.dataset.state; });
      await page.click('#convert-anyway');
      const converted = await whenDone();
      check(await page.evaluate(() => document.body.dataset.state) === 'done' && /positions/.test(await page.$eval('#console', (e) => e.textContent)),
        `${name} converted when asked`, converted);
    }
    // Zero bytes at the line ends, as some suites have them, are text.
    const zeroEnds = path.join(work, 'zero-ends.epd');
    fs.writeFileSync(zeroEnds, '4k3/8/8/8/8/8/8/4K3 w - - id "one";\0\n4k3/8/8/8/8/8/8/4K3 b - - id "two";\0\r\n');
    check((await throughPage(zeroEnds)).state === 'done', 'zero bytes at line ends taken as text');

    // The switches in words, the letters beside them.
    const words = await page.$$eval('.switches label', (list) => list.map((l) => l.textContent.replace(/\s+/g, ' ').trim()));
    for (const [letter, word] of [['b', /^Keep the best move \(bm\) off: b$/], ['p', /Keep .*\(pv\) off: p$/], ['e', /Keep .*\(ce\) off: e$/],
      ['i', /Keep the id.* off: i$/], ['g', /off: g$/], ['V', /on: V$/], ['--blank-lines', /on: --blank-lines$/]]) {
      check(words.some((w) => word.test(w)), `the switch for ${letter} in words`, JSON.stringify(words));
    }
    check(!words.some((w) => /\(off: |status/.test(w)), 'no switch in the command line\'s words alone');

    // --blank-lines through the page: the download holds sevrak --blank-lines' bytes.
    {
      const dir = fs.mkdtempSync(path.join(work, 'blank-page-'));
      fs.copyFileSync(path.join(golden, 'sevrak-default/input/suite.epd'), path.join(dir, 'suite.epd'));
      const run = spawnSync(path.join(nativeDir, 'sevrak'), ['--blank-lines', 'suite.epd', 'suite.pgn'], { cwd: dir, stdio: 'ignore', timeout: 120000 });
      await throughPage(path.join(golden, 'sevrak-default/input/suite.epd'));
      await page.evaluate(() => { delete document.body.dataset.state; });
      await page.click('#blank-lines');
      const href = await whenDone();
      check(run.status === 0, 'sevrak --blank-lines ran');
      sameBytes(await downloaded(href), fs.readFileSync(path.join(dir, 'suite.pgn')), 'the --blank-lines switch: #download bytes');
      check(await page.$eval('#letters', (e) => e.textContent) === '--blank-lines', 'the --blank-lines switch shown with the letters');
      await page.evaluate(() => { delete document.body.dataset.state; });
      await page.click('#blank-lines');
      await whenDone();
    }
    console.log(`page: the summary, the download, the boards and the console at 1280 and 390 px (screenshots in ${path.dirname(pagePath)}), ` +
      'the same file again, input that is not text, the switches in words, --blank-lines');
  }

  // A large suite through the page, to PGN and back: the same bytes as the command line, the
  // renderer's memory flat.
  {
    // The lines of a real suite where the corpus is there, else of the golden one, ids made unique.
    const suite = [path.join(corpus, 'sts1-sts15-v3.epd'), path.join(golden, 'sevrak-default/input/suite.epd')].find(fs.existsSync);
    const sample = fs.readFileSync(suite, 'latin1').split('\n').filter((l) => l.length > 0);
    const file = path.join(work, 'large.epd');
    const fd = fs.openSync(file, 'w');
    let size = 0, i = 0;
    const target = largeMegabytes * 1e6;
    while (size < target) {
      let block = '';
      for (let k = 0; k < 1000; k++, i++) block += sample[i % sample.length].replace(/id "[^"]*"/, `id "L${i}"`) + '\n';
      fs.writeSync(fd, block, null, 'latin1');
      size += block.length;
    }
    fs.closeSync(fd);
    const processes = () => {
      const table = execFileSync('ps', ['-eo', 'pid=,ppid=,rss=,args='], { encoding: 'utf8' }).trim().split('\n')
        .map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(\d+)\s+(.*)$/)).filter(Boolean)
        .map((m) => ({ pid: +m[1], ppid: +m[2], rss: +m[3], args: m[4] }));
      const ours = new Set([browser.process().pid]);
      for (let grew = true; grew;) { grew = false; for (const p of table) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grew = true; } }
      const kb = (f) => table.filter((p) => ours.has(p.pid) && f(p)).reduce((n, p) => n + p.rss, 0);
      return { renderer: kb((p) => p.args.includes('--type=renderer')), browser: kb((p) => !p.args.includes('--type=renderer')) };
    };
    async function large(program, file, inputName, outputName) {
      const native = runNative(program, file, inputName, outputName);
      const started = process.hrtime.bigint();
      runNative(program, file, inputName, outputName, undefined, true);
      const nativeSeconds = Number(process.hrtime.bigint() - started) / 1e9;
      // The command line on one CPU, the page's yardstick, where taskset is there.
      let pinnedSeconds = null;
      if (spawnSync('taskset', ['-c', '0', 'true']).status === 0) {
        const pinnedAt = process.hrtime.bigint();
        spawnSync('taskset', ['-c', '0', path.join(nativeDir, program), inputName, outputName],
          { cwd: path.dirname(file), stdio: 'ignore', timeout: 120000 });
        pinnedSeconds = Number(process.hrtime.bigint() - pinnedAt) / 1e9;
      }
      const before = processes();
      let most = before;
      const sampler = setInterval(() => {
        const now = processes();
        most = { renderer: Math.max(most.renderer, now.renderer), browser: Math.max(most.browser, now.browser) };
      }, 100);
      const shown = await throughPage(file);
      clearInterval(sampler);
      const pageSeconds = shown.millis / 1000;  // from the choice to the link, as the page measured it
      const timing = JSON.parse(await page.evaluate(() => document.body.dataset.timing));
      const what = `large ${inputName}`;
      check(shown.state === 'done' && shown.status === native.status, `${what}: status`, `${shown.state} ${shown.status}`);
      check(Buffer.from(shown.console, 'utf8').equals(native.console), `${what}: console`, shown.console);
      // The record index saw every record, whatever write its Site line or line end fell in.
      const records = Number(await page.evaluate(() => document.body.dataset.records));
      const expectedRecords = countsOf(program, native.console, native.output).records;
      check(records === expectedRecords, `${what}: records`, `${records}, expected ${expectedRecords}`);
      // The result compared in slices, so that neither side holds it whole in the page.
      const expected = native.output;
      const kSlice = 8 << 20;
      const resultSize = await page.evaluate(async (href) => { window.largeResult = await (await fetch(href)).blob(); return window.largeResult.size; }, shown.href);
      check(resultSize === expected.length, `${what}: output size`, `${resultSize}, expected ${expected.length}`);
      for (let at = 0; at < expected.length && resultSize === expected.length; at += kSlice) {
        const data = await page.evaluate(async (at, n) => {
          const b = new Uint8Array(await window.largeResult.slice(at, at + n).arrayBuffer());
          let s = ''; for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000)); return btoa(s);
        }, at, kSlice);
        if (!sameBytes(Buffer.from(data, 'base64'), expected.subarray(at, at + kSlice), `${what}: output bytes from ${at}`)) break;
      }
      await page.evaluate(() => { delete window.largeResult; });
      const grewMB = (most.renderer - before.renderer) / 1024;
      const fileMB = fs.statSync(file).size / 1e6;
      console.log(`${what}: ${fileMB.toFixed(0)} MB in, ${(expected.length / 1e6).toFixed(0)} MB out; command line ` +
        `${nativeSeconds.toFixed(2)} s, page ${pageSeconds.toFixed(2)} s (${(fileMB / pageSeconds).toFixed(0)} MB/s); renderer ` +
        `${(before.renderer / 1024).toFixed(0)} MB before, grew by ${grewMB.toFixed(0)} MB at most; the browser's other ` +
        `processes (the result's Blob) grew by ${((most.browser - before.browser) / 1024).toFixed(0)} MB`);
      // Where the page's time went, beside the command line on one CPU (printed, not asserted).
      const ms = (x) => `${(x / 1000).toFixed(2)} s`;
      console.log(`${what}: the run ${ms(timing.run)}: the File's reads ${ms(timing.read)} in ${timing.sleeps} sleeps ` +
        `(${timing.waits} of them waiting for a slice not yet read), ` +
        `the result's parts ${ms(timing.output)} (${timing.ownParts} of them made Blobs in the worker, the others on the ` +
        `page beside the run in ${ms(timing.parts)}), the record index ${ms(timing.index)}, the WebAssembly the rest ` +
        `${ms(timing.run - timing.read - timing.output - timing.index)}; the command line on one CPU ` +
        `${pinnedSeconds === null ? 'not measured (no taskset)' : `${pinnedSeconds.toFixed(2)} s, the page ${(pageSeconds / pinnedSeconds).toFixed(1)} times that`}`);
      check(grewMB < fileMB / 4, `${what}: the renderer grew by a quarter of the file or more`, `${grewMB.toFixed(0)} MB`);
      return native.outputFile;
    }
    const pgn = await large('sevrak', file, 'large.epd', 'large.pgn');
    await large('quorlin', pgn, 'large.pgn', 'large.epd');
  }
  exitCode = failures === 0 ? 0 : 1;
  console.log(failures === 0 ? 'web test: passed' : `web test: ${failures} failures`);
} finally {
  await browser.close();
  clearTimeout(watchdog);
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
process.exit(exitCode);
