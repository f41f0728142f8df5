#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// A PDF of plain text lines, the first one the heading of every page (see render_pdf).
std::string text_pdf(const std::vector<std::string>& lines);

// A Content-Disposition value naming a file both ways: an ASCII-only `filename="…"` and
// the exact name as `filename*=UTF-8''…`.
std::string content_disposition(const std::string& file_name, bool inline_view);

// Sending bills and statements, and the bill PDF:
// GET /sales/{id}/send-defaults {kind, copy}, GET /party-ledger/{customer|supplier}/{id}/send-defaults
// {from_date, to_date} (documents.send): SendDefaults with every driver "log".
// POST the same bases + /send (documents.send): checks channel and `to` (422), and keeps the
// message in the message log (records of "message_logs"); nothing leaves the machine.
// GET /sales/{id}/pdf {kind, copy, inline} (sales.view): the bill as a PDF; 404 for an unknown sale.
void register_documents(Router& router, Store& store, Clock clock);

}  // namespace devserver
