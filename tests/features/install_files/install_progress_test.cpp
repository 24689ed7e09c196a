/*
 * Sends byte counts and messages through the progress channel and checks what the receiver hands
 * out. Counts that wait next to each other arrive as one sum, while a message keeps its place and
 * so separates the sums before and after it.
 */
#include "features/install_files/install_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary {
namespace {

// What the receiver takes, as text: "bytes N" or the message's token.
std::vector<std::string> drain(InstallProgressReceiver& receiver) {
  std::vector<std::string> taken;
  while (auto item = receiver.receive()) {
    if (auto* bytes = std::get_if<ReceivedBytes>(&*item)) {
      taken.push_back("bytes " + std::to_string(bytes->count));
    } else {
      taken.push_back(std::get<ProgressMessage>(*item).token);
    }
  }
  return taken;
}

TEST(InstallProgressChannel, CountsNotYetTakenAddUpAndMessagesKeepTheirPlace) {
  auto [sender, receiver] = make_install_progress_channel();
  {
    // The sender lives only in this block, so it is gone before drain starts, which loops until
    // receive() comes back empty.
    InstallProgressSender sending(std::move(sender));
    sending.send(ProgressMessage{"downloading", "a.bin"});
    for (int i = 0; i < 1000; ++i) sending.send(ReceivedBytes{64});
    sending.send(ProgressMessage{"downloading", "b.bin"});
    sending.send(ReceivedBytes{1});
    sending.send(ReceivedBytes{2});
  }
  // The thousand counts of 64 arrive as one 64000, and 1 and 2 after the second message as 3.
  EXPECT_EQ(drain(receiver), (std::vector<std::string>{"downloading", "bytes 64000", "downloading", "bytes 3"}));
}

TEST(InstallProgressChannel, ACountTakenIsNotAddedToAgain) {
  auto [sender, receiver] = make_install_progress_channel();
  sender.send(ReceivedBytes{5});
  auto first = receiver.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<ReceivedBytes>(*first).count, 5u);
  sender.send(ReceivedBytes{7});
  auto second = receiver.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<ReceivedBytes>(*second).count, 7u);
}

}  // namespace
}  // namespace tessary
