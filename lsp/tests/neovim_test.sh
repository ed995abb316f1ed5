#!/bin/sh
# Runs Neovim headless with the README's setup (lsp/editors/neovim/penlow.lua) on a small program,
# and its check script; the exit status is the check's.
set -eu
lsp=$(realpath "$1") setup=$(realpath "$2") check=$(realpath "$3")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/BP"
printf 'X = 1\nGOSUB 100\nNEXT J\nSTOP\n100 PRINT X\nRETURN\n' >"$dir/BP/MAIN"
printf '\303\251\n' >"$dir/BP/LATIN"
cd "$dir"
HOME=$dir XDG_STATE_HOME=$dir XDG_CACHE_HOME=$dir PENLOW_LSP=$lsp PROGRAM=BP/MAIN LATIN=BP/LATIN \
  nvim --headless --clean -u "$setup" -c "luafile $check"
