#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A 3 x 2 picture whose every pixel differs: red, green, blue over grey, white, black.
TBitmap SmallPicture() {
  TBitmap bitmap = CreateBitmap(3, 2);
  bitmap.Pixels = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080, 0x00FFFFFF, 0x00000000};
  return bitmap;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ErrorOf(const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    SaveBytesToFile(path, bytes);
  } catch (const EError& error) {
    return error.Message();
  }
  return "";
}

class SaveBytesToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bitmap-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Names in the folder, so a test sees any temporary file left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder_;
};

TEST(Bitmap, CreateIsWhiteAndCopyTakesTheCanvasOneToOne) {
  const TBitmap white = CreateBitmap(4, 3);
  EXPECT_EQ(white.Width, 4);
  EXPECT_EQ(white.Height, 3);
  EXPECT_EQ(white.Pixels, std::vector<TColor>(12, kWhite));

  TRasterCanvas canvas(3, 2);
  canvas.Pixels() = {1, 2, 3, 4, 5, 6};
  TBitmap same = CreateBitmap(3, 2);
  CopyCanvasToBitmap(canvas, same);
  EXPECT_EQ(same.Pixels, canvas.Pixels());
  TBitmap larger = CreateBitmap(4, 3);  // what the canvas does not cover stays white
  CopyCanvasToBitmap(canvas, larger);
  EXPECT_EQ(larger.Pixels, (std::vector<TColor>{1, 2, 3, kWhite, 4, 5, 6, kWhite, kWhite, kWhite,
                                                kWhite, kWhite}));
}

TEST(Bitmap, EncodesHeadersAndBottomUpRowsOf32BitPixels) {
  const std::vector<uint8_t> bytes = EncodeBmp(SmallPicture());
  ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(U32At(bytes, 2), bytes.size());  // file size
  EXPECT_EQ(U32At(bytes, 6), 0u);            // the two reserved words
  EXPECT_EQ(U32At(bytes, 10), 54u);          // pixel offset
  EXPECT_EQ(U32At(bytes, 14), 40u);          // information header size
  EXPECT_EQ(U32At(bytes, 18), 3u);           // width
  EXPECT_EQ(U32At(bytes, 22), 2u);           // positive height: bottom-up
  EXPECT_EQ(U16At(bytes, 26), 1u);           // planes
  EXPECT_EQ(U16At(bytes, 28), 32u);          // bits per pixel
  EXPECT_EQ(U32At(bytes, 30), 0u);           // no compression
  EXPECT_EQ(U32At(bytes, 34), 24u);          // pixel data size
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(U32At(bytes, at), 0u) << at;
  // Bottom row first, B G R 0.
  const std::vector<uint8_t> pixels(bytes.begin() + 54, bytes.end());
  EXPECT_EQ(pixels,
            (std::vector<uint8_t>{0x80, 0x80, 0x80, 0, 0xFF, 0xFF, 0xFF, 0, 0,    0, 0, 0,
                                  0,    0,    0xFF, 0, 0,    0xFF, 0,    0, 0xFF, 0, 0, 0}));
}

TEST(Bitmap, DecodeReadsBackWhatEncodeWroteAnd24BitFiles) {
  TBitmap decoded;
  ASSERT_TRUE(DecodeBmp(EncodeBmp(SmallPicture()), decoded));
  EXPECT_EQ(decoded.Width, 3);
  EXPECT_EQ(decoded.Height, 2);
  EXPECT_EQ(decoded.Pixels, SmallPicture().Pixels);

  // A 24-bit, top-down 1 x 2 picture: rows of 3 bytes padded to 4.
  std::vector<uint8_t> bytes = EncodeBmp(CreateBitmap(1, 2));
  bytes.resize(54);
  bytes[22] = 0xFE, bytes[23] = 0xFF, bytes[24] = 0xFF, bytes[25] = 0xFF;  // height -2
  bytes[28] = 24;
  bytes.insert(bytes.end(), {0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x00});
  ASSERT_TRUE(DecodeBmp(bytes, decoded));
  EXPECT_EQ(decoded.Pixels, (std::vector<TColor>{0x030201, 0x060504}));
}

TEST(Bitmap, DecodeRejectsWhatIsNotAnUncompressedBitmap) {
  const std::vector<uint8_t> good = EncodeBmp(SmallPicture());
  std::vector<std::vector<uint8_t>> bad(5, good);
  bad[0][0] = 'X';                    // signature
  bad[1].resize(good.size() - 1);     // a pixel row cut short
  bad[2][30] = 1;                     // compressed
  bad[3][28] = 8;                     // a colour-table format
  bad[4] = std::vector<uint8_t>(20);  // shorter than the headers
  TBitmap decoded;
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(DecodeBmp(bad[i], decoded)) << i;
}

