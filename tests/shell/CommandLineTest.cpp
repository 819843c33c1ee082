// The command line as a user meets it: the built program run as a child process with no
// display and no usable Qt platform plugin, its exit status, its standard streams and the
// files it leaves behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "shell/ChildProcess.h"

namespace {

// The unit cube of the drawing's worked example (vertices P1 ... P8, twelve edges).
constexpr const char* kUnitCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Gives each test a folder with three models: a valid cube, one whose third line holds a bad
// number, and one whose two vertices coincide, so it has no extent to fit. RunProgram keeps its
// stdout.txt and stderr.txt in the same folder while the child runs and removes them before it
// returns, so LeftBehind does not see them.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    WriteFile(folder_ / "unit-cube.obj", kUnitCube);
    WriteFile(folder_ / "bad-record.obj", "v 0 0 0\nv 1 1 1\nv 1 2 x\nf 1 2 3\n");
    WriteFile(folder_ / "one-point.obj", "v 1 2 3\nv 1 2 3\nl 1 2\n");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Files other than the models of SetUp: what a run left behind.
  std::vector<std::string> LeftBehind() const {
    // A model added to SetUp must be added to this condition too, or every check for an empty
    // folder fails. The names come in directory order, which is unspecified, so a test expecting
    // several files would have to compare them without regard to order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name != "unit-cube.obj" && name != "bad-record.obj" && name != "one-point.obj") {
        names.push_back(name);
      }
    }
    return names;
  }

  fs::path folder_;
};

std::string ModelsDir() {
  return WIREFRAME_MODELS_DIR;
}

// -- renders that succeed --------------------------------------------------------------------

struct TRenderCase {
  // The expected size is the outer size less 14 in width and 29 in height: with no settings, 900 x
  // 680 gives 886 x 651.
  const char* Name;
  std::vector<std::string> Settings;
  int Width;  // of the picture: the paint box of a frameless window of the outer size
  int Height;
};

void PrintTo(const TRenderCase& c, std::ostream* os) {
  *os << c.Name;
}

// CommandLine already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class RenderWrites : public CommandLine, public ::testing::WithParamInterface<TRenderCase> {};

TEST_P(RenderWrites, BmpOfThePaintBoxSize) {
  const TRenderCase& c = GetParam();
  const fs::path out = folder_ / "picture.bmp";
  std::vector<std::string> arguments = {"--render", out.string()};
  arguments.insert(arguments.end(), c.Settings.begin(), c.Settings.end());
  arguments.push_back(ModelsDir() + "/cube.obj");
  const TRun run = RunProject1(arguments, folder_);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out, "");

  // The file is checked twice: decoded for its dimensions, then byte by byte for its layout.
  const std::string bytes = ReadFile(out);
  TBitmap picture;
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture));
  EXPECT_EQ(picture.Width, c.Width);
  EXPECT_EQ(picture.Height, c.Height);
  // Keeps the index 28 below within the string; an ASSERT, so a shorter file ends the test here.
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 32) << "bits per pixel";
  // The headers take 14 + 40 = 54 bytes. At four bytes a pixel each row is a multiple of four
  // long, so no padding is added: the 1 x 1 picture has 58 bytes, the one of 286 x 171 has 54 + 4
  // * 48906 = 195678.
  EXPECT_EQ(bytes.size(), 54u + 4u * c.Width * c.Height);
  EXPECT_THAT(LeftBehind(), ::testing::ElementsAre("picture.bmp"));
}

// The sizes follow from the settings: 0x190 is 400 and gives 386, $64 is 100 and gives 71, and 15
// x 30 is the smallest window that leaves a pixel. The scale changes the drawing but not the size,
// so the case with 2.5 has the width 640 - 14 = 626 and the default height. That case also shows
// that blanks around a scale are accepted, unlike the blank after a width in the failures below.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderWrites,
    ::testing::Values(
        TRenderCase{"Defaults", {}, 886, 651},
        TRenderCase{"GivenSize", {"--width", "300", "--height", "200"}, 286, 171},
        TRenderCase{"HexadecimalWidth", {"--width", "0x190", "--height", "$64"}, 386, 71},
        TRenderCase{"ScaleWithBlanksAndAttachedValues", {"--scale= 2.5 ", "--width=640"}, 626, 651},
        TRenderCase{"SmallestPicture", {"--width", "15", "--height", "30"}, 1, 1},
        TRenderCase{"SingleDashOptions", {"-width", "100", "-height", "100"}, 86, 71}),
    [](const auto& row) { return std::string(row.param.Name); });

