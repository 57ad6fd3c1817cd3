// The engine runs in a worker of the page. Its standard streams are plain devices, not a terminal:
// the runs' console goes to the page through Module.onConsole, and nothing is typed.
Module['stdin'] = function () { return null; };
Module['stdout'] = function () {};
Module['stderr'] = function () {};
Module['noInitialRun'] = true;
