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
      return { output: text(r.output), console: text(r.console), status: r.status };
    }, program, Buffer.from(bytes).toString('base64'), letters, names);
    return { status: r.status, output: Buffer.from(r.output, 'base64'), console: Buffer.from(r.console, 'base64') };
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
        runs++;
        if (program === 'sevrak') {
          const back = runNative('quorlin', native.outputFile, output, 'back.epd', letters);
          sameRun(await convert('quorlin', inPage.output, letters, { input: output, output: 'back.epd' }), back,
            `corpus ${name} ${letters} back`);
          runs++;
        }
      }
    }
    console.log(`corpus: ${runs} runs through the API`);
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

  // Through the page: #file, the console shown, #download named and holding the bytes.
  async function throughPage(file) {
    await page.evaluate(() => { delete document.body.dataset.state; });
    const chooser = await page.$('#file');
    await chooser.uploadFile(file);
    await page.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed',
      { polling: 100 });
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
      const before = processes();
      let most = before;
      const sampler = setInterval(() => {
        const now = processes();
        most = { renderer: Math.max(most.renderer, now.renderer), browser: Math.max(most.browser, now.browser) };
      }, 100);
      const shown = await throughPage(file);
      clearInterval(sampler);
      const pageSeconds = shown.millis / 1000;  // from the choice to the link, as the page measured it
      const what = `large ${inputName}`;
      check(shown.state === 'done' && shown.status === native.status, `${what}: status`, `${shown.state} ${shown.status}`);
      check(Buffer.from(shown.console, 'utf8').equals(native.console), `${what}: console`, shown.console);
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
