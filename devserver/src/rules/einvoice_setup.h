#pragma once

#include <memory>
#include <string>

#include "clock.h"
#include "gst/gst.h"
#include "router.h"
#include "store.h"

namespace devserver {

// How the Shop Server reaches the shop's GST provider (integrations.manage), kept in the
// company's "einvoice_settings" record:
//
// GET /integrations/einvoice: {data: {provider, sandbox, auto_generate, gsp, secrets_set}}.
// PUT /integrations/einvoice {provider, sandbox, auto_generate, gsp, secrets}: the same back.
// POST /integrations/einvoice/test: {data: {ok, message}} from the provider's token call.
//
// The four credentials (client_id, client_secret, username, password) are sealed under the
// server's key and never answered, only `secrets_set`. "" in `secrets` keeps a stored value.
// They are bound to the origins (scheme, host, port) of both base URLs they were saved
// with: a save that moves either origin drops every credential not typed in that save.
// Base URLs are https without user info; paths start with one "/" and hold no "@", "\" or
// scheme; a CR or LF in a credential or the headers is refused (422 under its key).
void register_einvoice_setup(Router& router, Store& store, Clock clock, std::string secret_key,
                             std::shared_ptr<gst::GstProvider> provider);

}  // namespace devserver
