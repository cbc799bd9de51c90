/*
 * Builds the control responses written to a streamer, and picks the demand a streamer should have
 * from the operator's hold, the viewer count and the camera demand.
 */
#include "relay/control_message.h"

namespace relay {

namespace http = boost::beast::http;

ControlResponse controlResponse(ServerCommand command, int32_t cameraDemand) {
    const uint32_t value =
        command == ServerCommand::Resume ? static_cast<uint32_t>(cameraDemand) : 0;
    std::string body(kControlMessageBytes, '\0');
    body[0] = static_cast<char>(command);
    for (uint32_t k = 0; k < 4; ++k) {
        // Writes the demand most significant byte first: k=0 shifts by 24 and k=3 by 0, so 258
        // becomes 00 00 01 02, each char cast keeping only the low byte.
        body[kCameraDemandOffset + k] = static_cast<char>(value >> (24 - 8 * k));
    }
    // 11 is HTTP/1.1; prepare_payload then sets Content-Length from the body.
    ControlResponse response{http::status::ok, 11};
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

Demand demandFor(bool operatorHold, size_t viewers, int32_t cameraDemand) {
    if (operatorHold || viewers == 0) return Demand{true, 0};
    return Demand{false, cameraDemand};
}

}  // namespace relay
