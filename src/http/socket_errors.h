#pragma once
// Messages of socket-level failures.
#include <string>
#include <system_error>

namespace brevandt {

// The message of a socket-level failure: "Socket Error # %d\r\n%s". Error numbers are the
// classic socket error numbers (10061 for a refused connection, 11001 for a failed name
// lookup ...) on every platform, so that a message reads the same everywhere.
std::string SocketErrorMessage(const std::error_code& ec);

}  // namespace brevandt
