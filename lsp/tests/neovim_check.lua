-- Neovim's own LSP client on penlow-lsp, set up by lsp/editors/neovim/penlow.lua as the README says:
-- a diagnostic, the outline, a definition and a formatting edit of the program in PROGRAM; a
-- program file read and written as its bytes (LATIN); and :PenlowOpen's URI reaching the server.
local function fail(what)
  io.stderr:write('FAIL: ' .. what .. '\n')
  vim.cmd('cquit 1')
end
local function check(ok, what) if not ok then fail(what) end end
local function wait(cond, what)
  if not vim.wait(60000, cond, 20) then fail('waited in vain for ' .. what) end
end

vim.cmd('edit ' .. vim.env.PROGRAM)
local buf = vim.api.nvim_get_current_buf()
check(vim.bo[buf].filetype == 'penlowbasic', 'the filetype')
wait(function()
  local c = vim.lsp.buf_get_clients(buf)
  return #c > 0 and c[1].initialized
end, 'the client')
wait(function() return #vim.diagnostic.get(buf) > 0 end, 'a diagnostic')
local d = vim.diagnostic.get(buf)[1]
check(d.lnum == 2 and d.message:find('NEXT') ~= nil, 'the diagnostic of NEXT J: ' .. vim.inspect(d))

local doc = vim.lsp.util.make_text_document_params(buf)
local function ask(method, params)
  local replies = vim.lsp.buf_request_sync(buf, method, params, 60000)
  for _, r in pairs(replies or {}) do
    check(r.err == nil, method .. ': ' .. vim.inspect(r.err))
    return r.result
  end
  fail('no answer to ' .. method)
end

local symbols = ask('textDocument/documentSymbol', { textDocument = doc })
check(#symbols == 1 and symbols[1].name == '100', 'the outline: ' .. vim.inspect(symbols))
local def = ask('textDocument/definition', { textDocument = doc, position = { line = 1, character = 7 } })
check(def.range.start.line == 4 and def.uri == doc.uri, 'the definition of 100: ' .. vim.inspect(def))

vim.lsp.buf.formatting_sync(nil, 60000)
local line = vim.api.nvim_buf_get_lines(buf, 1, 2, false)[1]
check(line == '       GOSUB 100', 'the formatted line: [' .. line .. ']')

-- Bytes that would pass for UTF-8 are Latin-1 characters all the same, and "é" is saved as one byte.
local encodings = vim.o.fileencodings
vim.cmd('edit ' .. vim.env.LATIN)
local latin = vim.api.nvim_get_current_buf()
check(vim.api.nvim_buf_get_lines(latin, 0, 1, false)[1] == '\195\131\194\169', 'the bytes C3 A9 read as two characters')
check(vim.o.fileencodings == encodings, "'fileencodings' restored after the read: " .. vim.o.fileencodings)
vim.api.nvim_buf_set_lines(latin, 0, 1, false, { '\195\169' })
vim.cmd('write')
local f = io.open(vim.env.LATIN, 'rb')
local bytes = f:read('*a')
f:close()
check(bytes == '\233\n', 'é written as one byte: ' .. vim.inspect(bytes))

-- The profile's name with its space and the "%" of its escape reach the server as typed: no
-- profile of that name in this empty settings store, says the server.
local told = {}
local notify = vim.notify
vim.notify = function(m, ...) table.insert(told, m) return notify(m, ...) end
vim.cmd('PenlowOpen Dev Orvane BP MAIN.X')
vim.notify = notify
check(vim.api.nvim_buf_get_name(0) == 'penlow://Dev%20Orvane/BP/MAIN.X', 'the URI: ' .. vim.api.nvim_buf_get_name(0))
local named = false
for _, m in ipairs(told) do named = named or m:find('no connection profile named "Dev Orvane"', 1, true) ~= nil end
check(named, 'the server named the profile: ' .. vim.inspect(told))

io.stdout:write('neovim: diagnostic, outline, definition, formatting, Latin-1 files and :PenlowOpen as expected\n')
vim.cmd('qall!')
