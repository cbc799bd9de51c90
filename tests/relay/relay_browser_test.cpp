// The whole viewer path in a real browser: our stream client streams known
// fragments through the relay, headless Chromium shows them on the watch
// page, and the operator's pause and resume stop and start the frames.
#include <atomic>
#include <thread>

#include "tests/relay/headless_browser.h"
#include "tests/relay/relay_fixture.h"

namespace {

using test_relay::httpRequest;
namespace http = boost::beast::http;

constexpr uint8_t kCamera = 0;
constexpr uint8_t kAway = 2;

// Frame number n: its number on the first row, then a picture of its own.
std::string numberedFrame(uint32_t n) {
    return std::to_string(n) + "<br/>" + fragment(24, 80, n);
}

// What the page must show for a fragment: rows on lines, space cells as
// no-break spaces.
std::string shownText(const std::string& fragment) {
    std::string text;
    for (size_t i = 0; i < fragment.size();) {
        if (fragment.compare(i, 5, "<br/>") == 0) {
            text += '\n';
            i += 5;
        } else if (fragment.compare(i, 6, "&nbsp;") == 0) {
            text += "\xc2\xa0";
            i += 6;
        } else {
            text += fragment[i++];
        }
    }
    return text;
}

// Stands in for the program's frame tick: every 50 ms, a new camera frame
// while connected and not paused by the relay.
class FrameTicker {
  public:
    explicit FrameTicker(TestStreamer* streamer)
        : thread_([this, streamer] {
              while (!stop_) {
                  if (streamer->connected() && !streamer->paused() && streamer->demand() != 0) {
                      streamer->queue(payload(kCamera, numberedFrame(sent_ + 1)));
                      ++sent_;
                  }
                  ++ticks_;
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~FrameTicker() {
        stop_ = true;
        thread_.join();
    }
    uint32_t ticks() const { return ticks_; }
    void waitTicks(uint32_t count) {
        const uint32_t until = ticks_ + count;
        eventually([&] { return ticks_ >= until; }, 30000);
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> sent_{0};
    std::atomic<uint32_t> ticks_{0};
    std::thread thread_;
};

class RelayBrowserTest : public RelayTest {
  protected:
    std::string page(const std::string& expression) {
        return browser.evaluate(expression).value_or("<no answer>");
    }
    uint32_t framesShown() {
        return static_cast<uint32_t>(
            std::stoul("0" + page("document.body.dataset.cameraFrames || ''")));
    }

    bool control(const std::string& command) {
        return httpRequest(viewers(), http::verb::post, "/control/test/" + command,
                           "Bearer " + relay.token())
                   .status == 200;
    }

    HeadlessBrowser browser;
};

TEST_F(RelayBrowserTest, TheWatchPageShowsTheStreamAndObeysPauseAndResume) {
    TestStreamer streamer;
    ASSERT_TRUE(streamer.started());
    streamer.connect(ingest(), "test");
    ASSERT_TRUE(eventually([&] { return streaming("test") && streamer.paused(); }));

    std::string error;
    ASSERT_TRUE(
        browser.open("http://127.0.0.1:" + std::to_string(viewers()) + "/watch/test", &error))
        << error;
    FrameTicker ticker(&streamer);

    // The page is the audience: the stream resumes and frames show.
    ASSERT_TRUE(eventually([&] { return framesShown() >= 3; }, 30000))
        << page("document.body.dataset.state");
    EXPECT_EQ(page("document.body.dataset.state"), "live");
    EXPECT_EQ(page("document.getElementById('channel').textContent"), "test");
    const std::string shown = page("document.getElementById('camera').textContent");
    const uint32_t number = static_cast<uint32_t>(std::stoul(shown.substr(0, shown.find('\n'))));
    EXPECT_EQ(shown, shownText(numberedFrame(number)))
        << "the picture is the fragment, cell for cell";
    EXPECT_EQ(page("document.getElementById('camera').childNodes.length"), "1") << "one text node";
    EXPECT_EQ(page("getComputedStyle(document.getElementById('camera')).lineHeight"), "12px");

    ASSERT_TRUE(control("pause"));
    ASSERT_TRUE(eventually([&] { return streamer.paused(); }));
    EXPECT_TRUE(eventually([&] { return page("document.body.dataset.state") == "paused"; }));
    ticker.waitTicks(10);  // a frame already on its way lands meanwhile
    const uint32_t frozen = framesShown();
    ticker.waitTicks(20);
    EXPECT_EQ(framesShown(), frozen) << "no frame while paused";

    // An away text that looks like markup stays text.
    const std::string away =
        "<img src=x onerror=\"document.title='owned'\"> back soon & \xe2\x9c\x93";
    ASSERT_TRUE(streamer.queue(payload(kAway, away + std::string(1, '\0'))));
    EXPECT_TRUE(
        eventually([&] { return page("document.getElementById('away').textContent") == away; }));
    EXPECT_EQ(page("document.getElementById('away').children.length"), "0");
    EXPECT_EQ(page("document.images.length"), "0");
    EXPECT_EQ(page("document.title"), "test \xc2\xb7 Sorrel");

    ASSERT_TRUE(control("resume"));
    EXPECT_TRUE(eventually([&] { return framesShown() > frozen + 2; }, 30000));
    EXPECT_EQ(page("document.body.dataset.state"), "live");
    EXPECT_EQ(page("document.getElementById('away').hidden"), "true")
        << "frames again: no longer away";
}

TEST_F(RelayBrowserTest, TheIndexPageListsLiveChannels) {
    TestStreamer streamer;
    ASSERT_TRUE(streamer.started());
    streamer.connect(ingest(), "first-channel");
    ASSERT_TRUE(eventually([&] { return streaming("first-channel"); }));
    std::string error;
    ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(viewers()) + "/", &error))
        << error;
    EXPECT_TRUE(eventually(
        [&] {
            return page("document.querySelector('#channels a')?.textContent") == "first-channel";
        },
        30000));
    EXPECT_EQ(page("new URL(document.querySelector('#channels a').href).pathname"),
              "/watch/first-channel");
}

}  // namespace