// The drawing is the viewer's: centred on the outer size's middle, edges in depth greys,
// each line without its end point. Pixels from the worked example of the unit cube.
TEST_F(CommandLine, RenderDrawsTheViewersPicture) {
  const fs::path out = folder_ / "cube.bmp";
  const TRun run =
      RunProject1({"--render", out.string(), (folder_ / "unit-cube.obj").string()}, folder_);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string bytes = ReadFile(out);
  TBitmap picture;
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture));
  // The lookup below multiplies by the width and checks no bounds, so a picture of another width
  // must end the test before any pixel is read.
  ASSERT_EQ(picture.Width, 886);
  // Pixels lie row by row: (177, 645) is at 645 * 886 + 177 = 571647. The cast comes before the
  // product, so the index is computed in size_t.
  const auto pixel = [&](int x, int y) {
    return picture.Pixels[static_cast<size_t>(y) * picture.Width + x];
  };
  EXPECT_EQ(pixel(177, 645), kBlack);          // P1: P1-P5 drawn last from it
  EXPECT_EQ(pixel(569, 197), GreyColor(117));  // P3: P3-P7 drawn last from it
  EXPECT_EQ(pixel(122, 197), kBlack);          // P4: P4-P8
  EXPECT_EQ(pixel(275, 34), kWhite);           // P8: lines only end there
  EXPECT_EQ(pixel(0, 0), kWhite);
}

// -- failures: the error box's text, status 1, nothing written ---------------------------

struct TFailureCase {
  // One render that must fail. Settings come before the model on the command line; Environment is
  // empty unless the case needs another locale.
  const char* Name;
  std::vector<std::string> Settings;  // between --render OUT and the model
  std::string Model;                  // a file of the test folder, or a path
  std::string Message;  // on standard error after "Project1: ", "%d" replaced by the folder
                        // and "%m" by the model's path
  std::map<std::string, std::string> Environment = {};
};

void PrintTo(const TFailureCase& c, std::ostream* os) {
  *os << c.Name;
}

class RenderFails : public CommandLine, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(RenderFails, WritesNothing) {
  const TFailureCase& c = GetParam();
  const fs::path out = folder_ / "picture.bmp";
  std::vector<std::string> arguments = {"--render", out.string()};
  arguments.insert(arguments.end(), c.Settings.begin(), c.Settings.end());
  // A name without a slash is a file of the test folder, and one with a slash is used as it is,
  // which lets a case point at a folder that does not exist.
  const fs::path model =
      c.Model.find('/') == std::string::npos ? folder_ / c.Model : fs::path(c.Model);
  arguments.push_back(model.string());
  const TRun run = RunProject1(arguments, folder_, c.Environment);
  std::string expected = c.Message;
  // Each marker is replaced once, at its first place, so a message can hold one %d and one %m. The
  // 2 is the length of a marker.
  for (const auto& [marker, text] : {std::pair{"%d", folder_.string()}, {"%m", model.string()}}) {
    const size_t at = expected.find(marker);
    if (at != std::string::npos) expected.replace(at, 2, text);
  }
  // Compared whole, so a second message or a stray warning on standard error fails the case as
  // well.
  EXPECT_EQ(run.Err, "Project1: " + expected + "\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(LeftBehind(), ::testing::IsEmpty());
}

// Numbers behind some cases: 1e39 is above the largest single, about 3.4e38, and 2147483648 is one
// more than a signed 32-bit integer holds. A width of 14 leaves 14 - 14 = 0 pixels. The height
// -2147483648 is itself valid, but less 29 it is -2147483677, which must be printed without
// wrapping round. A picture of 69986 x 69971 pixels at four bytes each needs about 19.6 billion
// bytes, more than the 32-bit size field of a BMP can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFails,
    ::testing::Values(
        TFailureCase{"ScaleNotANumber",
                     {"--scale", "abc"},
                     "unit-cube.obj",
                     "'abc' is not a valid floating point value."},
        TFailureCase{"ScaleEmpty",
                     {"--scale", ""},
                     "unit-cube.obj",
                     "'' is not a valid floating point value."},
        TFailureCase{"ScaleThousandsSeparator",
                     {"--scale", "1,5"},
                     "unit-cube.obj",
                     "'1,5' is not a valid floating point value."},
        TFailureCase{
            "ScaleBeyondSingle", {"--scale", "1e39"}, "unit-cube.obj", "Floating point overflow."},
        TFailureCase{"CommaLocaleRejectsBothSymbolsInOneScale",
                     {"--scale", "2,5.3"},
                     "unit-cube.obj",
                     "'2,5.3' is not a valid floating point value.",
                     {{"LC_ALL", "de_DE.UTF-8"}}},
        TFailureCase{"ScaleZeroFailsTheFit",
                     {"--scale", "0"},
                     "unit-cube.obj",
                     "%m: Invalid floating point operation."},
        TFailureCase{"WidthTrailingBlank",
                     {"--width", "900 "},
                     "unit-cube.obj",
                     "'900 ' is not a valid integer value."},
        TFailureCase{"WidthBeyond32Bits",
                     {"--width", "2147483648"},
                     "unit-cube.obj",
                     "'2147483648' is not a valid integer value."},
        TFailureCase{"HeightNotANumber",
                     {"--height", "tall"},
                     "unit-cube.obj",
                     "'tall' is not a valid integer value."},
        // The scale is converted before the size, as the settings window does.
        TFailureCase{"FirstBadSettingWins",
                     {"--height", "x", "--scale", "y"},
                     "unit-cube.obj",
                     "'y' is not a valid floating point value."},
        TFailureCase{"EmptyPaintBoxWidth",
                     {"--width", "14"},
                     "unit-cube.obj",
                     "Window size 14 x 680 leaves no picture (the paint box is 0 x 651 pixels); "
                     "the width must be at least 15 and the height at least 30."},
        TFailureCase{"NegativeHeight",
                     {"--height", "-2147483648"},
                     "unit-cube.obj",
                     "Window size 900 x -2147483648 leaves no picture (the paint box is 886 x "
                     "-2147483677 pixels); the width must be at least 15 and the height at least "
                     "30."},
        TFailureCase{"PictureTooLargeForBmp",
                     {"--width", "70000", "--height", "70000"},
                     "unit-cube.obj",
                     "Window size 70000 x 70000 gives a picture of 69986 x 69971 pixels, too "
                     "large for a BMP file."},
        // A failed load names the model, and the line of a record that raised.
        TFailureCase{"MissingModel", {}, "absent.obj", "%m: File not found."},
        TFailureCase{"MissingFolder", {}, "/nonexistent-folder/model.obj", "%m: Invalid filename."},
        TFailureCase{
            "BadRecord", {}, "bad-record.obj", "%m:3: 'x' is not a valid floating point value."},
        TFailureCase{
            "ModelOfOnePoint", {}, "one-point.obj", "%m: Floating point division by zero."}),
    [](const auto& row) { return std::string(row.param.Name); });

