// The start-up logic of the extension, with node's own test runner and without VS Code.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { serverCommand, documentSelector, initializationOptions, programUri } = require('../server');

test('the server command comes from the settings', () => {
  assert.deepStrictEqual(serverCommand({}, '/ws'), { command: 'penlow-lsp', args: ['--stdio'] });
  assert.deepStrictEqual(serverCommand({ serverPath: '  ' }, '/ws').command, 'penlow-lsp');
  assert.deepStrictEqual(serverCommand({ serverPath: '/usr/bin/penlow-lsp' }, '/ws').command, '/usr/bin/penlow-lsp');
  assert.deepStrictEqual(serverCommand({ serverPath: 'build/lsp/penlow-lsp' }, '/ws').command, '/ws/build/lsp/penlow-lsp');
  assert.deepStrictEqual(serverCommand({ serverArgs: ['--data', '/d', 7] }, '/ws').args, ['--stdio', '--data', '/d']);
});

test('BASIC files and programs on servers are served', () => {
  const schemes = documentSelector().map((s) => s.scheme);
  assert.ok(schemes.includes('file'));
  assert.ok(schemes.includes('penlow'));
});

test('only the settings penlow-lsp reads are passed on, and never a password', () => {
  const options = initializationOptions({
    margin: 4,
    indent: 'x',
    kind: 'quen',
    compileOnSave: false,
    connections: { 'Dev Orvane': { user: 'demo', passwordFile: '/home/u/.pw', password: 'secret' }, Bad: 3 },
    serverPath: '/x',
  });
  assert.deepStrictEqual(options, {
    margin: 4,
    kind: 'quen',
    compileOnSave: false,
    connections: { 'Dev Orvane': { user: 'demo', passwordFile: '/home/u/.pw' } },
  });
  assert.ok(!JSON.stringify(options).includes('secret'));
});

test('program URIs are encoded and never leave their file', () => {
  assert.strictEqual(programUri('Dev Orvane', 'BP', 'MAIN'), 'penlow://Dev%20Orvane/BP/MAIN');
  for (const bad of [['C', 'BP', '..'], ['C', 'BP', 'a/b'], ['C', '', 'X'], ['C', 'BP', undefined]])
    assert.strictEqual(programUri(...bad), null, bad.join('|'));
});
