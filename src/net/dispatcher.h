#pragma once

#include "net/command.h"

namespace taxi {
struct Services;
}

namespace taxi::net {

struct Request;

// Runs every row of the command table that the request matches, in the table's order (also known as
// VIKONANNYA_ZAPITA).
void executeRequest(Services& services, const CommandTable& commands, const Request& request);

} // namespace taxi::net
