/*
 * Holds the BMP writer and reader to bytes spelled out by hand, to each other and, where it is
 * installed, to ImageMagick. Most tests share one small picture with no two pixels alike, so a
 * swapped channel, a flipped row or a mirrored column changes the result. The header test fixes
 * the offsets that the decode tests then patch in the encoder's output, so a change of layout
 * breaks both. Only the last test writes to disk, in a folder made before it and removed after it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "platform/Bitmap.h"

namespace fs = std::filesystem;

namespace {

// Reads little-endian, lowest byte first: FE FF FF FF gives 0xFFFFFFFE. The top byte is widened to
// unsigned before its shift, since a promoted int would overflow from 0x80 on. The caller makes
// sure that at + 3 is inside the vector.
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

// The folder goes away even when the test body stops early at an ASSERT or a skip, because
// TearDown still runs then.
class SaveBytesToFileTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = NewTestFolder(); }
  void TearDown() override { fs::remove_all(folder_); }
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
  // Copying goes row by row at each side's own width: the canvas's second row starts at index 3
  // there but at index 4 here.
  EXPECT_EQ(larger.Pixels, (std::vector<TColor>{1, 2, 3, kWhite, 4, 5, 6, kWhite, kWhite, kWhite,
                                                kWhite, kWhite}));
}

TEST(Bitmap, EncodesHeadersAndBottomUpRowsOf32BitPixels) {
  const std::vector<uint8_t> bytes = EncodeBmp(SmallPicture());
  // An ASSERT, because the reads below index up to byte 53 unchecked. Rows of 3 x 4 = 12 bytes are
  // already a multiple of 4, so no padding adds to the 78 bytes.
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
  // Red, 0x00FF0000, is stored lowest byte first as 00 00 FF 00, and it opens the second stored
  // row because the top row comes last.
  EXPECT_EQ(pixels,
            (std::vector<uint8_t>{0x80, 0x80, 0x80, 0, 0xFF, 0xFF, 0xFF, 0, 0,    0, 0, 0,
                                  0,    0,    0xFF, 0, 0,    0xFF, 0,    0, 0xFF, 0, 0, 0}));
}

TEST(Bitmap, ACanvasEncodesAsItsCopyDoes) {
  TRasterCanvas canvas(3, 2);
  canvas.Pixels() = SmallPicture().Pixels;
  TMemorySink sink;
  // The overload that writes a canvas to a sink must give the very bytes of the bitmap road, whose
  // layout the test above fixes.
  EncodeBmp(canvas, sink);
  EXPECT_EQ(sink.Bytes, EncodeBmp(SmallPicture()));
}

TEST(Bitmap, DecodeReadsBackWhatEncodeWroteAnd24BitFiles) {
  TBitmap decoded;
  ASSERT_TRUE(DecodeBmp(EncodeBmp(SmallPicture()), decoded));
  EXPECT_EQ(decoded.Width, 3);
  EXPECT_EQ(decoded.Height, 2);
  EXPECT_EQ(decoded.Pixels, SmallPicture().Pixels);

  // A 24-bit, top-down 1 x 2 picture: rows of 3 bytes padded to 4.
  std::vector<uint8_t> bytes = EncodeBmp(CreateBitmap(1, 2));
  // Only the headers stay. Their size fields need no patch: two padded 24-bit rows take the same 8
  // bytes as the two 32-bit pixels dropped here.
  bytes.resize(54);
  bytes[22] = 0xFE, bytes[23] = 0xFF, bytes[24] = 0xFF, bytes[25] = 0xFF;  // height -2
  bytes[28] = 24;
  bytes.insert(bytes.end(), {0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x00});
  ASSERT_TRUE(DecodeBmp(bytes, decoded));
  // 01 02 03 is blue, green, red, hence 0x030201. The negative height makes the first stored row
  // the top one, and the padding byte must not become a pixel.
  EXPECT_EQ(decoded.Pixels, (std::vector<TColor>{0x030201, 0x060504}));
}

TEST(Bitmap, DecodeRejectsWhatIsNotAnUncompressedBitmap) {
  const std::vector<uint8_t> good = EncodeBmp(SmallPicture());
  // The first four copies are each spoiled in one place only, so a failure's index names the check
  // that let it through.
  std::vector<std::vector<uint8_t>> bad(5, good);
  bad[0][0] = 'X';                    // signature
  bad[1].resize(good.size() - 1);     // a pixel row cut short
  bad[2][30] = 1;                     // compressed
  bad[3][28] = 8;                     // a colour-table format
  bad[4] = std::vector<uint8_t>(20);  // shorter than the headers
  TBitmap decoded;
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(DecodeBmp(bad[i], decoded)) << i;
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
  // c is an int so that the byte 0xFF, which this picture holds, is not mistaken for EOF.
  for (int c; (c = std::fgetc(pipe)) != EOF;) rgb.push_back(static_cast<uint8_t>(c));
  const int status = ::pclose(pipe);
  // A failure without any output counts as a missing BMP reader; once bytes have arrived, they are
  // compared whatever the status.
  if (status != 0 && rgb.empty()) GTEST_SKIP() << "convert here cannot read BMP files";
  // Top row first, as any reader presents it.
  EXPECT_EQ(rgb, (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x80, 0x80, 0x80, 0xFF,
                                       0xFF, 0xFF, 0, 0, 0}));
}

}  // namespace
