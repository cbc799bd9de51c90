// The operator's token: whoever holds it may pause, resume and close
// streams. It is drawn from the kernel's random source at every start.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// 32 random bytes as 64 lowercase hex digits, or an empty text when the
// kernel gives no random bytes (the relay then does not start).
std::string makeOperatorToken();

// Whether an Authorization header value is "Bearer <token>". The token is
// compared in time that does not depend on where it differs.
bool bearerMatches(std::string_view authorization, std::string_view token);

}  // namespace relay
