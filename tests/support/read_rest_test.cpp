/*
 * Checks that read_rest returns everything from the current position to the end, for a file read
 * whole, partly or already to its end, and for a stream that cannot seek.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "fakes/temp_folder.h"
#include "support/read_file.h"

namespace tessary {
namespace {

// A stream that cannot tell its size, as a pipe.
class Unseekable : public std::streambuf {
 public:
  // The base class fails every seek and reports the end once these characters are used up. The
  // read pointers point into this object's own text_, so a copy would still read from the
  // original.
  explicit Unseekable(std::string text) : text_(std::move(text)) { setg(text_.data(), text_.data(), text_.data() + text_.size()); }

 private:
  std::string text_;
};

TEST(ReadRest, ReadsTheRestOfAFileOrOfAStreamWithoutSize) {
  testing::TempFolder folder("tessary-read-rest");
  // 196,625 bytes: the 17 extra keep the size off a multiple of 65536, so reading in blocks of
  // that size must handle a partial last one.
  std::string content(3 * 65536 + 17, '\0');
  // As 7 is odd, each run of 256 bytes holds every byte value, including zero, newline and FF.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  testing::write_file(folder.path() / "f.bin", content);

  std::ifstream whole(folder.path() / "f.bin", std::ios::binary);
  auto bytes = read_rest<std::vector<uint8_t>>(whole);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);

  std::ifstream after(folder.path() / "f.bin", std::ios::binary);
  after.ignore(100);
  EXPECT_EQ(read_rest<std::string>(after).value(), content.substr(100));

  Unseekable buffer(content);
  std::istream pipe(&buffer);
  EXPECT_EQ(read_rest<std::string>(pipe).value(), content);

  std::ifstream empty(folder.path() / "f.bin", std::ios::binary);
  // Skips exactly the whole content without trying to read past it, so the stream is still good
  // and the result must be empty, not an error.
  empty.ignore(content.size());
  EXPECT_EQ(read_rest<std::string>(empty).value(), "");
}

}  // namespace
}  // namespace tessary
