#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PngDecode.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/PngEncoder.h"

namespace {

// A canvas whose pixels all differ from their neighbours: lines in greys and colours over
// white, so a swapped channel, a shifted row or a lost column shows.
TRasterCanvas DrawnCanvas(int width, int height) {
  TRasterCanvas canvas(width, height);
  const TColor pens[] = {0x00FF0000, 0x0000FF00, 0x000000FF, GreyColor(86), kBlack};
  int pen = 0;
  for (int y = 0; y < height; y += 3) {
    canvas.SetPenColor(pens[pen++ % 5]);
    canvas.MoveTo(0, y);
    canvas.LineTo(width, height - 1 - y);
  }
  canvas.SetPenColor(0x00123456);
  canvas.MoveTo(width - 1, 0);
  canvas.LineTo(width - 1, height);
  return canvas;
}

// The picture as "Save" takes it: the BMP of the canvas copy, read back.
TBitmap BmpPicture(const TRasterCanvas& canvas, int width, int height) {
  TBitmap bitmap = CreateBitmap(width, height);
  CopyCanvasToBitmap(canvas, bitmap);
  TBitmap decoded;
  EXPECT_TRUE(DecodeBmp(EncodeBmp(bitmap), decoded));
  return decoded;
}

// Takes limit bytes, then fails as a full disk does.
class TFailingSink final : public TByteSink {
 public:
  explicit TFailingSink(size_t limit) : limit_(limit) {}
  void Write(const void*, size_t size) override {
    if (taken_ + size > limit_) RaiseError(kStreamWriteError);
    taken_ += size;
  }

 private:
  size_t limit_;
  size_t taken_ = 0;
};

struct TPictureCase {
  const char* Name;
  int CanvasWidth, CanvasHeight;
  int Width, Height;
};

class PngEncoderPicture : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(PngEncoderPicture, DecodesToBmpPixels) {
  const TPictureCase& c = GetParam();
  const TRasterCanvas canvas = DrawnCanvas(c.CanvasWidth, c.CanvasHeight);
  TMemorySink sink;
  EncodePng(canvas, c.Width, c.Height, sink);
  TBitmap png;
  ASSERT_TRUE(DecodePng(sink.Bytes, png));
  const TBitmap bmp = BmpPicture(canvas, c.Width, c.Height);
  ASSERT_EQ(png.Width, bmp.Width);
  ASSERT_EQ(png.Height, bmp.Height);
  for (int y = 0; y < bmp.Height; ++y) {
    for (int x = 0; x < bmp.Width; ++x) {
      const size_t at = static_cast<size_t>(y) * bmp.Width + x;
      ASSERT_EQ(png.Pixels[at], bmp.Pixels[at]) << "at (" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngEncoderPicture,
                         ::testing::Values(TPictureCase{"PictureIsTheCanvas", 878, 651, 878, 651},
                                           TPictureCase{"OnePixel", 1, 1, 1, 1},
                                           TPictureCase{"CanvasCroppedToAPart", 40, 30, 17, 9},
                                           TPictureCase{"WhiteBeyondTheCanvas", 20, 10, 33, 25},
                                           TPictureCase{"WiderButShorter", 20, 30, 33, 12}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(PngEncoder, EmptyPictureIsRefusedWithItsSize) {
  const TRasterCanvas canvas(10, 10);
  for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
    TMemorySink sink;
    try {
      EncodePng(canvas, width, height, sink);
      ADD_FAILURE() << width << " x " << height << " was encoded";
    } catch (const EError& error) {
      EXPECT_EQ(error.Message(), EmptyPngPictureMessage(width, height));
    }
    EXPECT_TRUE(sink.Bytes.empty());
  }
  EXPECT_EQ(EmptyPngPictureMessage(0, 5), "Cannot write an empty picture (0 x 5 pixels) as PNG");
}

// The sink's own error comes through libpng unchanged, wherever the bytes stop: in the
// signature, in the header, among the rows, at the end. (Under the sanitizers a leak or a
// jump over a live object would show here.)
TEST(PngEncoder, SinkFailurePropagatesAsTheSinkRaisedIt) {
  const TRasterCanvas canvas = DrawnCanvas(300, 200);
  TMemorySink whole;
  EncodePng(canvas, 300, 200, whole);
  for (const size_t limit :
       {size_t{0}, size_t{8}, size_t{40}, whole.Bytes.size() / 2, whole.Bytes.size() - 1}) {
    TFailingSink sink(limit);
    try {
      EncodePng(canvas, 300, 200, sink);
      ADD_FAILURE() << "no failure with room for " << limit << " bytes";
    } catch (const EError& error) {
      EXPECT_EQ(error.Message(), kStreamWriteError) << limit;
    }
  }
  TFailingSink roomy(whole.Bytes.size());
  EXPECT_NO_THROW(EncodePng(canvas, 300, 200, roomy));
}

}  // namespace