// Scripts run under any locale: a scale with a full stop draws the same picture in every
// locale, and one with the locale's comma too; so does a model written with full stops.
TEST_F(CommandLine, ScaleAndModelReadWithAFullStopInEveryLocale) {
  WriteFile(folder_ / "halves.obj", "v 0.5 0 0\nv 0 1.5 0\nv 0 0 0.25\nf 1 2 3\n");
  // Renders the model at the given scale and locale and returns the file's bytes. The file is
  // removed after each call, so a run that writes nothing returns an empty string and not the
  // picture of the run before.
  const auto picture = [&](const std::string& scale, const char* locale) {
    const fs::path out = folder_ / "picture.bmp";
    const TRun run = RunProject1({"--render", out.string(), "--scale", scale, "--width", "200",
                                  "--height", "150", (folder_ / "halves.obj").string()},
                                 folder_, {{"LC_ALL", locale}});
    EXPECT_EQ(run.Status, 0) << scale << " " << locale << ": " << run.Err;
    const std::string bytes = ReadFile(out);
    fs::remove(out);
    return bytes;
  };
  const std::string expected = picture("0.5", "C");
  // Without this, runs that all failed would compare equal as empty strings.
  ASSERT_FALSE(expected.empty());
  // Another scale must give another picture; otherwise the equalities below would also hold for a
  // program that ignores --scale.
  EXPECT_NE(picture("1", "C"), expected);
  EXPECT_EQ(picture("0.5", "de_DE.UTF-8"), expected);
  // The comma is taken only because the locale has it: under C the failure cases above refuse
  // '1,5'.
  EXPECT_EQ(picture("0,5", "de_DE.UTF-8"), expected);
}

