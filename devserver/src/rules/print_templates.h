#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Values that end up inside a printed page's style sheet or as an image address are
// taken only in their harmless forms:
// a page size: empty, a named size (A3, A4, A5, letter, legal, optionally portrait or
// landscape) or "{n}mm {n}mm";
bool safe_page_css(const std::string& css);
// an image: "data:image/(png|jpeg|webp);base64," followed by base64;
bool safe_image_data_url(const std::string& url);
// a colour: "#rrggbb".
bool safe_hex_colour(const std::string& colour);

// Checks the image and colour members of a company's `bill_format` (logo, accent);
// throws a 422 under "settings.bill_format.<member>" for an unsafe value.
void check_bill_format(const json& bill_format);

std::vector<Migration> print_template_migrations();

// /print-templates: GET (?kind=bill|label) and GET /{id} for every signed-in user (printing
// reads them); POST, PUT /{id} and DELETE /{id} with settings.manage. `elements` and
// `options` are kept as given, apart from image elements, whose `src` must be "logo",
// empty or an image data URL. Saving one with `is_default` clears the flag on the
// company's other templates of its kind.
void register_print_templates(Router& router, Store& store, Clock clock);

}  // namespace devserver
