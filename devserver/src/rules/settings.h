#pragma once

#include "router.h"
#include "store.h"

namespace devserver {

// PUT /company (settings.manage) with {settings: {key: value, ...}}: stores the named
// settings keys of the caller's company, keeps every key the body does not name and
// answers the saved company.
void register_settings(Router& router, Store& store);

}  // namespace devserver