// WIREFRAME_SIMD=off changes how the picture is computed, never the picture: the same bytes
// for a real model and for a grid of triangles large enough for the slots of the
// de-duplication and full blocks of the projection.
TEST_F(CommandLine, RenderIsTheSameOnThePlainRoads) {
  // Builds 200 * 200 = 40000 vertices and two triangles for each of the 199 * 199 cells, 79202 in
  // all. Neighbouring triangles share their sides, so many edges occur twice and have to be
  // recognised as the same.
  std::string grid;
  constexpr int kSide = 200;
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      // The remainder gives heights from 0 to 16 that change from vertex to vertex, so the grid is
      // not flat and the depths of its edges differ.
      grid += "v " + std::to_string(i) + " " + std::to_string(j) + " " +
              std::to_string((i * 7 + j * 13) % 17) + "\n";
    }
  }
  for (int j = 0; j + 1 < kSide; ++j) {
    for (int i = 0; i + 1 < kSide; ++i) {
      // OBJ counts vertices from 1, so the vertex in column i of row j has the number j * kSide +
      // i + 1. The first cell has a = 1, b = 2 and c = 202 and writes "f 1 2 202" and "f 1 202
      // 201": two triangles that share the diagonal from 1 to 202.
      const int a = j * kSide + i + 1;
      const std::string b = std::to_string(a + 1), c = std::to_string(a + kSide + 1);
      grid += "f " + std::to_string(a) + " " + b + " " + c + "\nf " + std::to_string(a) + " " + c +
              " " + std::to_string(a + kSide) + "\n";
    }
  }
  WriteFile(folder_ / "grid.obj", grid);
  for (const fs::path& model : {fs::path(ModelsDir()) / "bunny.obj", folder_ / "grid.obj"}) {
    // Two separate output names, so the second run cannot overwrite the picture it is compared
    // with.
    const fs::path quick = folder_ / "as-the-cpu-decides.bmp";
    const fs::path plain = folder_ / "plain.bmp";
    ASSERT_EQ(RunProject1({"--render", quick.string(), model.string()}, folder_).Status, 0);
    ASSERT_EQ(RunProject1({"--render", plain.string(), model.string()}, folder_,
                          {{"WIREFRAME_SIMD", "off"}})
                  .Status,
              0);
    const std::string bytes = ReadFile(quick);
    // ReadFile gives an empty string for a file it cannot open, so two missing pictures would pass
    // the comparison below; a minimum size rules that out.
    EXPECT_GT(bytes.size(), 1000u) << model;
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, which would print both pictures byte by byte
    // when they differ.
    EXPECT_TRUE(bytes == ReadFile(plain)) << model << ": the pictures differ";
  }
}

// The parent folder of the picture does not exist and must not be created: the run reports the
// path and the test folder stays as SetUp left it.
TEST_F(CommandLine, UnwritablePictureReportsCannotCreate) {
  const std::string out = (folder_ / "no-such-folder" / "picture.bmp").string();
  const TRun run = RunProject1({"--render", out, (folder_ / "unit-cube.obj").string()}, folder_);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "Project1: Cannot create file " + out + ".\n");
  EXPECT_THAT(LeftBehind(), ::testing::IsEmpty());
}

// The output already exists when the load fails. Its content must survive and nothing else may
// remain beside it, so a failed run neither empties the old picture nor leaves a partial one.
TEST_F(CommandLine, FailedRenderKeepsAnExistingPicture) {
  const fs::path out = folder_ / "picture.bmp";
  WriteFile(out, "the picture of an earlier run");
  const TRun run =
      RunProject1({"--render", out.string(), (folder_ / "bad-record.obj").string()}, folder_);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(ReadFile(out), "the picture of an earlier run");
  EXPECT_THAT(LeftBehind(), ::testing::ElementsAre("picture.bmp"));
}

// Model and picture are the same path. The last check counts most: the model still holds its own
// text, so the refusal comes before the file is opened for writing. The status is 1, as for other
// failed runs, not the 2 of a usage error.
TEST_F(CommandLine, PictureNeverReplacesTheModel) {
  const fs::path model = folder_ / "unit-cube.obj";
  const TRun run = RunProject1({"--render", model.string(), model.string()}, folder_);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "Project1: Cannot write the picture to " + model.string() +
                         ": it is the model file.\n");
  EXPECT_EQ(ReadFile(model), kUnitCube);
}

// -- info ------------------------------------------------------------------------------------

TEST_F(CommandLine, InfoPrintsCountsBoundsAndFitScale) {
  // The cube spans 0 ... 2 on every axis: L = 2, min(900 / 2, 680 / 2) = 340, 0.7 * 340.
  const TRun run = RunProject1({"--info", ModelsDir() + "/cube.obj"}, folder_);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  // The whole output is compared, so the order of the lines and their labels are fixed for scripts
  // that read them.
  EXPECT_EQ(run.Out,
            "vertices: 8\nedges: 12\nxmin: 0\nxmax: 2\nymin: 0\nymax: 2\nzmin: 0\nzmax: 2\n"
            "fit scale: 238\n");
  EXPECT_THAT(LeftBehind(), ::testing::IsEmpty());
}

