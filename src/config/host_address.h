// Whether the SERVIDOR and PROXY settings name a host as a URL needs one. A
// value that does not is unusable: with a blank, "@", "?", "#" or "%" in its
// host the URL built from it would name another host or another file.
#pragma once

#include <string_view>

namespace tarnpro {

// "host" or "host:port": a host name of letters, digits, "-", "_" and "."
// (an IPv4 address among them) or an IPv6 address in brackets; a port of 1
// to 5 digits, 1 to 65535.
bool IsHostAndPort(std::string_view text);

// SERVIDOR: host[:port], with "http://" or "https://" (in any case) in front
// if wanted, and a folder on the server behind if wanted: "/" and a path of
// letters, digits, "-", "_", ".", "~" and "/" without "..", as mirrors set
// up for earlier builds name it (host[:port]/folder).
bool IsUsableServer(std::string_view setting);

// PROXY: "nenhum" (in any case), or host[:port] with "http://" (in any case)
// in front if wanted, "user:password@" before the host if wanted, and "/"
// behind. The host follows the last "@"; the login before it is a user of
// at least one character and any password, without control characters.
bool IsUsableProxy(std::string_view setting);

}  // namespace tarnpro
