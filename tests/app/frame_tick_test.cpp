// Every row of the frame tick's behaviour table, played over four ticks with
// a camera that opens when started.
#include "app/frame_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/ui_flags.h"

namespace {

struct Ticks {
    bool cameraRuns;
    std::string sources;   // per tick: C camera frame, S screen frame, - nothing captured
    std::string sent;      // per tick: the kind handed to the client, or -
    std::string previews;  // per tick: P when the pane is refreshed
};

// Carries plans out the way the main window does, with a camera that opens
// on request when it can.
Ticks play(uint8_t uiFlags, uint8_t flags, int32_t cameraDemand, int ticks = 4,
           bool cameraOpens = true, bool cameraRunning = false) {
    Ticks run{false, "", "", ""};
    uint8_t alternation = 0;
    for (int t = 0; t < ticks; ++t) {
        const TickPlan plan =
            planFrameTick(TickInputs{uiFlags, flags, cameraDemand, alternation, cameraRunning});
        alternation = plan.alternation;
        if (plan.stopCamera) cameraRunning = false;
        if (plan.startCamera && cameraOpens) cameraRunning = true;
        char source = '-';
        if (plan.source == TickSource::Screen) source = 'S';
        if (plan.source == TickSource::Camera && cameraRunning) source = 'C';
        run.sources += source;
        run.sent += source != '-' && plan.send ? source : '-';
        run.previews += source == 'C' && plan.renderPreview ? 'P' : '-';
    }
    run.cameraRuns = cameraRunning;
    return run;
}

enum Any : int { Off = 0, On = 1, Either = 2 };

struct Row {
    int line;
    bool preview;
    bool sendingAllowed;
    Any screen;
    Any camera;
    Any feed;
    Ticks expected;
};

// The ways sending can be allowed or not, as connection flags and Away.
struct Sending {
    uint8_t flags;
    bool away;
};
const std::vector<Sending> kNotAllowed = {
    {0, false}, {ConnectWanted, false}, {Connected | ServerPaused, false}, {Connected, true}};
const std::vector<Sending> kAllowed = {{Connected, false}, {Connected | ConnectWanted, false}};

std::vector<bool> values(Any any) {
    if (any == Either) return {false, true};
    return {any == On};
}

const Row kTable[] = {
    {__LINE__, false, false, Either, Either, Either, {false, "----", "----", "----"}},
    {__LINE__, false, true, Off, Off, Off, {false, "----", "----", "----"}},
    {__LINE__, false, true, Off, On, Off, {false, "----", "----", "----"}},
    {__LINE__, false, true, Off, On, On, {true, "CCCC", "CCCC", "----"}},
    {__LINE__, false, true, On, Off, Off, {false, "SSSS", "SSSS", "----"}},
    {__LINE__, false, true, On, On, Off, {false, "----", "----", "----"}},
    {__LINE__, false, true, On, On, On, {true, "CSCS", "CSCS", "----"}},
    {__LINE__, true, false, Off, Either, Either, {true, "CCCC", "----", "PPPP"}},
    {__LINE__, true, false, On, Either, Either, {true, "CSCS", "----", "P-P-"}},
    {__LINE__, true, true, Off, Either, Off, {true, "CCCC", "----", "PPPP"}},
    {__LINE__, true, true, Off, On, On, {true, "CCCC", "CCCC", "PPPP"}},
    {__LINE__, true, true, On, Either, Off, {true, "CSCS", "-S-S", "P-P-"}},
    {__LINE__, true, true, On, On, On, {true, "CSCS", "CSCS", "P-P-"}},
};

TEST(FrameTick, EveryRowOfTheBehaviourTable) {
    for (const Row& row : kTable) {
        int combinations = 0;
        for (const Sending& sending : row.sendingAllowed ? kAllowed : kNotAllowed) {
            for (bool screen : values(row.screen)) {
                for (bool camera : values(row.camera)) {
                    for (bool demand : {false, true}) {
                        // The feed is the server's demand together with Camera.
                        const bool feed = demand && camera;
                        if (row.feed != Either && feed != (row.feed == On)) continue;
                        const uint8_t ui = static_cast<uint8_t>(
                            (row.preview ? UiFlag::Preview : 0) | (screen ? UiFlag::Screen : 0) |
                            (camera ? UiFlag::Camera : 0) | (sending.away ? UiFlag::Away : 0));
                        const Ticks run = play(ui, sending.flags, demand ? 7 : 0);
                        SCOPED_TRACE(::testing::Message()
                                     << "table row at line " << row.line << ", flags "
                                     << int(sending.flags) << ", away " << sending.away
                                     << ", screen " << screen << ", camera " << camera
                                     << ", demand " << demand);
                        EXPECT_EQ(run.cameraRuns, row.expected.cameraRuns);
                        EXPECT_EQ(run.sources, row.expected.sources);
                        EXPECT_EQ(run.sent, row.expected.sent);
                        EXPECT_EQ(run.previews, row.expected.previews);
                        ++combinations;
                    }
                }
            }
        }
        EXPECT_GT(combinations, 0) << "table row at line " << row.line << " was never played";
    }
}

TEST(FrameTick, ACameraNoLongerWantedStopsAtTheNextTick) {
    struct Case {
        const char* what;
        uint8_t uiFlags;
        uint8_t flags;
        int32_t demand;
    };
    const Case cases[] = {
        {"preview off, no connection", 0, 0, 0},
        {"away while streaming the camera", UiFlag::Camera | UiFlag::Away, Connected, 1},
        {"server paused while streaming the camera", UiFlag::Camera, Connected | ServerPaused, 1},
        {"server's camera demand withdrawn", UiFlag::Camera, Connected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TickPlan plan = planFrameTick(TickInputs{c.uiFlags, c.flags, c.demand, 0, true});
        EXPECT_TRUE(plan.stopCamera);
        EXPECT_FALSE(plan.startCamera);
        EXPECT_FALSE(plan.send);
    }
    // Preview keeps it running whatever the connection does.
    const TickPlan kept = planFrameTick(TickInputs{UiFlag::Preview | UiFlag::Away, 0, 0, 0, true});
    EXPECT_FALSE(kept.stopCamera);
    EXPECT_FALSE(kept.startCamera) << "a running camera is not started again";
}

TEST(FrameTick, ACameraThatWillNotOpenIsAskedAgainEveryTickAndNothingIsCaptured) {
    const Ticks run = play(UiFlag::Preview, 0, 0, 3, /*cameraOpens=*/false);
    EXPECT_EQ(run.sources, "---");
    for (uint8_t alternation : {0, 1}) {
        const TickPlan plan = planFrameTick(TickInputs{UiFlag::Preview, 0, 0, alternation, false});
        EXPECT_TRUE(plan.startCamera);
        EXPECT_EQ(plan.alternation, alternation) << "only camera-and-screen ticks alternate";
    }
}

TEST(FrameTick, AlternationOnlyFlipsWhenBothSourcesTakeTurns) {
    // Carried across a change of switches: the next shared tick goes on
    // from where the last one left off.
    TickPlan plan = planFrameTick(TickInputs{UiFlag::Preview | UiFlag::Screen, 0, 0, 0, true});
    EXPECT_EQ(plan.source, TickSource::Camera);
    EXPECT_EQ(plan.alternation, 1);
    plan = planFrameTick(TickInputs{UiFlag::Preview, 0, 0, plan.alternation, true});
    EXPECT_EQ(plan.alternation, 1);
    plan =
        planFrameTick(TickInputs{UiFlag::Preview | UiFlag::Screen, 0, 0, plan.alternation, true});
    EXPECT_EQ(plan.source, TickSource::Screen);
    EXPECT_EQ(plan.alternation, 0);
}

}  // namespace