TEST_F(CommandLine, InfoPrintsShortestSingleTexts) {
  // Written as 1e-3 and 1e-2 but expected back as 0.001 and 0.01. The value -0.1 has no exact
  // single; the output must be the shortest text for it, not the longer digits that appear when
  // the single is widened to a double.
  WriteFile(folder_ / "tenths.obj", "v -0.1 0.2 1e-3\nv 0.3 -2.5 1e-2\nl 1 2\n");
  // The same values with decimal commas. This file is read only under the German locale below,
  // since under C a comma is not a decimal symbol.
  WriteFile(folder_ / "tenths-commas.obj", "v -0,1 0,2 1e-3\nv 0,3 -2,5 1e-2\nl 1 2\n");
  // With full stops in every locale, whether the model has full stops or the locale's commas.
  for (const auto& [model, locale] :
       {std::pair{"tenths.obj", "C"}, std::pair{"tenths.obj", "de_DE.UTF-8"},
        std::pair{"tenths-commas.obj", "de_DE.UTF-8"}}) {
    const TRun run =
        RunProject1({"--info", (folder_ / model).string()}, folder_, {{"LC_ALL", locale}});
    EXPECT_EQ(run.Status, 0) << model << " " << locale << ": " << run.Err;
    // L = 2.7 (dy): min(900 / 2.7, 680 / 2.7) = 251.85185..., times 0.7 = 176.296...
    EXPECT_EQ(run.Out,
              "vertices: 2\nedges: 1\nxmin: -0.1\nxmax: 0.3\nymin: -2.5\nymax: 0.2\nzmin: 0.001\n"
              "zmax: 0.01\nfit scale: 176.2963\n")
        << model << " " << locale;
  }
}

// Standard output must stay empty: the counts and bounds are printed only once the load has
// succeeded, so a script never reads half a result.
TEST_F(CommandLine, InfoFailureFollowsTheErrorRule) {
  const std::string model = (folder_ / "bad-record.obj").string();
  const TRun run = RunProject1({"--info", model}, folder_);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "Project1: " + model + ":3: 'x' is not a valid floating point value.\n");
  EXPECT_EQ(run.Out, "");
}

// -- full OBJ reading ------------------------------------------------------------------------

constexpr const char* kFullObjHint =
    "Project1: the file is written in full OBJ syntax (v/vt/vn references, comments, continued "
    "lines); --full-obj reads such files\n";

std::string SpiderPath() {
  return std::string(WIREFRAME_SOURCE_DIR) + "/tests/models/spider.obj";
}

TEST_F(CommandLine, FullObjReadsARealExport) {
  const TRun strict = RunProject1({"--info", SpiderPath()}, folder_);
  EXPECT_EQ(strict.Status, 1);
  // The message names the file and the record, and says that --full-obj reads it.
  EXPECT_EQ(strict.Err, "Project1: " + SpiderPath() +
                            ":1825: '1/1/1' is not a valid floating point value.\n" + kFullObjHint);
  // The option stands before --info here and after --render and its value in the next test: its
  // place among the options does not matter.
  const TRun full = RunProject1({"--full-obj", "--info", SpiderPath()}, folder_);
  EXPECT_EQ(full.Status, 0) << full.Err;
  // Only the two counts are compared; the bounds and the fit scale that follow are left open.
  EXPECT_THAT(full.Out, ::testing::StartsWith("vertices: 762\nedges: 2100\n"));
}

TEST_F(CommandLine, FullObjRenderDrawsWhatThePlainWritingDraws) {
  // The unit cube with v/vt/vn and v//vn faces, comments and a continued record.
  WriteFile(folder_ / "full.obj",
            "# unit cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 # P4\nv 0 0 1\nv 1 0 1\nv 1 1 1\n"
            "v 0 1 1\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\nf 5//1 6//1 7//1 8//1\n"
            "f 1/1 2/1 \\\n 6/1 5/1\nf -7 -6 -2 -3 # P2 P3 P7 P6\nf 3 4 8 7\nf 4 1 5 8\n");
  // Three pictures are compared: the plain cube read by default, the full writing of the same
  // cube, and the plain cube read with --full-obj. The last shows that full reading changes
  // nothing for a file that does not need it. In the full writing, negative references count back
  // from the last of the 8 vertices, so -7 -6 -2 -3 means 2 3 7 6, and the face continued over two
  // lines is 1 2 6 5.
  const fs::path plain = folder_ / "plain.bmp";
  const fs::path full = folder_ / "full.bmp";
  const fs::path plainFull = folder_ / "plain-full.bmp";
  const std::string cube = (folder_ / "unit-cube.obj").string();
  ASSERT_EQ(RunProject1({"--render", plain.string(), cube}, folder_).Status, 0);
  const TRun run = RunProject1(
      {"--render", full.string(), "--full-obj", (folder_ / "full.obj").string()}, folder_);
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(RunProject1({"--full-obj", "--render", plainFull.string(), cube}, folder_).Status, 0);
  EXPECT_EQ(ReadFile(full), ReadFile(plain));
  EXPECT_EQ(ReadFile(plainFull), ReadFile(plain));
  // Without the option the same file stops at its first comment.
  const TRun strict = RunProject1({"--info", (folder_ / "full.obj").string()}, folder_);
  EXPECT_EQ(strict.Status, 1);
  EXPECT_EQ(strict.Err, "Project1: " + (folder_ / "full.obj").string() +
                            ":5: '#' is not a valid floating point value.\n" + kFullObjHint);
}

