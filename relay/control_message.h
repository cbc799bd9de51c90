// What the relay tells a streamer. Demand follows the audience: a streamer
// nobody watches is paused, and the operator may hold it paused or choose
// the camera demand it resumes with. Each command travels as the body of a
// response framed by Content-Length.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>

#include "relay/wire.h"

namespace relay {

using ControlResponse = boost::beast::http::response<boost::beast::http::string_body>;

// A 10-byte body: the command, five zero bytes, and the camera demand most
// significant byte first (zero for every command but Resume).
ControlResponse controlResponse(ServerCommand command, int32_t cameraDemand = 0);

struct Demand {
    bool paused;
    int32_t camera;  // meaningful only when not paused
    bool operator==(const Demand& other) const {
        return paused == other.paused && (paused || camera == other.camera);
    }
};

// Paused while the operator holds the stream or nobody watches; otherwise
// resumed with the camera demand (1 unless the operator chose another).
Demand demandFor(bool operatorHold, size_t viewers, int32_t cameraDemand);

}  // namespace relay
