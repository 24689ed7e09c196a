#include "platform/json_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/byte_drop.h"
#include "platform/memory_file.h"

namespace tessary::platform {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonBytes, PlaceholdersTakeTheirRangesOfThePostedBlock) {
  ByteDrop drop;
  json message = {{"kind", "invoke"},
                  {"cmd", "save_multiple_files"},
                  {"bytesToken", drop.put({1, 2, 3, 4, 5})},
                  {"args", {{"paths", {"a", "b", "c"}}, {"data", {{{"$bytes", {1, 3}}}, {{"$bytes", {0, 1}}}, {{"$bytes", {5, 0}}}}}}}};
  ASSERT_TRUE(take_posted_bytes(message, drop));
  EXPECT_EQ(message["args"]["data"], json({json::binary({2, 3, 4}), json::binary({1}), json::binary({})}));
  EXPECT_EQ(message["args"]["paths"], json({"a", "b", "c"}));
  // A block is handed over once.
  EXPECT_FALSE(drop.take(message["bytesToken"].get<std::string>()).has_value());
}

TEST(JsonBytes, AnArrayThatIsTheWholeBlockTakesItOverAndABadRangeChangesNothing) {
  std::vector<uint8_t> block(1 << 20, 7);
  const uint8_t* bytes = block.data();
  json args = {{"path", "a"}, {"buffer", {{"$bytes", {0, 1 << 20}}}}};
  ASSERT_TRUE(restore_byte_ranges(args, std::move(block)));
  EXPECT_EQ(args["buffer"].get_binary().data(), bytes);
  EXPECT_EQ(args["buffer"].get_binary().size(), size_t{1} << 20);

  json two = {{"data", {{{"$bytes", {0, 2}}}, {{"$bytes", {1, 5}}}}}};
  const json before = two;
  EXPECT_FALSE(restore_byte_ranges(two, std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(two, before);
}

TEST(JsonBytes, UnknownTokensAndRangesOutsideTheBlockAreRefused) {
  ByteDrop drop;
  json unknown = {{"bytesToken", "nope"}, {"args", json::object()}};
  EXPECT_FALSE(take_posted_bytes(unknown, drop));
  json outside = {{"bytesToken", drop.put({1, 2})}, {"args", {{"buffer", {{"$bytes", {1, 2}}}}}}};
  EXPECT_FALSE(take_posted_bytes(outside, drop));
  // Objects that only look alike stay as they are, and a message without bytes passes.
  json lookalike = {{"bytesToken", drop.put({})}, {"args", {{"a", {{"$bytes", "0"}}}, {"b", {{"$bytes", {0, 0}}, {"x", 1}}}}}};
  const json before = lookalike["args"];
  EXPECT_TRUE(take_posted_bytes(lookalike, drop));
  EXPECT_EQ(lookalike["args"], before);
  json plain = {{"kind", "invoke"}, {"args", {{"path", "x"}}}};
  EXPECT_TRUE(take_posted_bytes(plain, drop));
}

TEST(JsonBytes, RepliesGatherTheirBytesIntoOneBlockInKeyOrder) {
  ordered_json reply = ordered_json::object();
  reply["gb"] = ordered_json::binary({7, 8});
  reply["nes"] = ordered_json::binary({9});
  reply["name"] = "x";
  EXPECT_EQ(gather_binary(reply), (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(reply.dump(), R"({"gb":{"$bytes":[0,2]},"nes":{"$bytes":[2,1]},"name":"x"})");
  EXPECT_FALSE(contains_binary(reply));
}

TEST(JsonBytes, TheTextFormWritesBytesAsNumbersInKeyOrder) {
  ordered_json reply = ordered_json::object();
  reply["z"] = ordered_json::binary({0, 255});
  reply["a"] = {{"gb", ordered_json::binary({7})}, {"name", "x"}};
  EXPECT_TRUE(contains_binary(reply));
  EXPECT_EQ(binary_as_arrays(reply).dump(), R"({"z":[0,255],"a":{"gb":[7],"name":"x"}})");
  EXPECT_FALSE(contains_binary(ordered_json({1, 2, {{"a", "b"}}})));
}

}  // namespace
// The memory file a reply's block crosses in holds exactly the block, and
// nobody can write, grow or shrink it once it is handed over.
TEST(JsonBytes, ABlockCrossesAsASealedMemoryFileOfItsBytes) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3} << 20}) {
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    auto fd = sealed_memory_file(block);
    ASSERT_TRUE(fd.has_value()) << fd.error();
    auto back = read_memory_file(*fd);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, block) << size;
    EXPECT_EQ(::fcntl(*fd, F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
              F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    const uint8_t byte = 1;
    EXPECT_EQ(::pwrite(*fd, &byte, 1, 0), -1);
    EXPECT_NE(::ftruncate(*fd, static_cast<off_t>(size + 1)), 0);
    ::close(*fd);
  }
}

}  // namespace tessary::platform