// -- the messages of a failed load ------------------------------------------------------------

struct TMessageCase {
  // One model text and the exact standard error it must give. An empty Err means that the load
  // succeeds, and the expected status follows from that, so a case needs no status of its own.
  const char* Name;
  std::string Text;  // the model file's content
  bool FullObj;
  std::string Err;  // "%m" stands for the model's path; "" with status 0
};

void PrintTo(const TMessageCase& c, std::ostream* os) {
  *os << c.Name;
}

class LoadMessage : public CommandLine, public ::testing::WithParamInterface<TMessageCase> {};

// "PROGRAM: PATH[:LINE]: MESSAGE", the viewer's message word for word; a hint to --full-obj
// where the default reading refused what full reading takes. --info and --render alike.
TEST_P(LoadMessage, NamesFileLineAndCure) {
  // The model is written once and loaded by two commands, which must give the same message; a case
  // that held for only one of them would fail here.
  const TMessageCase& c = GetParam();
  const fs::path model = folder_ / "model.obj";
  WriteFile(model, c.Text);
  std::string expected = c.Err;
  // Replaces every %m, unlike the single replacement in RenderFails. The search starts again from
  // the front each time, so it ends only if the model's path does not contain %m itself.
  for (size_t at; (at = expected.find("%m")) != std::string::npos;) {
    expected.replace(at, 2, model.string());
  }
  for (const bool info : {true, false}) {
    // The picture's path must follow --render directly as its value; --full-obj comes after it and
    // the model last.
    std::vector<std::string> arguments = {info ? "--info" : "--render"};
    if (!info) arguments.push_back((folder_ / "out.bmp").string());
    if (c.FullObj) arguments.push_back("--full-obj");
    arguments.push_back(model.string());
    const TRun run = RunProject1(arguments, folder_);
    EXPECT_EQ(run.Err, expected) << (info ? "--info" : "--render");
    EXPECT_EQ(run.Status, expected.empty() ? 0 : 1);
    // A case that loads leaves a picture after --render. For the others, and after --info, there
    // is nothing to remove, and fs::remove just returns false.
    fs::remove(folder_ / "out.bmp");
  }
}

