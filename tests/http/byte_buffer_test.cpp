#include "http/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/counting_allocator.h"

namespace {

class ByteBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CountingAllocator::reset();
        AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release);
        baseline = CountingAllocator::live;
    }
    void TearDown() override {
        EXPECT_EQ(CountingAllocator::live, baseline);
        AppContext::close(&context);
    }
    AppContext context;
    int64_t baseline = 0;
};

TEST_F(ByteBufferTest, GrowsInSteps) {
    ByteBuffer buffer = ByteBuffer::empty(256);
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes.data(), 300), 300u);
    EXPECT_EQ(buffer.capacity, 512u);
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes.data() + 300, 212), 212u);
    EXPECT_EQ(buffer.capacity, 512u);
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes.data() + 512, 1), 1u);
    EXPECT_EQ(buffer.capacity, 768u);
    EXPECT_EQ(0, std::memcmp(buffer.data, bytes.data(), 513));
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes.data(), 0), 0u);
    EXPECT_EQ(buffer.length, 513u);
    buffer.length = 0;  // emptying keeps the storage
    EXPECT_EQ(buffer.capacity, 768u);
    ByteBuffer::drop(&context, &buffer);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(ByteBufferTest, MovesOffItsHomeWithoutReleasingIt) {
    uint8_t home[2048];
    ByteBuffer buffer = ByteBuffer::onHome(home, sizeof(home), 4096);
    std::vector<uint8_t> bytes(3000, 0x5A);
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes.data(), 2048), 2048u);
    EXPECT_EQ(buffer.data, home);
    EXPECT_EQ(CountingAllocator::live, baseline);
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes.data(), 1), 1u);
    EXPECT_NE(buffer.data, home);
    EXPECT_EQ(buffer.capacity, 4096u);
    EXPECT_EQ(buffer.length, 2049u);
    ByteBuffer::drop(&context, &buffer);
    EXPECT_EQ(buffer.data, home);
    EXPECT_EQ(buffer.capacity, 2048u);
}

TEST_F(ByteBufferTest, AFailedGrowthEmptiesTheBuffer) {
    ByteBuffer buffer = ByteBuffer::empty(256);
    uint8_t bytes[300] = {};
    ASSERT_EQ(ByteBuffer::append(&context, &buffer, bytes, 10), 10u);
    CountingAllocator::failAt = CountingAllocator::calls.load();
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes, 300), 0u);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.capacity, 0u);
    CountingAllocator::failAt = -1;
    EXPECT_EQ(ByteBuffer::append(&context, &buffer, bytes, 300), 300u);
    ByteBuffer::drop(&context, &buffer);
}

TEST_F(ByteBufferTest, ATotalBeyondThirtyTwoBitsFails) {
    ByteBuffer buffer = ByteBuffer::empty(256);
    uint8_t byte = 1;
    ASSERT_EQ(ByteBuffer::append(&context, &buffer, &byte, 1), 1u);
    ByteBuffer::reserve(&context, &buffer, UINT32_MAX);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0u);
}

}  // namespace
