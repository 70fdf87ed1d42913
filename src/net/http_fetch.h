// Small answers of the update server fetched into memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "net/http_transport.h"
#include "net/transfer_pace.h"

namespace tarnpro {

// The body of a GET for the URL when the server answered 200 with a complete
// body of at most max_bytes, following 302 answers by the transfer policy
// (at most kMaxRedirects, no URL twice, never from https:// to another
// scheme), within the limits (redirects included) read on the clock. A small
// answer is not resumed: a cut one, like anything else, gives nullopt. Never
// raises.
std::optional<std::string> FetchToMemory(HttpTransport& http, const std::string& url,
                                         int timeout_ms, std::size_t max_bytes,
                                         const HttpProxy& proxy = {},
                                         const TransferLimits& limits = {},
                                         TransferClock& clock = SteadyTransferClock());

}  // namespace tarnpro
