// Handlers of commands, string and conversion functions, I-types, subroutines, NLS and indexes,
// for the table in handlers.cpp.
#pragma once

#include "devserver/rpcfront/dispatch.h"

namespace devserver::front {

// Each declaration below takes the connection, the decoded request and the reply it fills. The
// macro spells that signature once, so every handler has the one shape that the table in
// handlers.cpp stores as a Handler. It is undefined right after the list so the short name does
// not reach files that include this header.
#define DEVSERVER_HANDLER(name) void name(Connection& c, const Request& req, Reply& r)
DEVSERVER_HANDLER(execute);
DEVSERVER_HANDLER(execute_continue);
DEVSERVER_HANDLER(input_reply);
DEVSERVER_HANDLER(cancel);
DEVSERVER_HANDLER(alpha);
DEVSERVER_HANDLER(convert);
DEVSERVER_HANDLER(count);
DEVSERVER_HANDLER(dcount);
DEVSERVER_HANDLER(extract);
DEVSERVER_HANDLER(field);
DEVSERVER_HANDLER(field_store);
DEVSERVER_HANDLER(fmt);
DEVSERVER_HANDLER(iconv);
DEVSERVER_HANDLER(oconv);
DEVSERVER_HANDLER(insert);
DEVSERVER_HANDLER(replace);
DEVSERVER_HANDLER(str_del);
DEVSERVER_HANDLER(locate);
DEVSERVER_HANDLER(lower);
DEVSERVER_HANDLER(raise);
DEVSERVER_HANDLER(trim);
DEVSERVER_HANDLER(itype);
DEVSERVER_HANDLER(trans);
DEVSERVER_HANDLER(subroutine);
DEVSERVER_HANDLER(set_map);
DEVSERVER_HANDLER(get_map);
DEVSERVER_HANDLER(set_locale);
DEVSERVER_HANDLER(get_locale);
DEVSERVER_HANDLER(select_index);
DEVSERVER_HANDLER(indices);
#undef DEVSERVER_HANDLER

}  // namespace devserver::front
