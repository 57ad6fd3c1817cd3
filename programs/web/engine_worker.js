// The worker's side of the page: one conversion at a time, each one a run of the program's own
// frame, which sees the chosen File under its own name (mounted through WORKERFS, read in slices)
// and an output file that is a device whose writes are gathered into the parts of a Blob. The
// worker's memory stays what its slices and parts take, whatever the size of the file.
var kPartBytes = 1 << 20;
var kSliceBytes = 2 << 20;
var kProgressMillis = 100;

var engineReady = new Promise(function (resolve) { Module['onRuntimeInitialized'] = resolve; });
var runCount = 0;

// Every kBlockRecords-th record's place in the output is kept by the engine's record index, for
// the page to read any record back from the result without reading it all.
var kBlockRecords = 50;

// The output device: writes are copied into a part, and a full part goes to the page, which
// makes it a Blob beside the run and hands its memory back for another part. A Blob takes a copy
// of its bytes, some 1.2 ms a MiB: made here, the parts of 100 MB's PGN took 0.1 s of the run.
// Where kPartsAway parts are with the page (it hands them back as this worker's event loop turns,
// while the run sleeps for its input), the worker makes the part's Blob itself, and the memory
// that the parts take stays bounded whatever the page does.
var kPartsAway = 6;
var partsAway = 0;
var spareParts = [];

function outputCollector(id, index, timing) {
  var part = spareParts.pop() || new Uint8Array(kPartBytes);
  var filled = 0;
  function handOn(bytes) {
    if (partsAway < kPartsAway) {
      partsAway++;
      postMessage({ type: 'part', id: id, bytes: bytes }, [bytes.buffer]);
      part = spareParts.pop() || new Uint8Array(kPartBytes);
    } else {
      postMessage({ type: 'part', id: id, blob: new Blob([bytes]) });  // the Blob took a copy: the part is filled again
      timing.ownParts++;
    }
    filled = 0;
  }
  return {
    // `length` bytes from `offset` in the engine's memory.
    write: function (offset, length) {
      var started = performance.now();
      if (!_sevrakQuorlinIndexScan(index, offset, length)) throw new FS.ErrnoError(48);  // ENOMEM
      var scanned = performance.now();
      var bytes = HEAPU8.subarray(offset, offset + length);
      var at = 0;
      while (at < bytes.length) {
        var n = Math.min(bytes.length - at, kPartBytes - filled);
        part.set(bytes.subarray(at, at + n), filled);
        filled += n;
        at += n;
        if (filled === kPartBytes) handOn(part);
      }
      timing.index += scanned - started;
      timing.writes++;
      timing.output += performance.now() - scanned;
    },
    // The last bytes go to the page too, before the run's end.
    finish: function () {
      if (filled > 0) handOn(part.subarray(0, filled));
      spareParts.push(part);
    },
  };
}

function progressReporter(id, size) {
  var last = 0;
  return function (at) {
    var now = Date.now();
    if (now - last < kProgressMillis) return;
    last = now;
    postMessage({ type: 'progress', id: id, done: at, size: size });
  };
}

// The reads of the mounted file, seen by the progress bar. They come asynchronously: the run
// sleeps (Asyncify) while the next slice comes, and the worker's event loop turns. A run that never
// let it turn (reading through FileReaderSync) kept every slice it had read alive to its end, the
// whole input. The slices come from the reading workers below; where a worker cannot start one of
// its own, from fileReader here, which streams the file into one buffer used again for every read
// (each read a slice of its own where a Blob's stream cannot fill a buffer given to it).
var progressOf = null;
var timingOf = null;

function fileReader(file, position) {
  var size = file.size;
  var rest = file.slice(position);
  var byob = null;
  try { byob = rest.stream().getReader({ mode: 'byob' }); } catch (e) { byob = null; }
  var buffer = new ArrayBuffer(kSliceBytes);
  var at = position;
  return {
    at: function () { return at; },
    // The next bytes, from where the last read ended.
    next: function () {
      if (byob !== null) {
        return byob.read(new Uint8Array(buffer, 0, buffer.byteLength)).then(function (r) {
          if (r.done) return new Uint8Array(0);
          buffer = r.value.buffer;
          at += r.value.byteLength;
          return r.value;
        });
      }
      return file.slice(at, Math.min(size, at + kSliceBytes)).arrayBuffer().then(function (b) {
        at += b.byteLength;
        return new Uint8Array(b);
      });
    },
    cancel: function () { if (byob !== null) byob.cancel().catch(function () {}); },
  };
}

