// The Ogg Opus writer: header packets byte for byte, and the page structure
// read back with libogg's own page reader.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "MediaRead.h"
#include "OggWriter.h"
#include "StreamInfo.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using encoding_test::ReadOggPages;

// Each test gets its own folder from MakeTestDir, deleted again in TearDown, and path_ is the file
// inside it that the writer is given.
class OggWriterFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = encoding_test::MakeTestDir("oggwriter");
    path_ = (dir_ / "clip.audio").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

// One channel layout paired with the whole identification packet the writer is expected to produce
// for it.
struct IdHeaderCase {
  PrAudioChannelType type;
  Bytes expected;
};

TEST(OggHeaders, IdentificationHeaderPerLayout) {
  const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1};
  // Every case shares the nine leading bytes, the magic and version 1, so only the tail after them
  // differs per layout.
  auto with = [&](std::initializer_list<uint8_t> rest) {
    Bytes b = head;
    b.insert(b.end(), rest);
    return b;
  };
  // Pre-skip 312 = 0x138, rate 48000 = 0xBB80, gain 0.
  const IdHeaderCase cases[] = {
      {kPrAudioChannelType_Mono, with({1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0})},
      {kPrAudioChannelType_Stereo, with({2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0})},
      {4, with({2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0})},  // unknown type: stereo
      {kPrAudioChannelType_51,
       with({6, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 1, 4, 2, 0, 4, 1, 2, 3, 5})},
  };
  // Tail layout: channel count, pre-skip (2 bytes LE), rate (4 bytes LE), gain (2 bytes), mapping
  // family. For 5.1 the tail adds family 1, 4 streams, 2 coupled and a six-entry channel map,
  // giving 9+18 = 27 bytes against 19 for mono and stereo.
  for (const auto& c : cases) {
    SCOPED_TRACE("channel type " + std::to_string(c.type));
    // n is the number of bytes written, so comparing out[0, n) checks the header's length as well
    // as its bytes.
    unsigned char out[pndw::OggWriter::kMaxIDHeaderSize] = {};
    const int n = pndw::OggWriter::CreateOGGIDHeader(out, pndw::StreamInfo(c.type), 312);
    EXPECT_EQ(Bytes(out, out + n), c.expected);
  }
}

// The 24 bytes are the tag magic, a little-endian vendor length of 8, the 8 vendor bytes and a
// zero comment count.
TEST(OggHeaders, CommentHeaderIsTheFixed24Bytes) {
  unsigned char out[pndw::OggWriter::kCommentHeaderSize];
  pndw::OggWriter::CreateOggCommentHeader(out);
  const Bytes expected = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 8,   0,   0,   0,
                          'P', 'N', 'D', 'W', 'O', 'g', 'g', '!', 0,   0,   0,   0};
  EXPECT_EQ(Bytes(out, out + 24), expected);
}

// 500 packets of 960 samples give 2 header pages plus 500 audio pages, 502 in all.
TEST_F(OggWriterFile, HeadersOnTwoPagesThenOnePacketPerPage) {
  const Bytes audio = {0xF8, 0xFF, 0xFE};  // any bytes: the writer does not look inside
  {
    pndw::OggWriter writer(path_, pndw::StreamInfo(kPrAudioChannelType_Stereo), 312);
    // Only the last call, i == 499, passes true, so exactly one page should carry the
    // end-of-stream flag.
    for (int i = 0; i < 500; ++i) writer.WriteSamples(audio.data(), 3, 960, i == 499);
  }
  const auto pages = ReadOggPages(path_);
  ASSERT_EQ(pages.size(), 502u);
  const int serial = pages[0].serial;
  EXPECT_GE(serial, 0);
  EXPECT_LE(serial, 4096);

  ASSERT_EQ(pages[0].packets.size(), 1u);
  EXPECT_TRUE(pages[0].bos);
  EXPECT_EQ(pages[0].granule, 0);
  EXPECT_EQ(pages[0].packets[0].size(), 19u);
  ASSERT_EQ(pages[1].packets.size(), 1u);
  EXPECT_FALSE(pages[1].bos);
  EXPECT_EQ(pages[1].granule, 0);
  EXPECT_EQ(Bytes(pages[1].packets[0].begin(), pages[1].packets[0].begin() + 8),
            (Bytes{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'}));

  // The headers take pages 0 and 1, so audio page i carries packet i-2. Its granule is therefore
  // 960*(i-1): page 2 gives 960 and page 501 gives 480000.
  for (size_t i = 2; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    ASSERT_EQ(pages[i].packets.size(), 1u);
    EXPECT_EQ(pages[i].packets[0], audio);
    EXPECT_EQ(pages[i].serial, serial);
    EXPECT_EQ(pages[i].sequence, static_cast<long>(i));
    // Granules count the samples handed in, without the pre-skip.
    EXPECT_EQ(pages[i].granule, static_cast<int64_t>(960 * (i - 1)));
    EXPECT_EQ(pages[i].eos, i == pages.size() - 1);
  }
  EXPECT_EQ(pages.back().granule, 480000);
}

// With no samples written, closing leaves only the two header pages. The 27-byte ID packet is the
// 5.1 form with its channel map.
TEST_F(OggWriterFile, NoAudioLeavesTwoPagesWithoutEndOfStream) {
  { pndw::OggWriter writer(path_, pndw::StreamInfo(kPrAudioChannelType_51), 312); }
  const auto pages = ReadOggPages(path_);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].eos);
  EXPECT_FALSE(pages[1].eos);
  EXPECT_EQ(pages[0].packets.at(0).size(), 27u);
}

// Granule positions run past 2^32 samples (about 25 hours at 48 kHz)
// without wrapping.
TEST_F(OggWriterFile, GranulePositionDoesNotWrapAt32Bits) {
  const Bytes audio = {0xF8, 0xFF, 0xFE};
  {
    pndw::OggWriter writer(path_, pndw::StreamInfo(kPrAudioChannelType_Stereo), 312);
    // Three calls add up to 2*0xFFFFFFFF+960 = 8589935550 samples, past 2^32, so any 32-bit
    // truncation would show in pages 3 and 4.
    writer.WriteSamples(audio.data(), 3, 0xFFFFFFFFu, false);
    writer.WriteSamples(audio.data(), 3, 960, false);
    writer.WriteSamples(audio.data(), 3, 0xFFFFFFFFu, true);
  }
  const auto pages = ReadOggPages(path_);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages[2].granule, int64_t{0xFFFFFFFF});
  EXPECT_EQ(pages[3].granule, int64_t{0xFFFFFFFF} + 960);
  EXPECT_EQ(pages[4].granule, 2 * int64_t{0xFFFFFFFF} + 960);
  EXPECT_TRUE(pages[4].eos);
}

