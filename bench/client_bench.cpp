// The stream client against a local server: how many 85 717-byte frames
// reach a server that reads as fast as it can, what a hand-over costs the
// user-interface thread, and, over a slow link, whether memory stays flat
// and frames stay fresh.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "client/stream_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFrameBytes = 85717;  // the largest 640 x 480 payload

std::atomic<int64_t> liveBytes{0};

// Allocations carry their size in front so the client's live memory can be
// followed.
void* trackedAllocate(AppContext*, uint32_t, uint32_t size) {
    auto* block = static_cast<uint64_t*>(std::malloc(size + 16));
    if (!block) return nullptr;
    block[0] = size;
    liveBytes += size;
    return block + 2;
}
int trackedRelease(AppContext*, uint32_t, void* memory) {
    if (!memory) return 1;
    auto* block = static_cast<uint64_t*>(memory) - 2;
    liveBytes -= static_cast<int64_t>(block[0]);
    std::free(block);
    return 1;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A server on 127.0.0.1 that accepts one connection and reads requests,
// at full speed or at a fixed byte rate. For each complete request it
// notes when its last byte was read, against the hand-over time stamped in
// bytes 2 to 9 of a frame payload.
struct BenchServer {
    int listener = -1;
    uint16_t port = 0;
    int64_t bytesPerSecond = 0;  // 0: as fast as it can
    std::atomic<bool> stop{false};
    std::atomic<int64_t> requests{0};
    std::atomic<int64_t> maxAgeNs{0};
    std::thread thread;

    explicit BenchServer(int64_t rate, int receiveBuffer) : bytesPerSecond(rate) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 1);
        socklen_t length = sizeof(address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { run(); });
    }
    ~BenchServer() {
        stop = true;
        thread.join();
        close(listener);
    }

    void run() {
        pollfd waiting{listener, POLLIN, 0};
        while (!stop && poll(&waiting, 1, 50) <= 0) {
        }
        if (stop) return;
        const int peer = accept(listener, nullptr, nullptr);
        std::string pending;
        std::vector<char> chunk(65536);
        const auto start = Clock::now();
        int64_t received = 0;
        while (!stop) {
            size_t want = chunk.size();
            if (bytesPerSecond > 0) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                const int64_t allowed = static_cast<int64_t>(elapsed * bytesPerSecond) - received;
                if (allowed <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                want = std::min<size_t>(want, static_cast<size_t>(allowed));
            }
            pollfd readable{peer, POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0) continue;
            const ssize_t got = recv(peer, chunk.data(), want, 0);
            if (got <= 0) break;
            received += got;
            pending.append(chunk.data(), static_cast<size_t>(got));
            consume(&pending);
        }
        close(peer);
    }

    void consume(std::string* pending) {
        for (;;) {
            const size_t end = pending->find("\r\n\r\n");
            if (end == std::string::npos) return;
            const size_t at = pending->find("Content-Length: ");
            const size_t length = std::stoul(pending->substr(at + 16));
            if (pending->size() < end + 4 + length) return;
            if (length == kFrameBytes) {
                int64_t stamp;
                std::memcpy(&stamp, pending->data() + end + 4 + 2, sizeof(stamp));
                const int64_t age = nowNs() - stamp;
                int64_t seen = maxAgeNs.load();
                while (age > seen && !maxAgeNs.compare_exchange_weak(seen, age)) {
                }
                ++requests;
            }
            pending->erase(0, end + 4 + length);
        }
    }
};

void noReports(void*, bool, const char16_t*) {}

struct RunningClient {
    AppContext context;
    StreamClient client;

    explicit RunningClient(uint16_t port) {
        AppContext::init(&context, trackedAllocate, trackedRelease);
        StreamClient::init(&context, &client, StatusSink{noReports},
                           StreamClientConfig{20, nullptr});
        const std::string url = "127.0.0.1:" + std::to_string(port) + "/bench/";
        const std::u16string wide(url.begin(), url.end());
        AppContext::setServerUrl(&context, wide.c_str());
        AppContext::setFlags(&context, ConnectWanted);
        while (!AppContext::testFlags(&context, Connected))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~RunningClient() {
        StreamClient::stop(&context, &client);
        AppContext::close(&context);
    }
    int handOver(std::vector<uint8_t>* frame) {
        const int64_t stamp = nowNs();
        std::memcpy(frame->data() + 2, &stamp, sizeof(stamp));
        return StreamClient::queuePayload(&context, &client, frame->data(),
                                          static_cast<uint32_t>(frame->size()));
    }
};

std::vector<uint8_t> makeFrame() {
    std::vector<uint8_t> frame(kFrameBytes, '.');
    frame[0] = CameraFrame;
    frame[1] = 0;
    return frame;
}

// Hand-overs at full speed; each iteration is one queuePayload call on this
// (the user-interface) thread.
void BM_QueuePayloadFastServer(benchmark::State& state) {
    BenchServer server(0, 0);
    RunningClient running(server.port);
    std::vector<uint8_t> frame = makeFrame();
    int64_t taken = 0;
    double takenSeconds = 0, longestTaken = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto before = Clock::now();
        const int took = running.handOver(&frame);
        if (took) {
            const double spent = std::chrono::duration<double>(Clock::now() - before).count();
            takenSeconds += spent;
            longestTaken = std::max(longestTaken, spent);
            ++taken;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.counters["taken"] = static_cast<double>(taken);
    state.counters["takenCall_us"] = taken ? takenSeconds / static_cast<double>(taken) * 1e6 : 0;
    state.counters["longestCall_us"] = longestTaken * 1e6;
    state.counters["delivered/s"] = static_cast<double>(server.requests.load()) / seconds;
}
BENCHMARK(BM_QueuePayloadFastServer)->MinTime(3.0)->Unit(benchmark::kMicrosecond);

// Twenty seconds of hand-overs at 10 per second to a server reading about
// 100 KB/s: the client's memory must stay flat and no frame may be older,
// when its last byte is read, than twice one frame's time on the link.
void BM_SlowServer(benchmark::State& state) {
    for (auto _ : state) {
        // The smallest receive buffer the kernel allows: the slow reader stands
        // for the link itself, not for a queue in front of it.
        BenchServer server(100 * 1000, 2048);
        RunningClient running(server.port);
        std::vector<uint8_t> frame = makeFrame();
        int64_t memoryAfterTwoSeconds = 0, memoryPeak = 0;
        const auto start = Clock::now();
        for (int tick = 0; tick < 200; ++tick) {
            running.handOver(&frame);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (tick + 1)));
            memoryPeak = std::max<int64_t>(memoryPeak, liveBytes.load());
            if (tick == 19) memoryAfterTwoSeconds = liveBytes.load();
        }
        state.counters["frames"] = static_cast<double>(server.requests.load());
        state.counters["maxAge_s"] = static_cast<double>(server.maxAgeNs.load()) / 1e9;
        state.counters["mem2s_KiB"] = static_cast<double>(memoryAfterTwoSeconds) / 1024;
        state.counters["memPeak_KiB"] = static_cast<double>(memoryPeak) / 1024;
    }
}
BENCHMARK(BM_SlowServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
