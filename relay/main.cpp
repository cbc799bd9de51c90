// sorrel-relay: reads the command line, starts the relay, prints where to
// connect and the operator token, and runs until interrupted or terminated.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "relay/options.h"
#include "relay/relay.h"
#include "relay/wire.h"

namespace {

// Each viewer is a descriptor; the soft limit is often far below what the
// viewer limit asks for, and the hard one is ours to take.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::string hostForUrl(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

int main(int argc, char** argv) {
    relay::RelayOptions options;
    std::string error;
    switch (relay::parseOptions(argc, argv, &options, &error)) {
        case relay::OptionsOutcome::Help:
            std::fputs(relay::usageText().c_str(), stdout);
            return 0;
        case relay::OptionsOutcome::Error:
            std::fprintf(stderr, "sorrel-relay: %s\n", error.c_str());
            return 2;
        case relay::OptionsOutcome::Run:
            break;
    }
    raiseDescriptorLimit();

    // The io thread inherits this mask, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    relay::Relay server;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "sorrel-relay: %s\n", error.c_str());
        return 1;
    }
    const std::string ingest =
        hostForUrl(options.ingestAddress) + ":" + std::to_string(server.ingestPort());
    const std::string viewers =
        "http://" + hostForUrl(options.viewerAddress) + ":" + std::to_string(server.viewerPort());
    const std::string channel(relay::kPresetChannel);
    std::printf(
        "sorrel-relay is running.\n"
        "  Stream to:       %s/%s/   (any channel name: %s/<channel>/)\n"
        "  Watch at:        %s/watch/%s   (all live channels: %s/)\n"
        "  Operator token:  %s\n",
        ingest.c_str(), channel.c_str(), ingest.c_str(), viewers.c_str(), channel.c_str(),
        viewers.c_str(), server.token().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "sorrel-relay: stopping (%s)\n", strsignal(received));
    server.stop();
    return 0;
}
