-- penlow-lsp in Neovim (0.7, as Debian 12 has it, or later): put this file in
-- ~/.config/nvim/lua/ and `require('penlow')` from init.lua, or source it with -u.
-- BASIC files (*.b, *.bas, *.bp, and any file of a folder named BP) get the filetype
-- penlowbasic and one penlow-lsp for the session; programs on servers open as
-- penlow://CONNECTION/FILE/PROGRAM with :PenlowOpen Dev Orvane BP MAIN (or :e with the "%"
-- escaped, penlow://Dev\%20Orvane/BP/MAIN), and :w saves them there. BASIC files are read and
-- written as Latin-1, one byte per character as the server and penlow-lsp count them.
local M = {}

-- Settings for penlow-lsp: margin, indent, kind, compileOnSave, and per connection profile a
-- user with a passwordFile or passwordVariable (never the password itself).
M.settings = M.settings or {}

local patterns = { '*.b', '*.bas', '*.bp', '*/BP/*' }
vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  pattern = patterns,
  command = 'setfiletype penlowbasic',
})

-- 'fileencodings' is global: Latin-1 only while a BASIC file is read, so that no byte of one is
-- taken for a piece of UTF-8 (and written back as two).
local saved_encodings
vim.api.nvim_create_autocmd('BufReadPre', {
  pattern = patterns,
  callback = function()
    saved_encodings = saved_encodings or vim.o.fileencodings
    vim.o.fileencodings = 'latin1'
  end,
})
vim.api.nvim_create_autocmd('BufReadPost', {
  pattern = patterns,
  callback = function()
    if saved_encodings then vim.o.fileencodings = saved_encodings end
    saved_encodings = nil
  end,
})

local client
local function client_id()
  if not client or vim.lsp.client_is_stopped(client) then
    client = vim.lsp.start_client({
      name = 'penlow-lsp',
      cmd = { vim.env.PENLOW_LSP or 'penlow-lsp' },
      root_dir = vim.fn.getcwd(),
      init_options = M.settings,
    })
  end
  return client
end

vim.api.nvim_create_autocmd('FileType', {
  pattern = 'penlowbasic',
  callback = function(a)
    vim.bo[a.buf].fileencoding = 'latin1'
    vim.lsp.buf_attach_client(a.buf, client_id())
  end,
})

-- Programs on servers: read and written by the server's penlow/read and penlow/write.
local function request(method, params, buf)
  local c = vim.lsp.get_client_by_id(client_id())
  vim.wait(10000, function() return c.initialized end, 20)
  local reply = c.request_sync(method, params, 30000, buf)
  if not reply or reply.err then
    vim.notify(method .. ': ' .. (reply and reply.err.message or 'no answer'), vim.log.levels.ERROR)
    return nil
  end
  return reply.result or vim.NIL
end

vim.api.nvim_create_autocmd('BufReadCmd', {
  pattern = 'penlow://*',
  callback = function(a)
    local result = request('penlow/read', { uri = a.match }, a.buf)
    if not result then return end
    local lines = vim.split(result.text, '\r?\n')
    -- A last line end is the buffer's 'eol', kept as it was read.
    vim.bo[a.buf].eol = lines[#lines] == ''
    if lines[#lines] == '' then table.remove(lines) end
    vim.api.nvim_buf_set_lines(a.buf, 0, -1, false, lines)
    vim.bo[a.buf].modified = false
    vim.bo[a.buf].filetype = 'penlowbasic'
  end,
})

vim.api.nvim_create_autocmd('BufWriteCmd', {
  pattern = 'penlow://*',
  callback = function(a)
    local text = table.concat(vim.api.nvim_buf_get_lines(a.buf, 0, -1, false), '\n') .. (vim.bo[a.buf].eol and '\n' or '')
    if request('penlow/write', { uri = a.match, text = text, force = vim.v.cmdbang == 1 }, a.buf) then
      vim.bo[a.buf].modified = false
      -- The save compiles the program on its server; its verdicts come back as diagnostics.
      vim.lsp.get_client_by_id(client_id()).notify('textDocument/didSave', { textDocument = { uri = a.match } })
    end
  end,
})

-- :PenlowOpen PROFILE FILE PROGRAM, the profile's name may hold spaces: the URI is made here,
-- each part percent-encoded as the server's bytes, so nothing of it is left to :e to expand.
local function encode(part)
  local bytes = vim.fn.iconv(part, 'utf-8', 'latin1')
  if bytes == '' then bytes = part end
  return (bytes:gsub('[^%w%-%._~]', function(c) return string.format('%%%02X', c:byte()) end))
end

function M.uri(profile, file, program)
  return 'penlow://' .. encode(profile) .. '/' .. encode(file) .. '/' .. encode(program)
end

vim.api.nvim_create_user_command('PenlowOpen', function(o)
  local n = #o.fargs
  if n < 3 then
    vim.notify('usage: :PenlowOpen PROFILE FILE PROGRAM', vim.log.levels.ERROR)
    return
  end
  local profile = table.concat(o.fargs, ' ', 1, n - 2)
  vim.cmd('edit ' .. vim.fn.fnameescape(M.uri(profile, o.fargs[n - 1], o.fargs[n])))
end, { nargs = '+', desc = 'Open a program on a server: PROFILE FILE PROGRAM' })

return M
