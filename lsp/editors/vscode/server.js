// What the extension tells the language client, without VS Code: the command that starts
// penlow-lsp, the documents it serves and the settings it is given. Kept apart so that it is
// tested with node alone.
'use strict';

const path = require('path');

const LANGUAGE = 'penlow-basic';
const SCHEME = 'penlow';

// The command and arguments of the server, from the settings. A relative path other than a
// bare name is taken from the workspace folder, as a user writes it in the workspace settings.
function serverCommand(settings, workspaceFolder) {
  let command = (settings && typeof settings.serverPath === 'string' && settings.serverPath.trim()) || 'penlow-lsp';
  if (command.includes('/') && !path.isAbsolute(command) && workspaceFolder) command = path.join(workspaceFolder, command);
  const extra = settings && Array.isArray(settings.serverArgs) ? settings.serverArgs.filter((a) => typeof a === 'string') : [];
  return { command, args: ['--stdio', ...extra] };
}

// The documents the server takes: BASIC files on disk and programs on servers.
function documentSelector() {
  return [
    { scheme: 'file', language: LANGUAGE },
    { scheme: 'untitled', language: LANGUAGE },
    { scheme: SCHEME },
  ];
}

// The settings penlow-lsp reads (the section "penlow"), without anything of VS Code's own.
function initializationOptions(settings) {
  const out = {};
  if (!settings) return out;
  for (const key of ['margin', 'indent']) if (Number.isInteger(settings[key])) out[key] = settings[key];
  if (typeof settings.kind === 'string') out.kind = settings.kind;
  if (typeof settings.compileOnSave === 'boolean') out.compileOnSave = settings.compileOnSave;
  if (settings.connections && typeof settings.connections === 'object') {
    out.connections = {};
    for (const [name, c] of Object.entries(settings.connections)) {
      if (!c || typeof c !== 'object') continue;
      const login = {};
      for (const k of ['user', 'passwordFile', 'passwordVariable']) if (typeof c[k] === 'string') login[k] = c[k];
      out.connections[name] = login;
    }
  }
  return out;
}

// penlow://CONNECTION/FILE/PROGRAM, each part encoded; null for anything else.
function programUri(connection, file, program) {
  const parts = [connection, file, program];
  if (parts.some((p) => typeof p !== 'string' || p === '' || p === '.' || p === '..' || p.includes('/'))) return null;
  return `${SCHEME}://${parts.map(encodeURIComponent).join('/')}`;
}

module.exports = { LANGUAGE, SCHEME, serverCommand, documentSelector, initializationOptions, programUri };