// The file read ahead by workers of their own, kReaders of them: each streams every kReaders-th
// range of kRangeSlices slices, a slice at a time into a buffer of its own (kReadAhead buffers in
// all), and hands it here; a buffer goes back once the run has taken its bytes. This worker takes
// the slices in only while the run sleeps, but the readers read on while it converts. The browser
// takes in the result's parts beside the reads, and the two slow each other: 100 MB to PGN, read
// by fileReader here, waited for its reads 0.13 s (page 0.27 s, medians of 6 rounds under load,
// taking turns with the others); with two readers a slice each in turn 0.16 s (0.30), one reader
// streaming the whole file 0.14 s (0.30), two streaming 16 MiB ranges 0.09 s (0.25). A reader's
// stream starts with a round trip to the browser: 4 MiB slices, each a stream of its own, took
// 0.19 s to read alone, one stream of the whole file 0.11-0.15 s. Every buffer is the renderer's:
// four of 4 MiB grew it by 26-30 MB in the page test, four of 2 MiB by 14-20.
var kReaders = 2;
var kReadAhead = 4;
var kRangeSlices = 8;
var readers = null;
var readerSessions = 0;
var readerHandlers = new Map();

// The reading workers' own code: its ranges a slice at a time, each into a buffer it was given, by
// the range's byte stream, or each slice read whole where that stream takes no buffer.
function readerMain() {
  var job = null;
  // The next `size` bytes of the range's stream into `buffer`.
  function fill(mine, buffer, size) {
    if (mine.stream === null) return mine.range.slice(mine.taken, mine.taken + size).arrayBuffer().then(function (b) {
      mine.taken += b.byteLength;
      return new Uint8Array(b);
    });
    var filled = 0;
    function more() {
      if (filled === size) return new Uint8Array(buffer, 0, filled);
      return mine.stream.read(new Uint8Array(buffer, filled, size - filled)).then(function (r) {
        if (r.done) return new Uint8Array(buffer, 0, filled);
        buffer = r.value.buffer;
        filled += r.value.byteLength;
        return more();
      });
    }
    return more();
  }
  function pump() {
    var mine = job;
    if (mine === null || mine.busy || mine.buffers.length === 0) return;
    var at = mine.from + mine.slice * mine.sliceBytes;
    if (at >= mine.file.size) return;
    if (mine.range === null) {
      mine.range = mine.file.slice(at, Math.min(mine.file.size, at + mine.rangeSlices * mine.sliceBytes));
      mine.taken = 0;
      try { mine.stream = mine.range.stream().getReader({ mode: 'byob' }); } catch (e) { mine.stream = null; }
    }
    mine.busy = true;
    fill(mine, mine.buffers.pop(), Math.min(mine.sliceBytes, mine.file.size - at)).then(function (bytes) {
      mine.busy = false;
      if (mine !== job) return;
      postMessage({ session: mine.session, slice: mine.slice, bytes: bytes }, [bytes.buffer]);
      if (++mine.slice % mine.rangeSlices === 0) {
        mine.slice += (mine.step - 1) * mine.rangeSlices;  // the other readers' ranges
        if (mine.stream !== null) mine.stream.cancel().catch(function () {});
        mine.range = mine.stream = null;
      }
      pump();
    }, function (e) {
      if (mine === job) postMessage({ session: mine.session, slice: mine.slice, error: String(e) });
      job = null;
    });
  }
  self.onmessage = function (event) {
    var m = event.data;
    if (m.type === 'start') {
      if (job !== null && job.stream !== null) job.stream.cancel().catch(function () {});
      job = { session: m.session, file: m.file, from: m.from, slice: m.first * m.rangeSlices, step: m.step,
              sliceBytes: m.sliceBytes, rangeSlices: m.rangeSlices, buffers: m.buffers, busy: false,
              range: null, stream: null, taken: 0 };
    } else if (m.type === 'buffer' && job !== null && job.session === m.session) {
      job.buffers.push(m.buffer);
    } else if (m.type === 'stop' && job !== null && job.session === m.session) {
      if (job.stream !== null) job.stream.cancel().catch(function () {});
      job = null;
    }
    pump();
  };
}

function startReaders() {
  if (readers !== null) return readers.length > 0;
  readers = [];
  try {
    var url = URL.createObjectURL(new Blob(['(' + readerMain.toString() + ')();'], { type: 'text/javascript' }));
    for (var w = 0; w < kReaders; w++) {
      var reader = new Worker(url);
      reader.onmessage = function (event) {
        var handler = readerHandlers.get(event.data.session);
        if (handler) handler(event.data);
      };
      // A reader that cannot run fails the reads waiting for it ("Error reading NAME"), not the page.
      reader.onerror = function () { readerHandlers.forEach(function (handler) { handler({ error: 'a reading worker failed' }); }); };
      readers.push(reader);
    }
  } catch (e) {
    readers = [];  // no workers in a worker here: the file is read on this one
  }
  return readers.length > 0;
}

