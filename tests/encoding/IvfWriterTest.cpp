// The IVF writer: header bytes, frame records, counting, and failed writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "MediaRead.h"
#include "VpxVideoWriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using encoding_test::ReadAll;

// Gives each test a fresh directory and a path for the IVF output, and removes both afterwards.
class IvfWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = encoding_test::MakeTestDir("ivfwriter");
    path_ = (dir_ / "clip.video").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every writer in these tests is opened with the VP8 fourcc, and only size and rate vary.
  static pndw::VpxVideoInfo Info(int w, int h, int num, int den) {
    return {pndw::kVP8Fourcc, w, h, num, den};
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(IvfWriter, HeaderOf1080pAt2997HasRateFieldsReversed) {
  const auto info = Info(1920, 1080, 30000, 1001);
  auto* w = pndw::vpx_video_writer_open(path_.c_str(), pndw::kContainerIVF, &info);
  ASSERT_NE(w, nullptr);
  const uint8_t frame[3] = {1, 2, 3};
  // Each successful frame write answers 1 and adds to the frame count the header reports.
  ASSERT_EQ(pndw::vpx_video_writer_write_frame(w, frame, 3, 0), 1);
  ASSERT_EQ(pndw::vpx_video_writer_write_frame(w, frame, 3, 1), 1);
  pndw::vpx_video_writer_close(w);

  const Bytes golden = {0x44, 0x4B, 0x49, 0x46, 0x00, 0x00, 0x20, 0x00, 0x56, 0x50, 0x38,
                        0x30, 0x80, 0x07, 0x38, 0x04, 0xE9, 0x03, 0x00, 0x00, 0x30, 0x75,
                        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes file = ReadAll(path_);
  // The file holds the 32-byte header plus two records, each a 12-byte record header followed by 3
  // data bytes.
  ASSERT_EQ(file.size(), 32u + 2 * (12 + 3));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), golden);
  // Second record: size 3, timestamp 1, the data.
  const Bytes record = {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  // 47 is 32 + 15, the start of the second record.
  EXPECT_EQ(Bytes(file.begin() + 47, file.end()), record);
}

TEST_F(IvfWriter, IntegerRateKeepsOneAtOffset16) {
  const auto info = Info(320, 240, 25, 1);
  // Container 0 is accepted in the same way as kContainerIVF, and closing writes the header even
  // with no frames.
  pndw::vpx_video_writer_close(pndw::vpx_video_writer_open(path_.c_str(), 0, &info));
  const Bytes file = ReadAll(path_);
  ASSERT_EQ(file.size(), 32u);  // no frames: exactly the header, count 0
  EXPECT_EQ(Bytes(file.begin() + 16, file.end()),
            (Bytes{1, 0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(IvfWriter, TimestampIsSplitLowWordFirst) {
  const auto info = Info(16, 16, 30, 1);
  auto* w = pndw::vpx_video_writer_open(path_.c_str(), 0, &info);
  ASSERT_NE(w, nullptr);
  const uint8_t frame[1] = {0xAB};
  // A timestamp of 2^32 + 5 is stored as low word 5 followed by high word 1.
  ASSERT_EQ(pndw::vpx_video_writer_write_frame(w, frame, 1, (int64_t{1} << 32) + 5), 1);
  pndw::vpx_video_writer_close(w);
  const Bytes file = ReadAll(path_);
  EXPECT_EQ(Bytes(file.begin() + 32, file.end()),
            (Bytes{1, 0, 0, 0, 0x05, 0, 0, 0, 0x01, 0, 0, 0, 0xAB}));
}

TEST_F(IvfWriter, RefusesOtherContainersAndUnopenablePaths) {
  const auto info = Info(16, 16, 30, 1);
  // Container 1 is refused before any file is created.
  EXPECT_EQ(pndw::vpx_video_writer_open(path_.c_str(), 1, &info), nullptr);
  EXPECT_FALSE(fs::exists(path_));
  const std::string missing = (dir_ / "no-such-dir" / "x.video").string();
  EXPECT_EQ(pndw::vpx_video_writer_open(missing.c_str(), 0, &info), nullptr);
  pndw::vpx_video_writer_close(nullptr);  // closing no writer is harmless
}

TEST_F(IvfWriter, ReopeningTruncatesAnOlderFile) {
  { std::ofstream(path_, std::ios::binary) << std::string(1000, 'x'); }
  const auto info = Info(16, 16, 30, 1);
  pndw::vpx_video_writer_close(pndw::vpx_video_writer_open(path_.c_str(), 0, &info));
  EXPECT_EQ(fs::file_size(path_), 32u);
}

// A frame whose data cannot be written in full answers 0 and is not counted,
// while its record header is already in the file. The write is made to fail
// with a file-size limit, in a child process so the limit stays there.
TEST_F(IvfWriter, FrameWhoseWriteFailsIsNotCounted) {
  const std::string path = path_;
  const auto info = Info(16, 16, 30, 1);
  // Header 32 + first record 12 + 10 + second header 12 = 66; the limit cuts
  // the second frame's 100000 bytes short.
  constexpr rlim_t kLimit = 32 + 22 + 12 + 50;
  auto writeUnderLimit = [&] {
    // Ignoring SIGXFSZ turns writing past the limit into a short write instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto* w = pndw::vpx_video_writer_open(path.c_str(), 0, &info);
    const std::vector<uint8_t> small(10, 7), big(100000, 9);
    const int first = pndw::vpx_video_writer_write_frame(w, small.data(), small.size(), 0);
    const int second = pndw::vpx_video_writer_write_frame(w, big.data(), big.size(), 1);
    const uint32_t counted = w->frame_count;
    pndw::vpx_video_writer_close(w);
    // _exit skips the child's normal exit path, and the exit code tells the parent whether all
    // three checks held.
    _exit(first == 1 && second == 0 && counted == 1 ? 0 : 1);
  };
  // The lambda runs in a separate death-test process, so the lowered file-size limit never reaches
  // the parent.
  EXPECT_EXIT(writeUnderLimit(), ::testing::ExitedWithCode(0), "");
  const Bytes file = ReadAll(path);
  ASSERT_GE(file.size(), 66u);
  // Offset 24 of the header holds the frame count.
  EXPECT_EQ(file[24], 1) << "the header counts only the frame written in full";
  // Bytes 54 to 58 are the second record's size field, right after the header and the 22-byte
  // first record.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 58), (Bytes{0xA0, 0x86, 0x01, 0x00}))
      << "the failed frame's record header (size 100000) is in the file";
}

}  // namespace
