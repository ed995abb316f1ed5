// Penlow BASIC for VS Code: starts penlow-lsp for BASIC files and serves programs on servers
// (penlow://CONNECTION/FILE/PROGRAM) as files, read and saved through the server.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const { LANGUAGE, SCHEME, serverCommand, documentSelector, initializationOptions, programUri } = require('./server');

let client;

// Programs on servers as a file system: reads and saves are the server's penlow/read and
// penlow/write, so the check against changes on the server and the compile after a save apply.
class ProgramFileSystem {
  constructor() {
    this.emitter = new vscode.EventEmitter();
    this.onDidChangeFile = this.emitter.event;
    this.sizes = new Map();
  }
  watch() {
    return new vscode.Disposable(() => {});
  }
  stat(uri) {
    return { type: vscode.FileType.File, ctime: 0, mtime: Date.now(), size: this.sizes.get(uri.toString()) || 0 };
  }
  readDirectory() {
    return [];
  }
  createDirectory() {
    throw vscode.FileSystemError.NoPermissions('a server file holds programs, not folders');
  }
  async readFile(uri) {
    await client.start();
    const reply = await client.sendRequest('penlow/read', { uri: uri.toString() });
    const bytes = Buffer.from(reply.text, 'utf8');
    this.sizes.set(uri.toString(), bytes.length);
    return bytes;
  }
  async writeFile(uri, content) {
    await client.start();
    await client.sendRequest('penlow/write', { uri: uri.toString(), text: Buffer.from(content).toString('utf8') });
    this.emitter.fire([{ type: vscode.FileChangeType.Changed, uri }]);
  }
  delete() {
    throw vscode.FileSystemError.NoPermissions('penlow-lsp does not delete programs');
  }
  rename() {
    throw vscode.FileSystemError.NoPermissions('penlow-lsp does not rename programs');
  }
}

function activate(context) {
  const settings = vscode.workspace.getConfiguration('penlow');
  const folder = vscode.workspace.workspaceFolders && vscode.workspace.workspaceFolders[0];
  const server = serverCommand(settings, folder && folder.uri.fsPath);
  client = new LanguageClient(
    'penlow',
    'Penlow',
    { command: server.command, args: server.args },
    {
      documentSelector: documentSelector(),
      initializationOptions: initializationOptions(settings),
      synchronize: { configurationSection: 'penlow' },
    },
  );
  context.subscriptions.push(
    vscode.workspace.registerFileSystemProvider(SCHEME, new ProgramFileSystem(), { isCaseSensitive: true }),
    vscode.commands.registerCommand('penlow.openProgram', async () => {
      const answer = await vscode.window.showInputBox({ prompt: 'CONNECTION/FILE/PROGRAM', placeHolder: 'Dev Orvane/BP/MAIN' });
      if (!answer) return;
      const [connection, file, program] = answer.split('/');
      const uri = programUri(connection, file, program);
      if (!uri) return vscode.window.showErrorMessage('Name a program as CONNECTION/FILE/PROGRAM.');
      const doc = await vscode.workspace.openTextDocument(vscode.Uri.parse(uri));
      await vscode.languages.setTextDocumentLanguage(doc, LANGUAGE);
      await vscode.window.showTextDocument(doc);
    }),
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