function pooledFileReader(file, position) {
  var session = ++readerSessions;
  var got = new Map(), waiting = null, failed = null;
  var slice = 0, at = position, spent = null;
  readers.forEach(function (reader, w) {
    var buffers = [];
    for (var k = w; k < kReadAhead; k += readers.length) buffers.push(new ArrayBuffer(kSliceBytes));
    reader.postMessage({ type: 'start', session: session, file: file, from: position, first: w, step: readers.length,
                         sliceBytes: kSliceBytes, rangeSlices: kRangeSlices, buffers: buffers }, buffers);
  });
  function settle() {
    if (waiting === null) return;
    var w = waiting;
    if (failed !== null) { waiting = null; w.reject(new Error(failed)); return; }
    var m = got.get(slice);
    if (!m) return;
    waiting = null;
    got.delete(slice);
    slice++;
    at += m.bytes.byteLength;
    spent = m.bytes.buffer;
    w.resolve(m.bytes);
  }
  readerHandlers.set(session, function (m) {
    if (m.error) failed = m.error; else got.set(m.slice, m);
    settle();
  });
  return {
    at: function () { return at; },
    next: function () {
      // The bytes of the last slice are taken: its buffer goes back to the reader that filled it.
      if (spent !== null) {
        readers[Math.floor((slice - 1) / kRangeSlices) % readers.length].postMessage({ type: 'buffer', session: session, buffer: spent }, [spent]);
        spent = null;
      }
      if (at >= file.size) return Promise.resolve(new Uint8Array(0));
      return new Promise(function (resolve, reject) {
        waiting = { resolve: resolve, reject: reject };
        if (timingOf && !got.has(slice)) timingOf.waits++;  // the readers are behind
        settle();
      });
    },
    cancel: function () {
      readerHandlers.delete(session);
      readers.forEach(function (reader) { reader.postMessage({ type: 'stop', session: session }); });
    },
  };
}

// A read whose bytes are there already ends its sleep at once, in a microtask, and the tasks
// waiting for the worker, the parts that the page hands back among them, would wait on: the run
// wakes behind them instead.
var wakeChannel = new MessageChannel();
var wakeUps = [];
wakeChannel.port1.onmessage = function () { wakeUps.shift()(); };
function afterTasks(wake) {
  wakeUps.push(wake);
  wakeChannel.port2.postMessage(null);
}

function watchReads() {
  var reader = null, readerOf = null;
  var bytes = new Uint8Array(0), bytesAt = 0;  // what the last read brought, from where
  var waking = false;  // the read again on the way back from a sleep, the bytes come
  WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
    var file = stream.node.contents, size = stream.node.size;
    if (waking) {
      waking = false;
      if (Asyncify.handleSleep(function () {}) < 0) throw new FS.ErrnoError(29);  // EIO: "Error reading NAME"
    } else if (position >= size) {
      return 0;
    } else if (readerOf !== file || position < bytesAt || position >= bytesAt + bytes.length) {
      if (readerOf !== file || reader.at() !== position) {
        if (reader !== null) reader.cancel();
        reader = startReaders() ? pooledFileReader(file, position) : fileReader(file, position);
        readerOf = file;
      }
      var asleep = performance.now();
      Asyncify.handleSleep(function (wakeUp) {
        reader.next().then(function (got) {
          bytes = got;
          bytesAt = position;
          waking = true;
          if (timingOf) { timingOf.read += performance.now() - asleep; timingOf.sleeps++; }
          afterTasks(function () { wakeUp(1); });
        }, function () { waking = true; wakeUp(-1); });
      });
      return 0;  // unwinding to sleep: nothing read, nothing moved
    }
    var from = position - bytesAt;
    var n = Math.min(length, bytes.length - from);
    buffer.set(bytes.subarray(from, from + n), offset);
    if (progressOf) progressOf(position + n);
    return n;
  };
  // Each run's file is let go at its end.
  return function () {
    if (reader !== null) reader.cancel();
    reader = readerOf = null;
    bytes = new Uint8Array(0);
  };
}

var outputOf = null;
function registerOutputDevice() {
  var device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open: function () {},
    close: function () {},
    read: function () { return 0; },
    write: function (stream, buffer, offset, length) {
      outputOf.write(offset, length);
      return length;
    },
  });
  return device;
}

