/*
 * Turns an error code into a two-line message, the number first and the text below it, using the
 * classic Winsock numbers also on systems whose own codes differ. SocketErrorNumber maps the code
 * to such a number, and SocketErrorMessage looks up its fixed English text. A code without a
 * classic number keeps its own value and its category's message.
 */
#include "http/socket_errors.h"

#include <utility>

#include <asio/error.hpp>

namespace brevandt {

namespace {

struct ErrorText {
  int number;
  const char* text;
};

// A number that SocketErrorNumber picks from its own list needs a row here, because the lookup
// leaves the text empty when none matches.
constexpr ErrorText kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10109, "Service not found."},
    {11001, "Host not found."},
    {11002, "Non-authoritative host not found."},
    {11003, "Non-recoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

// The classic socket error number of an error; 0 when it has none.
int SocketErrorNumber(const std::error_code& ec) {
  // Name lookup errors come first because they have no counterpart in kSystem. Outside Windows,
  // asio keeps them in categories of their own, where a small value such as 1 has nothing to do
  // with the errno of the same value; comparing whole error codes checks the category too.
  if (ec == asio::error::host_not_found) return 11001;
  if (ec == asio::error::host_not_found_try_again) return 11002;
  if (ec == asio::error::no_recovery) return 11003;
  if (ec == asio::error::no_data) return 11004;
  if (ec == asio::error::service_not_found) return 10109;
  if (ec == asio::error::socket_type_not_supported) return 10044;
  // Two conditions lead to 10035 because POSIX lets "would block" and "try again" be different
  // numbers, though on Linux they are the same.
  static const std::pair<std::errc, int> kSystem[] = {
      {std::errc::interrupted, 10004},
      {std::errc::bad_file_descriptor, 10009},
      {std::errc::permission_denied, 10013},
      {std::errc::bad_address, 10014},
      {std::errc::invalid_argument, 10022},
      {std::errc::too_many_files_open, 10024},
      {std::errc::operation_would_block, 10035},
      {std::errc::resource_unavailable_try_again, 10035},
      {std::errc::operation_in_progress, 10036},
      {std::errc::connection_already_in_progress, 10037},
      {std::errc::not_a_socket, 10038},
      {std::errc::destination_address_required, 10039},
      {std::errc::message_size, 10040},
      {std::errc::wrong_protocol_type, 10041},
      {std::errc::no_protocol_option, 10042},
      {std::errc::protocol_not_supported, 10043},
      {std::errc::operation_not_supported, 10045},
      {std::errc::address_family_not_supported, 10047},
      {std::errc::address_in_use, 10048},
      {std::errc::address_not_available, 10049},
      {std::errc::network_down, 10050},
      {std::errc::network_unreachable, 10051},
      {std::errc::network_reset, 10052},
      {std::errc::connection_aborted, 10053},
      {std::errc::connection_reset, 10054},
      {std::errc::no_buffer_space, 10055},
      {std::errc::already_connected, 10056},
      {std::errc::not_connected, 10057},
      {std::errc::broken_pipe, 10058},
      {std::errc::timed_out, 10060},
      {std::errc::connection_refused, 10061},
      {std::errc::host_unreachable, 10065},
  };
  // Categories are compared by address, and asio's system category may be a different object from
  // the standard one, so both are tested.
  const std::error_category& category = ec.category();
  if (category == asio::error::get_system_category() || category == std::system_category()) {
#ifdef _WIN32
    return ec.value();  // already the classic number
#else
    // On POSIX systems the std::errc values are the errno numbers, so the raw value can be
    // compared directly. On Linux a refused connection is 111, matches connection_refused and
    // gives 10061.
    for (const auto& [condition, number] : kSystem)
      if (ec.value() == static_cast<int>(condition)) return number;
    return 0;
#endif
  }
  // For other categories the raw value means nothing by itself, so the comparison asks the
  // category whether its code is equivalent to the condition. A timed_out code from the generic
  // category gives 10060 this way.
  for (const auto& [condition, number] : kSystem)
    if (ec == condition) return number;
  return 0;
}

}  // namespace

// A refused connection reads "Socket Error # 10061", CR LF, "Connection refused."
std::string SocketErrorMessage(const std::error_code& ec) {
  int number = SocketErrorNumber(ec);
  std::string text;
  if (number != 0) {
    for (const ErrorText& e : kErrorTexts)
      if (e.number == number) text = e.text;
  } else {
    // The number shown here belongs to the error's own category and is not a Winsock number:
    // asio's end-of-file error, value 2, is reported as number 2.
    number = ec.value();
    text = ec.message();
    // The table's texts end in a full stop, so one is added to a system message that lacks it. The
    // empty test must come first, as back() on an empty string is undefined.
    if (!text.empty() && text.back() != '.') text += '.';
  }
  return "Socket Error # " + std::to_string(number) + "\r\n" + text;
}

}  // namespace brevandt
