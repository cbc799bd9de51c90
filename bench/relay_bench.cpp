// sorrel-relay under load, measured from outside. The relay runs as its own
// process on loopback; this program is its one streamer and its viewers.
//
//   1. Fan-out: one streamer sends 12 KB frames at 10 frames a second to
//      1000 WebSocket viewers. Measured: the relay's CPU (from /proc), the
//      delay from handing a frame to the socket until the last viewer has
//      read all of it (p50, p99, max), and the relay's resident memory once
//      a second (it should stay flat).
//   2. Ingest: the viewers leave but one; the streamer sends as fast as the
//      relay takes frames, for 12 KB and for the largest camera frames
//      (85 717-byte payloads). Measured: frames a second through the relay.
//
// Usage: relay_bench [--viewers N] [--seconds S] [--relay PATH]
// It runs for about 20 s plus S (default 20) and prints a table.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock nanoseconds. Only the difference between two readings means anything, so these
// values are subtracted, never printed.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Prints the reason to stderr and exits with status 1 at once.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "relay_bench: %s\n", why.c_str());
    std::exit(1);
}

// ---- the relay process -----------------------------------------------------

struct RelayProcess {
    // -1 marks that no child is running; stop checks it.
    pid_t pid = -1;
    // Both ports stay zero until they are parsed from the relay's output, and start fails unless
    // both become nonzero.
    uint16_t ingestPort = 0;
    uint16_t viewerPort = 0;

    // Both listeners ask for port 0 on loopback, so the system picks free ports, which the relay
    // prints on stdout. Stdout goes into a pipe and stderr to /dev/null. Reading stops when both
    // ports are found, the pipe ends, or 10 s pass, polling 100 ms at a time.
    void start(const std::string& path, uint32_t maxViewers) {
        int out[2];
        if (pipe(out) != 0) fail("pipe");
        const std::string limit = std::to_string(maxViewers);
        const char* argv[] = {path.c_str(),  "--ingest",      "127.0.0.1:0", "--viewers",
                              "127.0.0.1:0", "--max-viewers", limit.c_str(), nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&files, out[0]);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, path.c_str(), &files, nullptr, const_cast<char* const*>(argv),
                        environ) != 0) {
            fail("cannot start " + path);
        }
        posix_spawn_file_actions_destroy(&files);
        // The parent closes its write end so that read returns 0 once the relay closes its stdout,
        // rather than waiting on a writer held open here.
        close(out[1]);
        std::string text;
        const int64_t deadline = nowNs() + 10'000'000'000;
        while ((ingestPort == 0 || viewerPort == 0) && nowNs() < deadline) {
            pollfd poller{out[0], POLLIN, 0};
            if (poll(&poller, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t got = read(out[0], chunk, sizeof(chunk));
            if (got <= 0) break;
            text.append(chunk, static_cast<size_t>(got));
            // The whole text so far is searched again after each chunk, since a label and its
            // address can arrive in different reads.
            ingestPort = portAfter(text, "Stream to:");
            viewerPort = portAfter(text, "Watch at:");
        }
        close(out[0]);
        if (ingestPort == 0 || viewerPort == 0) fail("the relay did not print its ports");
    }

    static uint16_t portAfter(const std::string& text, const std::string& label) {
        const size_t at = text.find(label);
        if (at == std::string::npos) return 0;
        const size_t colon = text.find("127.0.0.1:", at);
        const size_t end = text.find('\n', at);
        if (colon == std::string::npos || end == std::string::npos || colon > end) return 0;
        return static_cast<uint16_t>(std::atoi(text.c_str() + colon + 10));
    }

    // User and system CPU seconds so far.
    std::pair<double, double> cpu() const {
        // The command name in /proc/<pid>/stat is in parentheses and may hold spaces, so parsing
        // starts two characters past the last ')', at field 3. After fields 3 through 13 are
        // skipped, fields 14 and 15 are user and system time in clock ticks, divided by the tick
        // rate to give seconds.
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(file, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        return {static_cast<double>(user) / tick, static_cast<double>(system) / tick};
    }
    double cpuSeconds() const {
        const auto [user, system] = cpu();
        return user + system;
    }

    // Returns the number after the /proc/<pid>/status line that begins with key, such as "VmRSS:".
    // atol skips the spaces and stops at the " kB" unit. It returns 0 when no line matches or the
    // file cannot be read.
    long statusKiB(const char* key) const {
        std::ifstream file("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
        }
        return 0;
    }

    // Sends SIGTERM, then waitpid blocks until the relay exits and is reaped. pid is reset so a
    // second call does nothing.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

// ---- sockets ---------------------------------------------------------------

int connectTo(uint16_t port) {
    // Connects to a loopback port and sets TCP_NODELAY, so small writes go out at once instead of
    // waiting to be merged with later ones.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) fail("connect");
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE, and any result of 0 or less ends the program.
void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) fail("send to the relay failed");
        sent += static_cast<size_t>(n);
    }
}

