// Rounds of the large suite through the built page, to PGN and back, each beside the command line
// pinned to one CPU: where the page's time goes, by its own timers, and the medians of the rounds.
// A measurement, not a test: the page test compares the bytes.
//
//   node page_bench.mjs PAGE[,PAGE...] NATIVE_DIR SOURCE_DIR [ROUNDS]
//
// Several pages (builds to compare, each named by its folder) take turns in every round, so that
// they meet the same load. The suite is SEVRAK_WEB_LARGE_MB megabytes (100 by default) of the
// corpus's sts1-sts15-v3.epd, made as the page test makes it; the browser as for the page test.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const pagePaths = process.argv[2].split(',').map((p) => path.resolve(p));
const [nativeDir, sourceDir] = process.argv.slice(3, 5).map((p) => path.resolve(p));
const rounds = Number(process.argv[5] || 5);
const megabytes = Number(process.env.SEVRAK_WEB_LARGE_MB || 100);
const browserPath = process.env.SEVRAK_BROWSER || ['chromium-headless-shell', 'chromium']
  .flatMap((n) => (process.env.PATH || '').split(path.delimiter).map((d) => path.join(d, n))).find(fs.existsSync);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sevrak-web-bench-'));
const suite = path.join(sourceDir, '..', 'shared', 'corpus', 'sts1-sts15-v3.epd');
const sample = fs.readFileSync(suite, 'latin1').split('\n').filter((l) => l.length > 0);
const epd = path.join(work, 'large.epd');
{
  const fd = fs.openSync(epd, 'w');
  for (let size = 0, i = 0; size < megabytes * 1e6;) {
    let block = '';
    for (let k = 0; k < 1000; k++, i++) block += sample[i % sample.length].replace(/id "[^"]*"/, `id "L${i}"`) + '\n';
    fs.writeSync(fd, block, null, 'latin1');
    size += block.length;
  }
  fs.closeSync(fd);
}
const pgn = path.join(work, 'large.pgn');
spawnSync(path.join(nativeDir, 'sevrak'), ['large.epd', 'large.pgn'], { cwd: work, stdio: 'ignore' });

function pinned(program, input, output) {
  const at = process.hrtime.bigint();
  spawnSync('taskset', ['-c', '0', path.join(nativeDir, program), input, output], { cwd: work, stdio: 'ignore' });
  return Number(process.hrtime.bigint() - at) / 1e9;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sevrak-web-bench-profile-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: browserPath, headless: false, args,
  ignoreDefaultArgs: ['--user-data-dir'], timeout: 60000, protocolTimeout: 300000 });
try {
  const pages = [];
  for (const pagePath of pagePaths) {
    const page = await browser.newPage();
    page.setDefaultTimeout(300000);
    await page.goto(pathToFileURL(pagePath).href);
    await page.waitForFunction(() => window.sevrakQuorlin !== undefined);
    pages.push(page);
  }
  async function throughPage(page, file) {
    await page.bringToFront();
    await page.evaluate(() => { delete document.body.dataset.state; });
    await (await page.$('#file')).uploadFile(file);
    await page.waitForFunction(() => ['done', 'failed', 'not-text'].includes(document.body.dataset.state), { polling: 20 });
    return page.evaluate(() => ({ state: document.body.dataset.state, millis: Number(document.body.dataset.millis),
      timing: JSON.parse(document.body.dataset.timing || '{}') }));
  }
  const s = (ms) => (ms / 1000).toFixed(3);
  const seen = new Map();  // program and page: the ratios and the WebAssembly's times of its rounds
  for (let r = 0; r < rounds; r++) {
    for (const [program, input, output] of [['sevrak', epd, 'out.pgn'], ['quorlin', pgn, 'out.epd']]) {
      for (let p = 0; p < pages.length; p++) {
        const native = pinned(program, path.basename(input), output);
        const shown = await throughPage(pages[p], input);
        const t = shown.timing;
        const wasm = t.run - t.read - t.output - t.index;
        const ratio = shown.millis / 1000 / native;
        const key = `${program} ${path.basename(path.dirname(pagePaths[p]))}`;
        if (!seen.has(key)) seen.set(key, { ratio: [], page: [], wasm: [], read: [], native: [] });
        const k = seen.get(key);
        k.ratio.push(ratio); k.page.push(shown.millis / 1000); k.wasm.push(wasm / 1000); k.read.push(t.read / 1000); k.native.push(native);
        console.log(`${key} round ${r}: ${shown.state} page ${s(shown.millis)} s, pinned ${native.toFixed(3)} s, ` +
          `${ratio.toFixed(2)}x; run ${s(t.run)} read ${s(t.read)} (${t.sleeps} sleeps) ` +
          `output ${s(t.output)} (${t.ownParts} own parts, page parts ${s(t.parts)}) index ${s(t.index)} wasm ${s(wasm)}`);
      }
    }
  }
  const median = (a) => { const b = [...a].sort((x, y) => x - y); return b[Math.floor(b.length / 2)]; };
  for (const [key, k] of seen) {
    console.log(`${key}: median of ${k.ratio.length}: page ${median(k.page).toFixed(3)} s, pinned ${median(k.native).toFixed(3)} s, ` +
      `ratio ${median(k.ratio).toFixed(2)}x (${Math.min(...k.ratio).toFixed(2)}-${Math.max(...k.ratio).toFixed(2)}), ` +
      `wasm ${median(k.wasm).toFixed(3)} s, read ${median(k.read).toFixed(3)} s`);
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