// Each writer overwrites the same path, and the serial is read from the first page of each new
// file.
TEST_F(OggWriterFile, SerialNumbersAreDrawnPerStream) {
  std::set<int> serials;
  for (int i = 0; i < 16; ++i) {
    { pndw::OggWriter writer(path_, pndw::StreamInfo(kPrAudioChannelType_Mono), 0); }
    const int serial = ReadOggPages(path_).at(0).serial;
    EXPECT_GE(serial, 0);
    EXPECT_LE(serial, 4096);
    serials.insert(serial);
  }
  // Sixteen draws from 4097 values repeat all the same with odds of ~1e-54.
  EXPECT_GT(serials.size(), 1u);
}

// The "missing" folder is never created, so opening fails, and the whole user-facing message is
// compared verbatim.
TEST_F(OggWriterFile, UnopenablePathThrowsTheUserText) {
  const std::string bad = (dir_ / "missing" / "clip.audio").string();
  try {
    pndw::OggWriter writer(bad, pndw::StreamInfo(kPrAudioChannelType_Stereo), 312);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Couldn't open the output file: " + bad +
                  "\n\tPerhaps it is an invalid pathname, or the file exists and is already in "
                  "use\n\tTry renaming your output file or closing all other programs");
  }
}

}  // namespace

namespace {

// A file that stops taking bytes (a full disk; here a file-size limit, in a
// child process so the limit stays there) is an error naming the file and
// the system's reason, at the packet that did not fit or at the close that
// flushed the last bytes; never a quietly short file.
TEST_F(OggWriterFile, WriteFailuresThrowNamingTheFileAndTheReason) {
  struct Case {
    const char* label;
    rlim_t limit;
    int packets;  // written before the close
  };
  // Both cases use a 6000-byte size limit. The labels give where the failure is meant to surface,
  // during WriteSamples or at Close, and both expect the same message.
  for (const Case& c : {Case{"packet", 6000, 1000}, Case{"close", 6000, 25}}) {
    SCOPED_TRACE(c.label);
    auto writeUnderLimit = [&] {
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
      // of killing the child.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::string message;
      try {
        pndw::OggWriter writer(path_, pndw::StreamInfo(kPrAudioChannelType_Stereo), 312);
        const std::vector<unsigned char> packet(240, 0x5A);
        for (int i = 0; i < c.packets; ++i) {
          writer.WriteSamples(packet.data(), static_cast<long>(packet.size()), 960, i + 1 == c.packets);
        }
        writer.Close();
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
      // _exit leaves the child without running destructors or atexit handlers. Exit code 0 only if
      // the caught text matches exactly; no exception, or any other text, gives 1.
      _exit(message == "Couldn't write the audio file " + path_ +
                           "\n\tFile too large\n\tCheck that the disk has free space and retry the export."
                ? 0
                : 1);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the file-size limit and the signal
    // setting never reach the test runner.
    EXPECT_EXIT(writeUnderLimit(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
