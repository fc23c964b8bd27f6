#pragma once
// Compressed reply bodies: "gzip" and "deflate" content codings, decoded with zlib.
#include <cstdint>
#include <string>
#include <string_view>

namespace brevandt {

// The value the client sends as Accept-Encoding when it asks for compressed replies.
inline constexpr char kAcceptEncoding[] = "gzip, deflate";

// True when a Content-Encoding value names a coding DecodeContent undoes: "gzip", "x-gzip"
// or "deflate" (compared without regard to case, blanks around ignored).
bool IsDecodableCoding(std::string_view coding);

// The body with its content coding undone. "deflate" is read as zlib data and, where a
// server sends raw deflate data instead, as that; gzip data may hold several members.
// A decoded body larger than `max_size` fails with "Reply body exceeds the limit of N
// bytes" as soon as it grows past it; data that does not decode fails with "Cannot decode
// the reply's CODING body (REASON)".
std::string DecodeContent(std::string_view coding, std::string_view body, std::uint64_t max_size);

}  // namespace brevandt