TEST_F(SaveBytesToFileTest, WritesAndReplacesWithoutLeavingTemporaries) {
  const fs::path target = folder_ / "picture.bmp";
  SaveBytesToFile(target, {1, 2, 3});
  EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{1, 2, 3}));
  WriteFile(target, "an older and longer picture");
  SaveBytesToFile(target, {9});
  EXPECT_EQ(ReadFile(target), std::vector<uint8_t>{9});
  EXPECT_EQ(Entries(), std::vector<std::string>{"picture.bmp"});

  // A new file gets the usual permissions, not the temporary's private ones.
  const mode_t mask = ::umask(022);
  SaveBytesToFile(folder_ / "fresh.bmp", {1});
  ::umask(mask);
  EXPECT_EQ(fs::status(folder_ / "fresh.bmp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(SaveBytesToFileTest, ALinkedFileGetsThePictureAndTheLinkStays) {
  WriteFile(folder_ / "real.bmp", "old");
  fs::create_symlink("real.bmp", folder_ / "link.bmp");
  SaveBytesToFile(folder_ / "link.bmp", {7, 7});
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.bmp"));
  EXPECT_EQ(ReadFile(folder_ / "real.bmp"), (std::vector<uint8_t>{7, 7}));
}

TEST_F(SaveBytesToFileTest, UncreatableFilesAreReportedWithTheirPath) {
  WriteFile(folder_ / "plain", "x");
  fs::create_directory(folder_ / "sub");
  const std::string cases[] = {
      (folder_ / "missing" / "a.bmp").string(),  // no such folder
      (folder_ / "plain" / "a.bmp").string(),    // a file where a folder should be
      (folder_ / "sub").string(),                // a folder where the file should be
      "",
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(ErrorOf(path, {1}), CannotCreateFileMessage(path)) << path;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"plain", "sub"}));
  EXPECT_TRUE(fs::is_empty(folder_ / "sub"));
}

TEST_F(SaveBytesToFileTest, AReadOnlyFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const fs::path target = folder_ / "locked.bmp";
  WriteFile(target, "keep");
  fs::permissions(target, fs::perms::owner_read);
  EXPECT_EQ(ErrorOf(target, {1}), CannotCreateFileMessage(target.string()));
  EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(SaveBytesToFileTest, AWritableFileInAClosedFolderIsKeptWhole) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any folder";
  const fs::path target = folder_ / "picture.bmp";
  WriteFile(target, "old picture");
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string error = ErrorOf(target, {5, 6});
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(error, CannotCreateFileMessage(target.string()));
  const std::string old = "old picture";
  EXPECT_EQ(ReadFile(target), std::vector<uint8_t>(old.begin(), old.end()));
}

// A write that fails part-way (the file size limit stands in for a full disk) reports
// "Stream write error", removes the partial temporary file and keeps the old picture. The
// limit is set in a child process so this test process keeps its own.
TEST_F(SaveBytesToFileTest, AWriteFailingPartWayKeepsTheOldFile) {
  const fs::path target = folder_ / "picture.bmp";
  WriteFile(target, "old picture");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = ErrorOf(target, std::vector<uint8_t>(100000, 0xAB));
    ::_exit(message == kStreamWriteError ? 0 : message.empty() ? 2 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message, 2: no error";
  EXPECT_EQ(ReadFile(target),
            (std::vector<uint8_t>{'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
  EXPECT_EQ(Entries(), std::vector<std::string>{"picture.bmp"});
}

// An independent reader (ImageMagick) sees the same size and colours.
TEST_F(SaveBytesToFileTest, ImageMagickReadsTheSavedPicture) {
  if (::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const fs::path target = folder_ / "picture.bmp";
  SaveBytesToFile(target, EncodeBmp(SmallPicture()));
  const std::string command =
      "/usr/bin/convert '" + target.string() + "' -depth 8 -alpha off rgb:- 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<uint8_t> rgb;
  for (int c; (c = std::fgetc(pipe)) != EOF;) rgb.push_back(static_cast<uint8_t>(c));
  const int status = ::pclose(pipe);
  if (status != 0 && rgb.empty()) GTEST_SKIP() << "convert here cannot read BMP files";
  // Top row first, as any reader presents it.
  EXPECT_EQ(rgb, (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x80, 0x80, 0x80, 0xFF,
                                       0xFF, 0xFF, 0, 0, 0}));
}

}  // namespace
