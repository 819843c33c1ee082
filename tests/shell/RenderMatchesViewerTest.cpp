// The command line's picture is the viewer's: for the same model, settings and outer size,
// the BMP of --render equals, pixel for pixel, what the viewer window's paint box shows
// after "OK" and the first display (offscreen platform: a window with no frame).

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "shell/ChildProcess.h"
#include "shell/PaintBox.h"
#include "shell/ShellFixture.h"

namespace {

struct TSameCase {
  const char* Name;
  const char* Model;
  std::string Scale;
  int Width;
  int Height;
};

void PrintTo(const TSameCase& c, std::ostream* os) {
  *os << c.Name;
}

class RenderMatchesViewer : public ShellTest, public ::testing::WithParamInterface<TSameCase> {};

// On a mismatch both pictures are kept for a person to look at.
void KeepForInspection(const fs::path& folder, const TBitmap& rendered, const QImage& shown) {
  const fs::path kept = fs::path(::testing::TempDir()) / (folder.filename().string() + "-kept");
  fs::create_directories(kept);
  WriteFile(kept / "render.bmp", [&] {
    const std::vector<uint8_t> bytes = EncodeBmp(rendered);
    return std::string(bytes.begin(), bytes.end());
  }());
  shown.save(QString::fromStdString((kept / "viewer.png").string()));
  ADD_FAILURE() << "pictures differ; both kept in " << kept;
}

TEST_P(RenderMatchesViewer, PixelForPixel) {
  const TSameCase& c = GetParam();
  const fs::path folder = MakeTestFolder();
  const fs::path out = folder / "render.bmp";
  const TRun run =
      RunProject1({"--render", out.string(), "--scale", c.Scale, "--width", std::to_string(c.Width),
                   "--height", std::to_string(c.Height), ModelPath(c.Model)},
                  folder);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string bytes = ReadFile(out);
  TBitmap rendered;
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), rendered));

  // Qt's offscreen windows have a thin frame by default; the command line's window has none.
  form2_->setWindowFlag(Qt::FramelessWindowHint);
  form1_->Edit1->setText(QString::fromStdString(c.Scale));
  form1_->Edit4->setText(QString::number(c.Width));
  form1_->Edit5->setText(QString::number(c.Height));
  OpenViewerWith(ModelPath(c.Model));
  ASSERT_TRUE(seam_.Errors.empty()) << seam_.Errors.front().Text;
  ASSERT_EQ(form2_->OuterWidth(), c.Width);
  ASSERT_EQ(form2_->OuterHeight(), c.Height);
  const QImage shown = form2_->PaintBox1->grab().toImage();

  ASSERT_EQ(shown.width(), rendered.Width);
  ASSERT_EQ(shown.height(), rendered.Height);
  int differing = 0;
  int drawn = 0;
  for (int y = 0; y < rendered.Height; ++y) {
    for (int x = 0; x < rendered.Width; ++x) {
      const TColor viewer = static_cast<TColor>(shown.pixel(x, y)) & 0x00FFFFFF;
      const TColor render = rendered.Pixels[static_cast<size_t>(y) * rendered.Width + x];
      if (viewer != render) ++differing;
      if (render != kWhite) ++drawn;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(drawn, 500) << "two white pictures would prove nothing";
  if (differing != 0) KeepForInspection(folder, rendered, shown);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderMatchesViewer,
    ::testing::Values(TSameCase{"TeapotDefaults", "teapot.obj", "1", 900, 680},
                      TSameCase{"BunnyZoomedSmallWindow", "bunny.obj", "2.5", 400, 300},
                      TSameCase{"SpotOddWidthNegativeScale", "spot.plain.obj", "-1", 641, 480},
                      TSameCase{"LinePolylines", "line-prim.obj", "1", 500, 500}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