// A std::string, because the cases join it to literals with +, which two C strings do not allow.
const std::string kHint = kFullObjHint;
const std::string kBadX = "'x' is not a valid floating point value.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadMessage,
    ::testing::Values(
        TMessageCase{"BadNumber", "v 0 0 0\nv 1 1 1\nv 1 2 x\nf 1 2 3\n", false,
                     "Project1: %m:3: " + kBadX},
        TMessageCase{"CarriageReturns", "v 0 0 0\r\nv 1 1 1\r\n\r\nv 1 x 0\r\n", false,
                     "Project1: %m:4: " + kBadX},
        TMessageCase{"ShortVertexRecord", "v 0 0 0\nv 1 2\n", false,
                     "Project1: %m:2: 'v 1 2' is not a valid vertex record: three numbers are "
                     "needed.\n"},
        TMessageCase{"NumberBeyondSingle", "v 0 0 0\n\nv 1e39 0 0\n", false,
                     "Project1: %m:3: Floating point overflow.\n"},
        TMessageCase{"SlashReference", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1 2/2/2 3/3/3\n", false,
                     "Project1: %m:4: '1/1/1' is not a valid floating point value.\n" + kHint},
        TMessageCase{"SlashReferenceFull", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1 2/2/2 3/3/3\n", true,
                     ""},
        TMessageCase{"CommentAfterARecord", "v 0 0 0\nv 1 0 0\nl 1 2 # edge\n", false,
                     "Project1: %m:3: '#' is not a valid floating point value.\n" + kHint},
        TMessageCase{"ContinuedRecord", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n 3\n", false,
                     "Project1: %m:4: '\\' is not a valid floating point value.\n" + kHint},
        // Full reading would fail on the record too: no hint.
        TMessageCase{"BadNumberBeforeAComment", "v 0 0 0\nv 1 x 0 # corner\n", false,
                     "Project1: %m:2: " + kBadX},
        TMessageCase{"FullReadingNeverHints", "v 0 0 0\nv 1 0 0\nf 1/1/1 2/x/2 \\\n x # c\n", true,
                     "Project1: %m:3: " + kBadX},
        // A continued record is named by the line it begins on.
        TMessageCase{"FullReadingContinuedRecord",
                     "v 0 0 0\nv 1 0 0 \\\n\n# note\nv 0 \\\n 1 \\\n q\nl 1 2\n", true,
                     "Project1: %m:5: 'q' is not a valid floating point value.\n"},
        // Its message quotes the record as joined, which the file does not hold as it is.
        TMessageCase{"FullReadingJoinedVertex", "v 0 0 0\nv 1 \\\n 2 # two\nv 1 1 1\n", true,
                     "Project1: %m:2: 'v 1   2 ' is not a valid vertex record: three numbers are "
                     "needed.\n"},
        TMessageCase{"NoRecordAtFault", "v 1 2 3\nv 1 2 3\nl 1 2\n", false,
                     "Project1: %m: Floating point division by zero.\n"},
        TMessageCase{"EmptyFile", "", false, "Project1: %m: Floating point division by zero.\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The same text as the MissingModel case of --render, with no line number, since no record was
// read.
TEST_F(CommandLine, AMissingModelIsNamed) {
  const std::string model = (folder_ / "absent.obj").string();
  const TRun run = RunProject1({"--info", model}, folder_);
  EXPECT_EQ(run.Err, "Project1: " + model + ": File not found.\n");
  EXPECT_EQ(run.Status, 1);
}

// A model read in parts on several threads: the line is the first faulty record's.
TEST_F(CommandLine, TheLineOfALargeModelsFirstFault) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "v " + std::to_string(i) + " 0.5 1.25\n";
  text += "v 1 2 bad\n";
  for (int i = 0; i < 200000; ++i) text += "v 0 0 " + std::to_string(i) + "\n";
  text += "v 1 2 worse\n";
  // The text comes to about 6 million bytes, above the 4194304 asked for here. If the records are
  // made shorter or fewer, this check fails before the test quietly stops covering reading in
  // parts.
  ASSERT_GT(text.size(), 4u << 20) << "large enough to be read in parts";
  const fs::path model = folder_ / "large.obj";
  WriteFile(model, text);
  // The thread count is set for the child, so the test does not depend on how many cores the
  // machine has.
  const TRun run = RunProject1({"--info", model.string()}, folder_, {{"WIREFRAME_THREADS", "4"}});
  EXPECT_EQ(run.Err, "Project1: " + model.string() +
                         ":200001: 'bad' is not a valid floating point value.\n");
}

// -- help, version and command lines that make no sense --------------------------------------

TEST_F(CommandLine, HelpListsThePictureTypesAndTheViewersMouseAndKeys) {
  // The child has neither a display nor a usable platform plugin, so help must be printed without
  // starting the windows. Only fragments are looked for, which leaves the wording and layout
  // around them free to change.
  const TRun run = RunProject1({"--help"}, folder_);
  EXPECT_EQ(run.Status, 0);
  for (const char* named : {".png", ".svg", ".bmp", "Mouse and keys", "Wheel over the picture",
                            "Ctrl+O", "Drop a model file or folder", "Page Down, Page Up", "Ctrl+I",
                            "F11", "F5", "Home", "Ctrl+E", "F1", "Ctrl+Q, Ctrl+W"}) {
    EXPECT_THAT(run.Out, ::testing::HasSubstr(named));
  }
}

TEST_F(CommandLine, HelpAndVersion) {
  // Each long option and its short form must give the same result; the option is added to every
  // check, so a failure tells which of the two it was.
  for (const char* option : {"--help", "-h"}) {
    const TRun run = RunProject1({option}, folder_);
    EXPECT_EQ(run.Status, 0) << option;
    EXPECT_EQ(run.Err, "") << option;
    EXPECT_THAT(run.Out, ::testing::HasSubstr("Usage: ")) << option;
    for (const char* named : {"--render <OUT.bmp>", "--scale <S>", "--width <W>", "--height <H>",
                              "--info", "--full-obj", "--version", "MODEL.obj"}) {
      EXPECT_THAT(run.Out, ::testing::HasSubstr(named)) << option;
    }
    // Bars the word from the whole help text, so a description of one of the program's own options
    // cannot use it either.
    EXPECT_THAT(run.Out, ::testing::Not(::testing::HasSubstr("platform")))
        << "toolkit options stay hidden";
  }
  for (const char* option : {"--version", "-v"}) {
    const TRun run = RunProject1({option}, folder_);
    EXPECT_EQ(run.Status, 0) << option;
    // The version is the build's own definition, so this line needs no change with a new release;
    // the output is that single line and nothing more.
    EXPECT_EQ(run.Out, std::string("Project1 ") + WIREFRAME_VERSION + "\n") << option;
    EXPECT_EQ(run.Err, "") << option;
  }
}

// Problem is the message without its prefix and without the closing pointer to --help, which the
// test adds to each case.
struct TUsageCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Problem;
};

void PrintTo(const TUsageCase& c, std::ostream* os) {
  *os << c.Name;
}

