// The target-name wildcard rule of image trackables checked against the JavaScript engine's own
// regular expressions, over the table the native tests read too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(readFileSync(path.join(here, '../../../testdata/scene/tracking/wildcard_names.json'), 'utf8'));

// "?" to ".", "*" to ".*"; every other character keeps its meaning. No wildcard: exact compare.
function matches(pattern, name) {
  if (!/[*?]/.test(pattern)) return pattern === name;
  const converted = pattern.replace(/\?/g, '.').replace(/\*/g, '.*');
  return new RegExp('^' + converted + '$').test(name);
}

test('wildcard names match as the table says', () => {
  for (const row of table) {
    assert.equal(matches(row.pattern, row.name), row.match, `${row.pattern} ~ ${row.name}`);
  }
});
