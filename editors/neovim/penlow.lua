-- penlow-lsp in Neovim (0.7, as Debian 12 has it, or later): put this file in
-- ~/.config/nvim/lua/ and `require('penlow')` from init.lua, or source it with -u.
-- BASIC files (*.b, *.bas, *.bp, and any file of a folder named BP) get the filetype
-- penlowbasic and one penlow-lsp for the session; programs on servers open as
-- penlow://CONNECTION/FILE/PROGRAM (:e penlow://Dev%20Orvane/BP/MAIN) and :w saves them there.
local M = {}

-- Settings for penlow-lsp: margin, indent, kind, compileOnSave, and per connection profile a
-- user with a passwordFile or passwordVariable (never the password itself).
M.settings = M.settings or {}

vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  pattern = { '*.b', '*.bas', '*.bp', '*/BP/*' },
  command = 'setfiletype penlowbasic',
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
  callback = function(a) vim.lsp.buf_attach_client(a.buf, client_id()) end,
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

return M
