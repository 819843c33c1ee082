// --render's picture types: the target's extension picks PNG, SVG or BMP; '-', a FIFO and a
// name without an extension get BMP. Every type holds the picture of the BMP render.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PngDecode.h"
#include "platform/Bitmap.h"
#include "shell/ChildProcess.h"
#include "shell/SvgReading.h"

namespace {

// A cube turned and moved so that some edges run off the picture.
constexpr const char* kModel =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nv 3 -1 0\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nl 7 9\n";

// Picture bytes travel in std::string here, both from ReadFile and from the child's output, while
// the decoders take a vector of uint8_t. The copy goes by length, so zero bytes inside a picture
// do not cut it short.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The SVG's segments drawn again on a white picture of its size.
bool ReplaySvg(const std::vector<uint8_t>& bytes, TBitmap& bitmap) {
  TSvgPicture svg;
  // A drawing without segments counts as a failure, as does one without its white background. On
  // false, bitmap keeps what it held.
  if (!ReadSvg(bytes, svg) || svg.Segments.empty() || !svg.WhiteBackground) return false;
  // The canvas takes its size from the SVG itself, so the later width and height checks test what
  // the SVG declares.
  TRasterCanvas canvas(svg.Width, svg.Height);
  for (const TDrawnSegment& s : svg.Segments) {
    // LineTo draws with the current pen from the current position, so colour and start point are
    // set before it for every segment.
    canvas.SetPenColor(s.Color);
    canvas.MoveTo(s.X0, s.Y0);
    canvas.LineTo(s.X1, s.Y1);
  }
  bitmap = CreateBitmap(canvas.Width(), canvas.Height());
  CopyCanvasToBitmap(canvas, bitmap);
  return true;
}

enum class TTarget { File, StandardOutput, Fifo };
enum class TExpected { Bmp, Png, Svg };

// One row pairs a target with the type its bytes must decode as. Kind decides how the target is
// prepared and where the bytes are collected.
struct TTypeCase {
  const char* Name;
  const char* Target;  // a name in the test folder, or "-"
  TTarget Kind;
  TExpected Type;
};

class RenderPictureType : public ::testing::TestWithParam<TTypeCase> {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    WriteFile(folder_ / "model.obj", kModel);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The reference and the tested picture both come through here, with the same size, scale and
  // model, which is what makes a comparison of pixels meaningful.
  TRun Render(const std::string& target) {
    // A small picture: a FIFO takes it whole before anyone reads.
    return RunProject1({"--render", target, "--width", "140", "--height", "110", "--scale", "0.9",
                        (folder_ / "model.obj").string()},
                       folder_);
  }

  fs::path folder_;
};

TEST_P(RenderPictureType, HoldsTheBmpRendersPicture) {
  const TTypeCase& c = GetParam();
  const TRun reference = Render((folder_ / "reference.bmp").string());
  ASSERT_EQ(reference.Status, 0) << reference.Err;
  TBitmap expected;
  ASSERT_TRUE(DecodeBmp(Bytes(ReadFile(folder_ / "reference.bmp")), expected));

  std::vector<uint8_t> bytes;
  const fs::path target = folder_ / c.Target;
  TRun run;
  switch (c.Kind) {
    case TTarget::File:
      // "a.d/picture" needs its folder a.d made first. For a plain name the parent is the test
      // folder, and the call changes nothing.
      fs::create_directories(target.parent_path());
      run = Render(target.string());
      bytes = Bytes(ReadFile(target));
      break;
    case TTarget::StandardOutput:
      run = Render("-");
      bytes = Bytes(run.Out);
      break;
    case TTarget::Fifo: {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      // With O_NONBLOCK the open returns at once although nobody writes yet. It has to come before
      // the render, which then finds a reader at the other end.
      const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      run = Render(target.string());
      char chunk[4096];
      // The render has ended by now, so read gives 0 once the pipe is empty and the loop stops.
      // Even at four bytes for each of 140 x 110 pixels the data would be 61,600 bytes, under the
      // 65,536 that a Linux pipe holds by default.
      for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
      }
      ::close(reader);
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO stays a FIFO";
      break;
    }
  }
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");

  TBitmap picture;
  // The decoder follows the row's expected type, not the file name: pipe.png has to decode as a
  // BMP.
  switch (c.Type) {
    case TExpected::Bmp:
      ASSERT_TRUE(DecodeBmp(bytes, picture)) << "not a BMP";
      break;
    case TExpected::Png:
      ASSERT_TRUE(DecodePng(bytes, picture)) << "not a PNG";
      break;
    case TExpected::Svg:
      ASSERT_TRUE(ReplaySvg(bytes, picture)) << "not an SVG of the drawing";
      break;
  }
  EXPECT_EQ(picture.Width, expected.Width);
  EXPECT_EQ(picture.Height, expected.Height);
  EXPECT_TRUE(picture.Pixels == expected.Pixels) << "the pictures differ";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RenderPictureType,
    ::testing::Values(TTypeCase{"Png", "picture.png", TTarget::File, TExpected::Png},
                      TTypeCase{"PngInCapitals", "PICTURE.PNG", TTarget::File, TExpected::Png},
                      TTypeCase{"Svg", "drawing.svg", TTarget::File, TExpected::Svg},
                      TTypeCase{"Bmp", "picture.bmp", TTarget::File, TExpected::Bmp},
                      TTypeCase{"NoExtension", "picture", TTarget::File, TExpected::Bmp},
                      TTypeCase{"DotFolderNoExtension", "a.d/picture", TTarget::File,
                                TExpected::Bmp},
                      TTypeCase{"StandardOutput", "-", TTarget::StandardOutput, TExpected::Bmp},
                      TTypeCase{"FifoNamedPng", "pipe.png", TTarget::Fifo, TExpected::Bmp}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
