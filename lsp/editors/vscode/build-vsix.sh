#!/usr/bin/env bash
# Builds penlow-basic.vsix beside this script: the extension's packages as package-lock.json
# fixes them (npm ci, from the npm registry), packed by vsce (a development dependency).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
npm ci --no-audit --no-fund
npx vsce package --skip-license --out penlow-basic.vsix </dev/null
echo "built $(pwd)/penlow-basic.vsix: code --install-extension penlow-basic.vsix"