class UsageError : public CommandLine, public ::testing::WithParamInterface<TUsageCase> {};

// Status 2 tells a wrong command line from a run that failed, which gives 1. The models named in
// the cases, such as m.obj, are not written by SetUp: the arguments have to be judged before any
// file is opened, or the message would be about a missing file.
TEST_P(UsageError, StatusTwoAndAPointerToHelp) {
  const TUsageCase& c = GetParam();
  const TRun run = RunProject1(c.Arguments, folder_);
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err, "Project1: " + c.Problem + "\nTry 'Project1 --help' for more information.\n");
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(LeftBehind(), ::testing::IsEmpty());
}

// SizeWithoutRender gives only --width, but the message names all three size and scale options,
// which share one text. ThumbnailWithRenderSize gets a different message for the same option,
// because --thumbnail is present; --turn is still allowed with it, as the last case shows by
// reaching the check of the angles. The text 1,5,2 has three parts and could mean 1.5 and 2 or 1
// and 5.2, so it is refused rather than read one way. For a name that ends in a full stop, the
// type reported is the full stop alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        TUsageCase{"UnknownOption", {"--frobnicate", "m.obj"}, "Unknown option 'frobnicate'."},
        TUsageCase{"RenderWithoutValue", {"--render"}, "Missing value after '--render'."},
        TUsageCase{"RenderWithoutModel",
                   {"--render", "out.bmp"},
                   "--render needs a model file (MODEL.obj)."},
        TUsageCase{"InfoWithoutModel", {"--info"}, "--info needs a model file (MODEL.obj)."},
        TUsageCase{"RenderAndInfo",
                   {"--info", "--render", "out.bmp", "m.obj"},
                   "--render and --info cannot be used together."},
        TUsageCase{"SizeWithoutRender",
                   {"--width", "800", "m.obj"},
                   "--scale, --width and --height apply to --render only."},
        TUsageCase{"TwoModels", {"a.obj", "b.obj"}, "Only one model file may be given; got 2."},
        TUsageCase{"DesktopWithInfo",
                   {"--desktop", "--info", "m.obj"},
                   "--desktop applies to the windows only."},
        TUsageCase{"UnknownPictureType",
                   {"--render", "out.jpg", "m.obj"},
                   "Cannot write a picture to out.jpg: unknown picture type .jpg (the types are "
                   ".png, .svg and .bmp; BMP also for a name without an extension, '-' and "
                   "devices)"},
        TUsageCase{"NameEndingInAFullStop",
                   {"--render", "out.", "m.obj"},
                   "Cannot write a picture to out.: unknown picture type . (the types are .png, "
                   ".svg and .bmp; BMP also for a name without an extension, '-' and devices)"},
        TUsageCase{"UnknownView",
                   {"--render", "out.bmp", "--view", "wireframe", "m.obj"},
                   "'wireframe' is not a view: see-through, hidden-lines, shaded or "
                   "shaded-edges."},
        TUsageCase{"UnknownViewForWindows",
                   {"--view", "shade", "m.obj"},
                   "'shade' is not a view: see-through, hidden-lines, shaded or shaded-edges."},
        TUsageCase{"ViewWithInfo",
                   {"--info", "--view", "shaded", "m.obj"},
                   "--view applies to --render and the windows only."},
        TUsageCase{"ThumbnailWithoutOutput",
                   {"--thumbnail", "128", "m.obj"},
                   "--thumbnail needs an input model and an output file."},
        TUsageCase{"ThumbnailWithRenderSize",
                   {"--thumbnail", "128", "--width", "300", "m.obj", "t.png"},
                   "--thumbnail cannot be used with other options."},
        TUsageCase{"TurnWithInfo",
                   {"--info", "--turn", "30,20", "m.obj"},
                   "--turn applies to --render, --thumbnail and the windows only."},
        TUsageCase{"WatchWithRender",
                   {"--render", "out.bmp", "--watch", "m.obj"},
                   "--watch applies to the windows only."},
        TUsageCase{"TurnOfOneAngle",
                   {"--render", "out.bmp", "--turn=30", "m.obj"},
                   "--turn '30' is not two angles in degrees, AX,AY with a full stop (for "
                   "example 30,-45)."},
        TUsageCase{"TurnWithADecimalComma",
                   {"--turn", "1,5,2", "m.obj"},
                   "--turn '1,5,2' is not two angles in degrees, AX,AY with a full stop (for "
                   "example 30,-45)."},
        TUsageCase{"TurnOfNoNumbers",
                   {"--thumbnail", "64", "--turn", "inf,x", "m.obj", "t.png"},
                   "--turn 'inf,x' is not two angles in degrees, AX,AY with a full stop (for "
                   "example 30,-45)."}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