// The stream client's request head and a camera payload around the text.
std::string request(const std::string& body) {
    // Each frame is sent as one such request. Content-Length carries the body's byte count, and
    // the body follows the blank line.
    return "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n"
           "User-Agent: Chrome/96.0.4664.45\r\nAccept: */*;q=0.8\r\n"
           "Accept-Language: en-US,en;q=0.5\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A camera payload of about size bytes whose first row is its number.
std::string framePayload(uint32_t number, size_t size, bool blank) {
    // The body starts with two zero bytes and the decimal frame number, so frame 7 begins with
    // three bytes: two zeros and "7".
    std::string body = std::string("\0\0", 2) + std::to_string(number);
    static const std::string glyphs =
        "#,.0123456789:;@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$";
    uint32_t cell = number;
    // Each row is "<br/>" plus up to 180 cells. The size check runs before each append, so the
    // payload can end up to 5 bytes past size when a 6-byte "&nbsp;" is the last cell.
    while (body.size() < size) {
        body += "<br/>";
        for (int column = 0; column < 180 && body.size() < size; ++column, ++cell) {
            // A cell whose running index is a multiple of 5 is a space. The index starts at the
            // frame number, which shifts this pattern from frame to frame. With blank set, every
            // cell is a space.
            if (blank || cell % 5 == 0) {
                body += "&nbsp;";
            } else {
                body += glyphs[cell % glyphs.size()];
            }
        }
    }
    return body;
}

// ---- viewers ---------------------------------------------------------------

struct Viewer {
    int fd = -1;
    // Holds one frame header: 2 bytes, up to 8 of extended length and 4 of mask, so 14 at most.
    uint8_t header[14];
    uint32_t headerHave = 0;
    // Stays 2 until the second header byte shows how long the header really is.
    uint32_t headerNeed = 2;
    // Zero means the next byte read belongs to a frame header.
    uint64_t payloadLeft = 0;
    uint64_t payloadSeen = 0;
    // Set when the payload's first byte is 'c'. number then collects the digits that follow.
    bool camera = false;
    bool numberDone = false;
    uint32_t number = 0;
};

// Sends a WebSocket upgrade request for /live/<channel> and reads the reply one byte at a time up
// to the blank line, so no frame bytes after the head are taken from the socket. Any status other
// than 101 ends the program. The socket is then made non-blocking for the epoll loop.
int openViewer(uint16_t port, const std::string& channel) {
    const int fd = connectTo(port);
    sendAll(fd,
            "GET /live/" + channel +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        char byte;
        if (recv(fd, &byte, 1, 0) != 1) fail("the relay closed a viewer during its hand-shake");
        head += byte;
    }
    if (head.compare(0, 12, "HTTP/1.1 101") != 0)
        fail("upgrade refused: " + head.substr(0, head.find('\r')));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// What the viewers saw of each numbered camera frame: how many finished
// reading it, and when the last of them did.
struct Arrivals {
    // Both vectors are sized once and indexed by frame number; atomics cannot be moved, so they
    // are never resized. Each viewer that finishes a frame overwrites lastNs, so once all have
    // finished it holds the last one's time.
    explicit Arrivals(size_t frames) : count(frames), lastNs(frames) {}
    std::vector<std::atomic<uint32_t>> count;
    std::vector<std::atomic<int64_t>> lastNs;
};

// One epoll set and one thread read every viewer socket. Viewers are held by unique_ptr, so the
// Viewer addresses stored as epoll data stay valid while the vector grows.
class ViewerCrowd {
  public:
    ViewerCrowd(Arrivals* arrivals) : arrivals_(arrivals), epoll_(epoll_create1(0)) {}
    ~ViewerCrowd() {
        // stop joins the thread before the sockets are closed, so the reader never touches a
        // closed descriptor.
        stop();
        for (auto& viewer : viewers_) close(viewer->fd);
        close(epoll_);
    }

    // Registers the socket for level-triggered input, with its Viewer as the event data. main adds
    // every viewer before start.
    void add(int fd) {
        auto viewer = std::make_unique<Viewer>();
        viewer->fd = fd;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = viewer.get();
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        viewers_.push_back(std::move(viewer));
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        // The thread notices the flag within one 50 ms epoll_wait timeout.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    size_t size() const { return viewers_.size(); }
    // Counts viewers whose socket reached end of file or a read error. Each one is removed from
    // the epoll set and never read again.
    uint32_t lost() const { return lost_; }

  private:
    void run() {
        epoll_event events[256];
        // One 64 KiB buffer serves every viewer, since feed keeps all per-frame state in the
        // Viewer.
        static thread_local uint8_t chunk[1 << 16];
        while (!stop_) {
            const int ready = epoll_wait(epoll_, events, 256, 50);
            for (int e = 0; e < ready; ++e) {
                auto* viewer = static_cast<Viewer*>(events[e].data.ptr);
                // Reads each ready socket until it would block, so a viewer's backlog is cleared
                // in one pass.
                for (;;) {
                    const ssize_t got = recv(viewer->fd, chunk, sizeof(chunk), 0);
                    if (got > 0) {
                        feed(viewer, chunk, static_cast<size_t>(got));
                        continue;
                    }
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        epoll_ctl(epoll_, EPOLL_CTL_DEL, viewer->fd, nullptr);
                        ++lost_;
                    }
                    break;
                }
            }
        }
    }

    // Walks the WebSocket frames without copying them; only the first bytes
    // of a payload are looked at ("c" and the frame's number).
    void feed(Viewer* v, const uint8_t* data, size_t length) {
        size_t i = 0;
        while (i < length) {
            // While no payload is pending, bytes go into the header. The second byte's low 7 bits
            // set the header length: 126 adds 2 length bytes, 127 adds 8, and a set top bit adds 4
            // mask bytes. A second byte of 126 followed by 0x30 0x00 gives a 4-byte header and a
            // 12,288-byte payload.
            if (v->payloadLeft == 0) {
                v->header[v->headerHave++] = data[i++];
                if (v->headerHave == 2) {
                    const uint8_t code = v->header[1] & 0x7F;
                    v->headerNeed = 2 +
                                    (code == 126   ? 2
                                     : code == 127 ? 8
                                                   : 0) +
                                    ((v->header[1] & 0x80) ? 4 : 0);
                }
                if (v->headerHave < v->headerNeed) continue;
                uint64_t size = v->header[1] & 0x7F;
                if (size == 126) size = uint64_t{v->header[2]} << 8 | v->header[3];
                if (size == 127) {
                    size = 0;
                    for (int k = 2; k < 10; ++k) size = size << 8 | v->header[k];
                }
                // Clears the header state and the per-frame fields for the next frame. A frame
                // with an empty payload leaves payloadLeft at 0, so it is never counted.
                v->headerHave = 0;
                v->headerNeed = 2;
                v->payloadLeft = size;
                v->payloadSeen = 0;
                v->camera = false;
                v->numberDone = false;
                v->number = 0;
                continue;
            }
            // Takes whichever is smaller, the rest of the payload or the rest of this chunk. A
            // payload can span many chunks, and a chunk can hold many frames.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(v->payloadLeft, length - i));
            // Only the first 12 payload bytes are examined, even when they arrive in separate
            // chunks, because payloadSeen carries the offset. A payload starting "c42 " sets
            // camera and number 42; digits stop at the first non-digit.
            for (size_t k = 0; k < take && v->payloadSeen + k < 12; ++k) {
                const uint8_t byte = data[i + k];
                if (v->payloadSeen + k == 0) {
                    v->camera = byte == 'c';
                } else if (!v->numberDone) {
                    if (byte >= '0' && byte <= '9') {
                        v->number = v->number * 10 + (byte - '0');
                    } else {
                        v->numberDone = true;
                    }
                }
            }
            v->payloadSeen += take;
            v->payloadLeft -= take;
            i += take;
            // A camera frame is counted when its last byte has been read, so the stored time is
            // when this viewer finished it. Numbers outside the Arrivals range are ignored.
            if (v->payloadLeft == 0 && v->camera && v->number < arrivals_->count.size()) {
                arrivals_->count[v->number].fetch_add(1, std::memory_order_relaxed);
                arrivals_->lastNs[v->number].store(nowNs(), std::memory_order_relaxed);
            }
        }
    }

    Arrivals* arrivals_;
    int epoll_;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> lost_{0};
};

// Sorts its own copy of values. The index is p times the count, rounded down and capped at the
// last element, so p = 1.0 gives the maximum and 0.99 of 200 values gives index 198. An empty list
// yields 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

// Discards the relay's control messages so they never back up.
void drainControl(int fd) {
    char sink[4096];
    // MSG_DONTWAIT makes each read non-blocking on the otherwise blocking streamer socket. The
    // loop ends when nothing is waiting, at end of file, or on an error.
    while (recv(fd, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t viewerCount = 1000;
    uint32_t seconds = 20;
    std::string relayPath = SORREL_RELAY_PATH;
    // Options come in name and value pairs. A trailing name without a value is ignored, and atoi
    // turns a non-number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--viewers")
            viewerCount = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (name == "--seconds")
            seconds = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (name == "--relay")
            relayPath = argv[i + 1];
        else
            fail("unknown option " + name);
    }
    // Each viewer is a socket, so the descriptor limit is raised to its hard maximum before a
    // thousand or more are opened.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // program.
    signal(SIGPIPE, SIG_IGN);

    RelayProcess relay;
    // The relay's viewer limit is set 10 above the crowd.
    relay.start(relayPath, viewerCount + 10);
    constexpr uint32_t kRate = 10;
    constexpr size_t kFrameBytes = 12 * 1024;
    // 2 s of warm-up (20 frames), then seconds × 10 measured frames, 200 by default.
    const uint32_t warmFrames = 2 * kRate;
    const uint32_t measuredFrames = seconds * kRate;
    // Frame numbers start at 1 and index these arrays, so both phases together can send at most
    // 999,999 frames; slot 0 is never used.
    Arrivals arrivals(1'000'000);
    std::vector<int64_t> sentNs(arrivals.count.size(), 0);

    // ---- 1. fan-out at 10 frames a second ----
    const long rssIdle = relay.statusKiB("VmRSS:");
    auto crowd = std::make_unique<ViewerCrowd>(&arrivals);
    for (uint32_t i = 0; i < viewerCount; ++i) crowd->add(openViewer(relay.viewerPort, "bench"));
    crowd->start();
    const int streamer = connectTo(relay.ingestPort);
    // The streamer's first request carries "bench", the same name the viewers used in /live/bench.
    sendAll(streamer, request("bench"));
    const long rssJoined = relay.statusKiB("VmRSS:");

    std::vector<long> rssSamples;
    double cpuStart = 0;
    std::pair<double, double> cpuSplitStart;
    int64_t measureStartNs = 0;
    const int64_t periodNs = 1'000'000'000 / kRate;
    const int64_t startNs = nowNs();
    uint32_t number = 0;
    for (uint32_t frame = 0; frame < warmFrames + measuredFrames; ++frame) {
        // Each send time is fixed from startNs, so a late frame does not push back the frames
        // after it. The sleep is clamped at 0 when the frame is already late.
        const int64_t due = startNs + static_cast<int64_t>(frame) * periodNs;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, due - nowNs())));
        // CPU totals and the clock are taken when the first measured frame is due, which leaves
        // the warm-up frames out.
        if (frame == warmFrames) {
            cpuStart = relay.cpuSeconds();
            cpuSplitStart = relay.cpu();
            measureStartNs = nowNs();
        }
        // Every 10th measured frame, which is once a second.
        if (frame >= warmFrames && (frame - warmFrames) % kRate == 0)
            rssSamples.push_back(relay.statusKiB("VmRSS:"));
        ++number;
        const std::string bytes = request(framePayload(number, kFrameBytes, false));
        // The time is taken before the bytes are written, so the latency includes handing the
        // request to the socket.
        sentNs[number] = nowNs();
        sendAll(streamer, bytes);
        drainControl(streamer);
    }
    const double cpuFanOut = relay.cpuSeconds() - cpuStart;
    const double cpuFanOutUser = relay.cpu().first - cpuSplitStart.first;
    // The measured span ends after the last send. The one-second wait below falls outside it.
    const double measuredSeconds = static_cast<double>(nowNs() - measureStartNs) / 1e9;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last frames land
    rssSamples.push_back(relay.statusKiB("VmRSS:"));

    std::vector<double> latencyMs;
    uint32_t incomplete = 0;
    // Loop step frame sends number frame + 1, so the measured frames are numbers warmFrames + 1
    // through number, measuredFrames of them. Frames that not every viewer finished count as
    // incomplete and are left out of the latencies; once a viewer drops, every later frame is
    // incomplete.
    for (uint32_t n = warmFrames + 1; n <= number; ++n) {
        if (arrivals.count[n].load() < viewerCount) {
            ++incomplete;
            continue;
        }
        latencyMs.push_back(static_cast<double>(arrivals.lastNs[n].load() - sentNs[n]) / 1e6);
    }
    const uint32_t lostViewers = crowd->lost();
    // Destroying the crowd stops its thread and closes every viewer socket.
    crowd.reset();  // the viewers leave

    // ---- 2. ingest as fast as the relay takes frames ----
    struct IngestFigure {
        size_t bytes;
        double framesPerSecond;
        double cores;
    };
    std::vector<IngestFigure> ingest;
    // A single viewer watches the same channel. The shared Arrivals keeps working because frame
    // numbers continue from phase 1.
    ViewerCrowd watcher(&arrivals);
    watcher.add(openViewer(relay.viewerPort, "bench"));
    watcher.start();
    for (const size_t size : {kFrameBytes, size_t{85717}}) {
        // The first batch uses 12,288-byte frames and the second 85,717-byte frames.
        const bool blank = size > kFrameBytes;  // the largest camera frame is all spaces
        const uint32_t first = number + 1;
        const int64_t begin = nowNs();
        const double cpuBegin = relay.cpuSeconds();
        // Sends for 5 s. Each blocking sendAll waits while the socket buffers are full, so the
        // pace is what the relay accepts.
        while (nowNs() - begin < 5'000'000'000 && number + 1 < arrivals.count.size()) {
            ++number;
            sendAll(streamer, request(framePayload(number, size, blank)));
            drainControl(streamer);
        }
        const uint32_t last = number;
        // Waits up to 20 s for the viewer to finish the last frame; elapsed runs from the first
        // send to that moment. For example, 50,000 frames in 5.0 s give 10,000 frames/s.
        const int64_t deadline = nowNs() + 20'000'000'000;
        while (arrivals.count[last].load() == 0 && nowNs() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            drainControl(streamer);
        }
        if (arrivals.count[last].load() == 0)
            fail("the last ingest frame never reached the viewer");
        const double elapsed = static_cast<double>(arrivals.lastNs[last].load() - begin) / 1e9;
        // The first frame's payload size stands for the whole batch. Cores are relay CPU seconds
        // over the elapsed time, so 2.5 s of CPU over 5 s reads 0.5 cores.
        ingest.push_back({framePayload(first, size, blank).size(), (last - first + 1) / elapsed,
                          (relay.cpuSeconds() - cpuBegin) / elapsed});
    }
    watcher.stop();
    close(streamer);
    // VmHWM is read before stop, while the relay's /proc entry still exists.
    const long peak = relay.statusKiB("VmHWM:");
    relay.stop();

    std::printf("sorrel-relay on loopback: %u WebSocket viewers, one streamer\n\n", viewerCount);
    std::printf("fan-out, %zu-byte frames at %u frames/s for %.1f s (after %u s of warm-up)\n",
                framePayload(1, kFrameBytes, false).size(), kRate, measuredSeconds,
                warmFrames / kRate);
    std::printf(
        "  relay CPU                          %.3f cores (%.3f in the relay's own code, the rest "
        "in the kernel)\n",
        cpuFanOut / measuredSeconds, cpuFanOutUser / measuredSeconds);
    std::printf("  ingest -> last viewer, p50         %.2f ms\n", percentile(latencyMs, 0.50));
    std::printf("  ingest -> last viewer, p99         %.2f ms\n", percentile(latencyMs, 0.99));
    std::printf("  ingest -> last viewer, max         %.2f ms\n", percentile(latencyMs, 1.0));
    std::printf("  frames not read by every viewer    %u of %u\n", incomplete, measuredFrames);
    std::printf("  viewers dropped                    %u\n", lostViewers);
    std::printf("  relay memory (RSS) idle             %ld KiB\n", rssIdle);
    std::printf("  relay memory (RSS) with viewers    %ld KiB\n", rssJoined);
    std::printf("  relay memory (RSS) each second     ");
    for (size_t i = 0; i < rssSamples.size(); ++i)
        std::printf("%s%ld", i ? " " : "", rssSamples[i]);
    std::printf(" KiB\n  relay memory, peak (VmHWM)         %ld KiB\n\n", peak);
    std::printf("ingest, one streamer as fast as it can, one viewer\n");
    for (const IngestFigure& figure : ingest) {
        std::printf(
            "  %6zu-byte frames                 %.0f frames/s (%.0f MB/s), relay CPU %.2f cores\n",
            figure.bytes, figure.framesPerSecond,
            figure.framesPerSecond * static_cast<double>(figure.bytes) / 1e6, figure.cores);
    }
    return 0;
}
