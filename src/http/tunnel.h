#pragma once
// A tunnel through an HTTP proxy: the CONNECT request that asks for it. Once the proxy
// answers 2xx, the stream that carried the request leads to the server.
#include <string>

namespace brevandt {

// "CONNECT host:port HTTP/1.1" with Host, User-Agent and, when given, Proxy-Authorization.
std::string TunnelRequest(const std::string& authority, const std::string& user_agent,
                          const std::string& proxy_authorization);

}  // namespace brevandt
