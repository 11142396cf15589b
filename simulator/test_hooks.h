// The paths under /__test/: what the tests ask of the simulator beside the site. They read and
// set the site's test controls, answer the web client's conformance cases, and are never logged.
#pragma once

#include <string_view>

#include "http.h"
#include "site.h"

namespace sim {

bool IsTestHook(std::string_view path);

// Answers one hook request on `fd` (404 for a name that no hook has). The shutdown hook ends
// the process.
void ServeTestHook(Site& site, int fd, const Request& request);

}  // namespace sim
