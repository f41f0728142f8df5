#pragma once

#include <map>
#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// What a stored provider secret is answered as; a PUT sending it back keeps the stored one.
extern const char* const kSecretMask;

// The messaging settings of a company (providers per channel, e-mail sender, link validity,
// templates) and the message log with its retry. Provider secrets (`api_key`, `auth_token`)
// are sealed with the server's key, answered as kSecretMask and never logged. The
// development server sends nothing to a provider: such a message is logged as failed.
void register_messaging(Router& router, Store& store, Clock clock, std::string secret_key);

// The template texts of the company: the shop's own where set, else the defaults.
std::string message_template(Db& db, int64_t company, const std::string& key);

// A template with its {{name}} placeholders filled from `values`; a placeholder without a
// value ({{link}}, which the send fills) stays as it is.
std::string fill_message(const std::string& text, const std::map<std::string, std::string>& values);

}  // namespace devserver
