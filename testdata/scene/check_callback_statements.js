'use strict';
// Runs the script statements the scene engine hands a world page through node's own
// JavaScript parser and a stub of the page library, and checks what the stub receives.
//
// Input (argv[2]): a JSON array of cases {"text": statement, "strings": [texts the calls must
// receive, in order], "numbers": [numbers as String() writes them, in order], "metadata":
// JSON text the recognition handler's metadata object must equal}. Each statement is parsed
// with vm.Script and run against a recording `AR` whose every member is callable and
// constructible. Prints one line per failing case and exits 1 when there is any.
const fs = require('fs');
const vm = require('vm');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const holder = { calls: [] };

function recorder(path) {
  return new Proxy(function () {}, {
    get(target, property) {
      if (typeof property === 'symbol') return undefined;
      return recorder(path + '.' + property);
    },
    apply(target, self, args) {
      holder.calls.push({ path, args });
      return recorder(path + '()');
    },
    construct(target, args) {
      holder.calls.push({ path: 'new ' + path, args });
      return recorder('new ' + path);
    },
  });
}

const context = vm.createContext({
  AR: recorder('AR'),
  document: { getElementById: (id) => ({ elementId: id }) },
});

// Strings and numbers among the arguments, depth first; stub objects are functions and skipped.
function collect(value, strings, numbers) {
  if (typeof value === 'string') strings.push(value);
  else if (typeof value === 'number') numbers.push(String(value));
  else if (Array.isArray(value)) value.forEach((v) => collect(v, strings, numbers));
  else if (value !== null && typeof value === 'object') {
    for (const key of Object.keys(value)) collect(value[key], strings, numbers);
  }
}

function inOrder(found, expected) {
  let at = 0;
  for (const text of expected) {
    while (at < found.length && found[at] !== text) at++;
    if (at === found.length) return false;
    at++;
  }
  return true;
}

let failures = 0;
cases.forEach((c, index) => {
  holder.calls = [];
  let problem = null;
  try {
    new vm.Script(c.text).runInContext(context);
    const strings = [];
    const numbers = [];
    holder.calls.forEach((call) => collect(call.args, strings, numbers));
    if (holder.calls.length === 0) problem = 'no call reached the page library';
    else if (c.strings && !inOrder(strings, c.strings)) {
      problem = 'strings ' + JSON.stringify(strings) + ' lack ' + JSON.stringify(c.strings);
    } else if (c.numbers && !inOrder(numbers, c.numbers)) {
      problem = 'numbers ' + JSON.stringify(numbers) + ' lack ' + JSON.stringify(c.numbers);
    } else if (c.metadata !== undefined) {
      const call = holder.calls.find((k) => k.path.endsWith('.onRecognized'));
      const got = call ? JSON.stringify(call.args[1].metadata) : 'no call';
      const want = JSON.stringify(JSON.parse(c.metadata));
      if (got !== want) problem = 'metadata ' + got + ' expected ' + want;
    }
  } catch (error) {
    problem = 'threw ' + error;
  }
  if (problem !== null) {
    failures++;
    console.log('case ' + index + ': ' + JSON.stringify(c.text) + ': ' + problem);
  }
});
process.exit(failures === 0 ? 0 : 1);
