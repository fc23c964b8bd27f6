#include "http/tunnel.h"

namespace brevandt {

std::string TunnelRequest(const std::string& authority, const std::string& user_agent,
                          const std::string& proxy_authorization) {
  std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                     "\r\nUser-Agent: " + user_agent + "\r\n";
  if (!proxy_authorization.empty()) head += "Proxy-Authorization: " + proxy_authorization + "\r\n";
  head += "\r\n";
  return head;
}

}  // namespace brevandt
