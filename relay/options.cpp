/*
 * Parses the command line into RelayOptions, changing only the fields named: each option takes its
 * value after = or from the next argument, and a later option overwrites an earlier one. Numbers
 * are parsed whole with std::from_chars against a minimum, listen hosts are checked with
 * Boost.Asio's make_address, and the first bad option stops parsing with a message in error.
 */
#include "relay/options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <string_view>

namespace relay {
namespace {

// Base 10 only; for the unsigned types used here a sign, a leading space, a trailing byte or
// overflow (e.g. 70000 for uint16_t) fails, and out is written only on success.
template <typename Number>
bool parseNumber(std::string_view text, Number minimum, Number* out) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || value < minimum) return false;
    *out = value;
    return true;
}

// "ADDRESS:PORT", "[IPv6]:PORT" or "PORT" (keeping the address).
bool parseListen(std::string_view text, std::string* address, uint16_t* port) {
    std::string_view host;
    std::string_view portText = text;
    // The last colon splits, so [::1]:9000 gives host [::1] and port 9000 before the brackets are
    // stripped; with no colon the whole text is the port.
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        boost::system::error_code failure;
        boost::asio::ip::make_address(std::string(host), failure);
        // An empty or unparsable host, as in :9000, fails here.
        if (failure) return false;
    }
    // Minimum 0 lets port 0 through.
    if (!parseNumber<uint16_t>(portText, 0, port)) return false;
    // The address is stored only once the port parsed, so a bad value leaves both fields as they
    // were.
    if (colon != std::string_view::npos) *address = std::string(host);
    return true;
}

}  // namespace

std::string usageText() {
    return "Usage: sorrel-relay [options]\n"
           "\n"
           "Takes text-art streams from the Sorrel program and shows them to viewers in a\n"
           "browser. Connect the program to ADDRESS:PORT/<channel>/ of the ingest side (the\n"
           "program's preset URL 127.0.0.1:9000/test/ streams to the channel \"test\") and\n"
           "watch at http://ADDRESS:PORT/watch/<channel> of the viewer side.\n"
           "\n"
           "Options:\n"
           "  --ingest ADDRESS:PORT    where streamers connect (default 127.0.0.1:9000)\n"
           "  --viewers ADDRESS:PORT   where browsers connect (default 127.0.0.1:9001)\n"
           "                           a port alone keeps the address; port 0 takes a free one\n"
           "  --max-streamers N        streams at once (default 16)\n"
           "  --max-viewers N          WebSocket viewers at once, all channels (default 1000)\n"
           "  --max-body BYTES         largest payload a streamer may send (default 262144)\n"
           "  --help                   show this text\n"
           "\n"
           "At start-up the relay prints its addresses and an operator token; with it,\n"
           "  curl -X POST -H 'Authorization: Bearer TOKEN' "
           "http://ADDRESS:PORT/control/CHANNEL/pause\n"
           "pauses a stream (also .../resume?camera=N and .../close). Viewers are read-only.\n"
           "One line per connection event goes to standard error.\n";
}

OptionsOutcome parseOptions(int argc, const char* const* argv, RelayOptions* options,
                            std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        std::string_view value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        // Only a -- option splits at =, e.g. --max-viewers=50; --ingest= gives an empty value that
        // then fails to parse.
        if (name.substr(0, 2) == "--" && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // Options are handled in order, so help wins over anything after it but not over an error
        // found earlier.
        if (name == "--help" || name == "-h") return OptionsOutcome::Help;
        const bool known = name == "--ingest" || name == "--viewers" || name == "--max-streamers" ||
                           name == "--max-viewers" || name == "--max-body";
        if (!known) {
            *error = "unknown option " + std::string(name) + " (see --help)";
            return OptionsOutcome::Error;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                *error = std::string(name) + " needs a value";
                return OptionsOutcome::Error;
            }
            // The next argument is taken as the value even when it looks like an option.
            value = argv[++i];
        }
        bool ok;
        if (name == "--ingest") {
            ok = parseListen(value, &options->ingestAddress, &options->ingestPort);
        } else if (name == "--viewers") {
            ok = parseListen(value, &options->viewerAddress, &options->viewerPort);
        } else if (name == "--max-streamers") {
            ok = parseNumber<uint32_t>(value, 1, &options->maxStreamers);
        } else if (name == "--max-viewers") {
            ok = parseNumber<uint32_t>(value, 1, &options->maxViewers);
        } else {
            // The body minimum of 2 leaves room for the two kind bytes every payload starts with.
            ok = parseNumber<uint32_t>(value, 2, &options->maxBodyBytes);
        }
        if (!ok) {
            *error = "bad value for " + std::string(name) + ": " + std::string(value);
            return OptionsOutcome::Error;
        }
    }
    return OptionsOutcome::Run;
}

}  // namespace relay