// The command line as C strings in the engine's memory.
function withArguments(args, body) {
  var pointers = args.map(function (a) { var n = lengthBytesUTF8(a) + 1; var p = _malloc(n); stringToUTF8(a, p, n); return p; });
  var argv = _malloc(4 * pointers.length);
  pointers.forEach(function (p, i) { HEAP32[(argv >> 2) + i] = p; });
  return Promise.resolve(body(argv)).finally(function () { pointers.forEach(_free); _free(argv); });
}

// The number in the console's last line, "N positions" (sevrak) or "N positions." (quorlin), as
// printed; null where the run ended before it (a usage screen, a file that would not open).
function closingCount(consoleBytes) {
  var tail = consoleBytes.subarray(Math.max(0, consoleBytes.length - 64));
  var text = String.fromCharCode.apply(null, tail);
  var m = /(?:^|\n)(-?\d+) positions\.?\r?\n$/.exec(text);
  return m ? Number(m[1]) : null;
}

var outputDevice = null;
var forgetFile = null;
async function convert(request) {
  if (outputDevice === null) { outputDevice = registerOutputDevice(); forgetFile = watchReads(); FS.mkdir('/mnt'); FS.mkdir('/run'); }
  var n = ++runCount;
  var mount = '/mnt/' + n, folder = '/run/' + n;
  var file = request.file instanceof File && request.file.name === request.inputName
    ? request.file : new File([request.file], request.inputName);
  FS.mkdir(mount);
  FS.mount(WORKERFS, { files: [file] }, mount);
  FS.mkdir(folder);
  FS.chdir(folder);
  FS.symlink(mount + '/' + request.inputName, request.inputName);
  FS.mkdev(request.outputName, 438, outputDevice);
  var consoleParts = [];
  Module.onConsole = function (bytes) {
    consoleParts.push(bytes);
    postMessage({ type: 'console', id: request.id, bytes: bytes });
  };
  var timing = { read: 0, sleeps: 0, waits: 0, output: 0, index: 0, writes: 0, ownParts: 0, run: 0 };
  var index = _sevrakQuorlinIndexNew(request.program === 'sevrak' ? 0 : 1, kBlockRecords);
  if (!index) throw new Error('no memory for the record index');
  outputOf = outputCollector(request.id, index, timing);
  progressOf = progressReporter(request.id, file.size);
  timingOf = timing;
  // A file named "-" is a file, as "./-" is on the command line: "-" alone would be a standard stream.
  var named = function (name) { return name === '-' ? './-' : name; };
  var args = [request.program];
  if (request.blankLines) args.push('--blank-lines');
  args.push(named(request.inputName), named(request.outputName));
  if (request.letters !== undefined && request.letters !== null) args.push(String(request.letters));
  var status, records, blocks;
  var started = performance.now();
  try {
    status = await withArguments(args, function (argv) {
      return ccall('sevrakQuorlinRun', 'number', ['number', 'number', 'number'],
                   [request.program === 'sevrak' ? 0 : 1, args.length, argv], { async: true });
    });
  } finally {
    timing.run = performance.now() - started;
    records = _sevrakQuorlinIndexRecords(index);
    var first = _sevrakQuorlinIndexBlocks(index) >> 3;
    blocks = HEAPF64.slice(first, first + _sevrakQuorlinIndexBlockCount(index));
    _sevrakQuorlinIndexDelete(index);
    progressOf = null;
    timingOf = null;
    forgetFile();
    FS.chdir('/');
    FS.unlink(folder + '/' + request.inputName);
    FS.unlink(folder + '/' + request.outputName);
    FS.rmdir(folder);
    FS.unmount(mount);
    FS.rmdir(mount);
  }
  outputOf.finish();
  outputOf = null;
  var consoleBytes = new Uint8Array(consoleParts.reduce(function (n, p) { return n + p.length; }, 0));
  consoleParts.reduce(function (at, p) { consoleBytes.set(p, at); return at + p.length; }, 0);
  postMessage({ type: 'done', id: request.id, status: status, console: consoleBytes,
                size: file.size, entries: closingCount(consoleBytes), records: records, blocks: blocks,
                blockRecords: kBlockRecords, timing: timing }, [blocks.buffer]);
}

// One run at a time: a request waits for the runs before it.
var queue = engineReady;
self.onmessage = function (event) {
  if (event.data.type === 'spare') {
    partsAway--;
    spareParts.push(event.data.bytes);
    return;
  }
  queue = queue.then(function () { return convert(event.data); }).catch(function (e) {
    postMessage({ type: 'failed', id: event.data.id, message: String(e && e.stack || e) });
  });
};
