/*
 * Checks AppContext's start-up and shutdown bookkeeping against a counting allocator. It also
 * checks that the flag word and the server URL stay consistent while two threads use them at once.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/counting_allocator.h"

namespace {

TEST(AppContext, StartsClearWithTwoStatusBuffers) {
    CountingAllocator::reset();
    AppContext context;
    ASSERT_EQ(AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release),
              0);
    EXPECT_EQ(context.statusTextCount, 2u);
    ASSERT_NE(context.statusTexts, nullptr);
    EXPECT_NE(context.statusTexts[0], nullptr);
    EXPECT_NE(context.statusTexts[1], nullptr);
    EXPECT_EQ(context.flags.load(), 0);
    EXPECT_EQ(context.cameraDemand.load(), 0);
    EXPECT_EQ(context.mainWindow.load(), nullptr);
    EXPECT_EQ(context.serverUrl[0], 0);
    // Three allocations are live after init here; close must hand every one back, so the count
    // returns to zero and statusTexts is null.
    EXPECT_EQ(CountingAllocator::live, 3);
    AppContext::close(&context);
    EXPECT_EQ(context.statusTexts, nullptr);
    EXPECT_EQ(CountingAllocator::live, 0);
}

TEST(AppContext, StartUpFailsCleanlyWithoutStatusBuffers) {
    // reset is given 0, 1 and 2 in turn; with each, init must report -1 and leave nothing
    // allocated and no statusTexts pointer behind.
    for (int failing = 0; failing < 3; ++failing) {
        CountingAllocator::reset(failing);
        AppContext context;
        EXPECT_EQ(
            AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release),
            -1);
        EXPECT_EQ(context.statusTexts, nullptr);
        EXPECT_EQ(CountingAllocator::live, 0) << "call " << failing;
    }
}

// The user-interface thread sets a persistence bit while the worker toggles
// the connection bits: neither loses the other's changes.
TEST(AppContext, FlagChangesFromTwoThreadsAreNeverLost) {
    AppContext context;
    AppContext::init(&context);
    std::thread worker([&] {
        for (int i = 0; i < 100000; ++i) {
            AppContext::setFlags(&context, Connected);
            // The worker ends each pair with a clear, so Connected is expected clear at the end,
            // while the three set bits must survive the interleaving.
            AppContext::clearFlags(&context, Connected);
        }
        AppContext::setFlags(&context, ServerPaused);
    });
    for (int i = 0; i < 1000; ++i) AppContext::setFlags(&context, UrlHistoryChanged);
    AppContext::setFlags(&context, MessagesChanged);
    worker.join();
    EXPECT_TRUE(AppContext::testFlags(&context, UrlHistoryChanged));
    EXPECT_TRUE(AppContext::testFlags(&context, MessagesChanged));
    EXPECT_TRUE(AppContext::testFlags(&context, ServerPaused));
    EXPECT_FALSE(AppContext::testFlags(&context, Connected));
    AppContext::close(&context);
}

TEST(AppContext, ServerUrlIsCutToItsBufferAndNeverTorn) {
    AppContext context;
    AppContext::init(&context);
    const std::u16string longUrl(400, u'a');
    AppContext::setServerUrl(&context, longUrl.c_str());
    char16_t copy[kServerUrlUnits];
    AppContext::copyServerUrl(&context, copy);
    // A 400-unit URL reads back as its first 255 units.
    EXPECT_EQ(std::u16string(copy), std::u16string(255, u'a'));

    const std::u16string first = u"127.0.0.1:9000/test/";
    const std::u16string second = u"streamhost:8080/live/and/a/longer/path";
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            AppContext::setServerUrl(&context, (i & 1 ? first : second).c_str());
    });
    for (int i = 0; i < 20000; ++i) {
        AppContext::copyServerUrl(&context, copy);
        const std::u16string seen(copy);
        // The reader may copy before the writer's first store, so the earlier 255-unit URL is also
        // accepted; any other text would be a mix of two writes.
        ASSERT_TRUE(seen == first || seen == second || seen == std::u16string(255, u'a'));
    }
    writer.join();
    AppContext::close(&context);
}

}  // namespace
