// sevrak's records through a PGN reader that people use (chessops): with --blank-lines every
// record is one game whose FEN tag is the record's; without it the reader takes a whole suite's
// records for far fewer games, which is why the switch exists. Usage:
//   node read_records.mjs SEVRAK SUITE.epd...
// Prints a line for each suite and closes with "N passed, N failed"; exits 1 on any failure.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { parsePgn } from 'chessops/pgn';

const [sevrak, ...suites] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'sevrak-readers-'));

// The FEN tag of every record, in order, as sevrak wrote them.
function recordFens(pgn) {
  return pgn.split('\r\n').filter((line) => line.startsWith('[FEN "')).map((line) => line.slice(6, -2));
}

function convert(suite, spaced) {
  const out = join(work, spaced ? 'spaced.pgn' : 'plain.pgn');
  execFileSync(sevrak, [...(spaced ? ['--blank-lines'] : []), suite, out], { stdio: 'ignore', timeout: 60000 });
  return readFileSync(out, 'latin1');
}

let passed = 0;
let failed = 0;
for (const suite of suites) {
  const spaced = convert(suite, true);
  const fens = recordFens(spaced);
  const games = parsePgn(spaced);
  const read = games.map((game) => game.headers.get('FEN'));
  const plainGames = parsePgn(convert(suite, false)).length;
  const wrong = read.findIndex((fen, i) => fen !== fens[i]);
  const ok = games.length === fens.length && wrong < 0;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${basename(suite)}: ${fens.length} records, ${games.length} games read ` +
    `(without --blank-lines ${plainGames})` + (wrong >= 0 ? `; game ${wrong + 1} has FEN ${read[wrong]}` : ''));
  ok ? ++passed : ++failed;
}
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
