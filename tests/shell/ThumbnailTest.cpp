// The thumbnailer as a file manager runs it: the Exec line of data/project1.thumbnailer with
// its field codes filled in, the built program as a child process with no display. A
// thumbnail is the PNG of --render's picture for the outer size (N + 14) x (N + 29), read with
// the full OBJ reading; any failure exits 1 and leaves nothing in the output folder.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "PngDecode.h"
#include "import/ModelFormats.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "shell/ChildProcess.h"
#include "shell/Thumbnail.h"

namespace {

constexpr const char* kTetrahedron =
    "v 0 0 0\nv 3 0 0\nv 0 2 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 2 3 4\nf 1 3 4\n";
// The same model as exporters write it: references with texture and normal numbers, a
// comment after a record and a continued line. Only the full reading reads it.
constexpr const char* kExportedTetrahedron =
    "# exported\nv 0 0 0\nv 3 0 0\nv 0 2 0\nv 0 0 1 # apex\nvt 0 0\nvn 0 0 1\n"
    "f 1/1/1 2/1/1 3/1/1\nf 1//1 2//1 4//1\nf 2/1 3/1 \\\n 4/1\nf 1 3 4\n";

// A model name that a file URI must encode: a blank, a per cent sign and a non-ASCII letter.
constexpr const char* kAwkwardName = "tetra 100%\xC3\xA9.obj";
constexpr const char* kAwkwardUri = "tetra%20100%25%C3%A9.obj";
const std::string kAwkwardInput = std::string("uri:") + kAwkwardUri;

// The Exec line's words, split as desktop entries split a line without
// quotes.
std::vector<std::string> ExecWords() {
  std::istringstream entry(ReadFile(fs::path(WIREFRAME_SOURCE_DIR) / "data/project1.thumbnailer"));
  std::string line;
  while (std::getline(entry, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::istringstream words(line.substr(5));
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
  }
  return {};
}

// Runs the Exec line with %s, the input code (%u or %i) and %o filled in.
TRun RunThumbnailer(const std::string& size, const std::string& input, const std::string& output,
                    const fs::path& folder) {
  const std::vector<std::string> words = ExecWords();
  EXPECT_FALSE(words.empty()) << "no Exec line";
  if (words.empty()) return {};
  EXPECT_EQ(words.front(), "Project1") << "the Exec line runs what TryExec names";
  std::vector<std::string> arguments;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    arguments.push_back(word == "%s"                   ? size
                        : word == "%u" || word == "%i" ? input
                        : word == "%o"                 ? output
                                                       : word);
  }
  return RunProject1(arguments, folder);
}

TEST(ThumbnailerEntry, NamesTheProgramTheTypeAndEveryFieldCode) {
  const std::string entry = ReadFile(fs::path(WIREFRAME_SOURCE_DIR) / "data/project1.thumbnailer");
  EXPECT_THAT(entry, ::testing::StartsWith("[Thumbnailer Entry]\n"));
  EXPECT_THAT(entry, ::testing::HasSubstr("\nTryExec=Project1\n"));
  EXPECT_THAT(ExecWords(), ::testing::IsSupersetOf({"%s", "%o"}));
  EXPECT_THAT(ExecWords(), ::testing::Contains(::testing::AnyOf("%u", "%i")));
}

// The thumbnailer and the desktop entry name every type of every format the viewer reads,
// and the package's MIME file defines each format's main type with its extension.
TEST(ThumbnailerEntry, DesktopFilesNameEveryModelFormat) {
  std::string types;
  for (const TModelFormat& format : ModelFormats()) types += format.MimeTypes;
  const fs::path data = fs::path(WIREFRAME_SOURCE_DIR) / "data";
  for (const char* file : {"project1.thumbnailer", "project1.desktop"}) {
    EXPECT_THAT(ReadFile(data / file), ::testing::HasSubstr("\nMimeType=" + types + "\n")) << file;
  }
  const std::string mime = ReadFile(data / "project1-mime.xml");
  for (const TModelFormat& format : ModelFormats()) {
    const std::string_view main = format.MimeTypes.substr(0, format.MimeTypes.find(';'));
    const size_t at = mime.find("<mime-type type=\"" + std::string(main) + "\">");
    ASSERT_NE(at, std::string::npos) << main;
    const std::string definition = mime.substr(at, mime.find("</mime-type>", at) - at);
    EXPECT_THAT(definition, ::testing::HasSubstr("<glob pattern=\"*." +
                                                 std::string(format.Extension) + "\"/>"));
  }
}

class Thumbnailer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    models_ = folder_ / "models";
    out_ = folder_ / "out";
    fs::create_directories(models_);
    fs::create_directories(out_);
    WriteFile(models_ / kAwkwardName, kTetrahedron);
    WriteFile(models_ / "exported.obj", kExportedTetrahedron);
    WriteFile(models_ / "bad-record.obj", "v 0 0 0\nv 1 1 1\nv 1 2 x\nf 1 2 3\n");
  }
  void TearDown() override {
    fs::permissions(out_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }

  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_, models_, out_;
};

// -- thumbnails that are made ----------------------------------------------------------------

struct TMadeCase {
  const char* Name;
  int Size;
  bool AsUri;             // the model given as a percent-encoded file:// URI instead of a path
  bool Exported = false;  // the exporters' form of the model, which needs the full reading
};

void PrintTo(const TMadeCase& c, std::ostream* os) {
  *os << c.Name;
}

class ThumbnailMade : public Thumbnailer, public ::testing::WithParamInterface<TMadeCase> {};

TEST_P(ThumbnailMade, IsTheOuterSizesRenderAsPng) {
  const TMadeCase& c = GetParam();
  const fs::path model = models_ / (c.Exported ? "exported.obj" : kAwkwardName);
  const std::string input = c.Exported ? model.string()
                            : c.AsUri  ? "file://" + models_.string() + "/" + kAwkwardUri
                                       : model.string();
  const fs::path thumbnail = out_ / "thumbnail.png";
  const TRun run = RunThumbnailer(std::to_string(c.Size), input, thumbnail.string(), folder_);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out, "");
  TBitmap picture;
  ASSERT_TRUE(DecodePng(ReadFile(thumbnail), picture));
  EXPECT_EQ(picture.Width, c.Size);
  EXPECT_EQ(picture.Height, c.Size);

  // A model with faces is previewed in the shaded view with edges, not see-through.
  const auto renderIn = [&](const char* view) {
    const fs::path bmp = folder_ / "render.bmp";
    const TRun render = RunProject1(
        {"--render", bmp.string(), "--view", view, "--width", std::to_string(c.Size + 14),
         "--height", std::to_string(c.Size + 29), (models_ / kAwkwardName).string()},
        folder_);
    EXPECT_EQ(render.Status, 0) << render.Err;
    const std::string bmpBytes = ReadFile(bmp);
    TBitmap rendered;
    EXPECT_TRUE(DecodeBmp(std::vector<uint8_t>(bmpBytes.begin(), bmpBytes.end()), rendered));
    fs::remove(bmp);
    return rendered.Pixels;
  };
  EXPECT_TRUE(picture.Pixels == renderIn("shaded-edges")) << "the thumbnail differs from --render";
  EXPECT_FALSE(picture.Pixels == renderIn("see-through")) << "the thumbnail is see-through";
  EXPECT_NE(std::count(picture.Pixels.begin(), picture.Pixels.end(), kWhite),
            static_cast<std::ptrdiff_t>(picture.Pixels.size()))
      << "nothing drawn";
  EXPECT_THAT(OutputFolder(), ::testing::ElementsAre("thumbnail.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailMade,
                         ::testing::Values(TMadeCase{"Normal128FromPath", 128, false},
                                           TMadeCase{"Large256FromUri", 256, true},
                                           TMadeCase{"Huge1024FromUri", 1024, true},
                                           TMadeCase{"Huge1024FromPath", 1024, false},
                                           TMadeCase{"ExportersFormReadFully", 256, false, true}),
                         [](const auto& row) { return std::string(row.param.Name); });

// -- the output written in place ---------------------------------------------------------------

// A file manager makes the output file, keeps it open and reads the thumbnail through that
// descriptor (tumbler does): the picture must reach the same file, not a new one renamed over
// its name.
TEST_F(Thumbnailer, TheOutputIsWrittenInPlaceForAReaderThatHoldsItOpen) {
  const fs::path thumbnail = out_ / "held.png";
  WriteFile(thumbnail, "");
  const int held = ::open(thumbnail.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct stat before {};
  ::fstat(held, &before);

  const TRun run =
      RunThumbnailer("96", (models_ / kAwkwardName).string(), thumbnail.string(), folder_);
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::string seen;
  char block[4096];
  for (ssize_t n; (n = ::read(held, block, sizeof block)) > 0;) seen.append(block, n);
  ::close(held);
  TBitmap picture;
  ASSERT_TRUE(DecodePng(seen, picture)) << "the held descriptor reads " << seen.size() << " bytes";
  EXPECT_EQ(picture.Width, 96);
  EXPECT_EQ(seen, ReadFile(thumbnail));
  struct stat after {};
  ::stat(thumbnail.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A longer file made before is cut to the picture.
  WriteFile(thumbnail, std::string(1 << 20, 'x'));
  ASSERT_EQ(
      RunThumbnailer("8", (models_ / kAwkwardName).string(), thumbnail.string(), folder_).Status,
      0);
  ASSERT_TRUE(DecodePng(ReadFile(thumbnail), picture));
  EXPECT_EQ(picture.Width, 8);
}

// A write that fails part-way (here a file size limit below the picture's size) leaves the
// output as it was: an existing file gets its bytes back, a new name stays free.
TEST_F(Thumbnailer, AWriteThatFailsLeavesTheOutputAsItWas) {
  const fs::path existing = out_ / "existing.png";
  WriteFile(existing, "the earlier thumbnail");
  const TStart limited{"/usr/bin/prlimit", "prlimit"};
  if (!fs::exists(limited.Program)) GTEST_SKIP() << "no prlimit";
  for (const fs::path& output : {existing, out_ / "new.png"}) {
    const TRun run = RunProgram(limited,
                                {"--fsize=64", WIREFRAME_PROJECT1, "--thumbnail", "256",
                                 (models_ / kAwkwardName).string(), output.string()},
                                folder_);
    EXPECT_EQ(run.Status, 1) << output;
    EXPECT_EQ(run.Err, "Project1: Stream write error.\n") << output;
  }
  EXPECT_EQ(ReadFile(existing), "the earlier thumbnail");
  EXPECT_THAT(OutputFolder(), ::testing::ElementsAre("existing.png"));
}

// A model of polylines alone has no surface to shade: its preview is the see-through picture.
TEST_F(Thumbnailer, PolylinesAlonePreviewSeeThrough) {
  const fs::path model = models_ / "polylines.obj";
  WriteFile(model, "v 0 0 0\nv 3 0 0\nv 0 2 0\nv 0 0 1\nl 1 2 3 4\nl 2 4\n");
  const fs::path thumbnail = out_ / "thumbnail.png";
  const TRun run = RunThumbnailer("96", model.string(), thumbnail.string(), folder_);
  ASSERT_EQ(run.Status, 0) << run.Err;
  TBitmap picture;
  ASSERT_TRUE(DecodePng(ReadFile(thumbnail), picture));
  const fs::path bmp = folder_ / "render.bmp";
  const TRun render = RunProject1(
      {"--render", bmp.string(), "--width", "110", "--height", "125", model.string()}, folder_);
  ASSERT_EQ(render.Status, 0) << render.Err;
  const std::string bmpBytes = ReadFile(bmp);
  TBitmap rendered;
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bmpBytes.begin(), bmpBytes.end()), rendered));
  EXPECT_TRUE(picture.Pixels == rendered.Pixels);
}

// -- thumbnails that are not made: exit status, message, nothing in the output folder --------

struct TRefusedCase {
  const char* Name;
  std::string Size;
  std::string Input;   // under the models folder; "file://" + that folder for "uri:" inputs
  std::string Output;  // under the output folder
  int Status;
  std::string Message;  // the start of standard error, "%m" standing for the model's path
};

void PrintTo(const TRefusedCase& c, std::ostream* os) {
  *os << c.Name;
}

class ThumbnailRefused : public Thumbnailer, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(ThumbnailRefused, ExitsWithNothingWritten) {
  const TRefusedCase& c = GetParam();
  std::string input = (models_ / c.Input).string();
  if (c.Input.rfind("uri:", 0) == 0) input = "file://" + models_.string() + "/" + c.Input.substr(4);
  if (c.Input.rfind("file:", 0) == 0) input = c.Input;
  if (c.Input == "sparse.obj") {
    // Larger than the refused size, but no disk blocks: the file is never read.
    WriteFile(models_ / c.Input, kTetrahedron);
    fs::resize_file(models_ / c.Input, kThumbnailLargestModelBytes + 1);
  }
  if (c.Output == "read-only/t.png") {
    fs::create_directories(out_ / "read-only");
    fs::permissions(out_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    if (access((out_ / "read-only").c_str(), W_OK) == 0) {
      fs::permissions(out_ / "read-only", fs::perms::owner_all);
      GTEST_SKIP() << "this user may write into a read-only folder (root)";
    }
  }
  if (c.Output == "a-file/t.png") WriteFile(out_ / "a-file", "");
  std::vector<std::string> before = OutputFolder();

  const TRun run = RunThumbnailer(c.Size, input, (out_ / c.Output).string(), folder_);
  EXPECT_EQ(run.Status, c.Status);
  std::string message = c.Message;
  if (const size_t at = message.find("%m"); at != std::string::npos) {
    message.replace(
        at, 2, (models_ / (c.Input.rfind("uri:", 0) == 0 ? c.Input.substr(4) : c.Input)).string());
  }
  EXPECT_THAT(run.Err, ::testing::StartsWith(message));
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(OutputFolder(), before);
  if (c.Output == "read-only/t.png") {
    EXPECT_TRUE(fs::is_empty(out_ / "read-only"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailRefused,
    ::testing::Values(
        // Full reading: a record's fault has its line, and no hint.
        TRefusedCase{"ModelThatFails", "128", "bad-record.obj", "t.png", 1,
                     "Project1: %m:3: 'x' is not a valid floating point value.\n"},
        TRefusedCase{"ModelThatFailsAsUri", "256", "uri:bad-record.obj", "t.png", 1,
                     "Project1: %m:3: 'x' is not a valid floating point value.\n"},
        TRefusedCase{"MissingModel", "128", "uri:missing.obj", "t.png", 1,
                     "Project1: %m: File not found.\n"},
        TRefusedCase{"OutputFolderMissing", "128", kAwkwardInput, "missing/t.png", 1,
                     "Project1: Cannot create file "},
        TRefusedCase{"OutputFolderReadOnly", "128", kAwkwardInput, "read-only/t.png", 1,
                     "Project1: Cannot create file "},
        TRefusedCase{"OutputFolderIsAFile", "1024", kAwkwardInput, "a-file/t.png", 1,
                     "Project1: Cannot create file "},
        TRefusedCase{"ModelOver512MB", "128", "sparse.obj", "t.png", 1,
                     "Project1: No thumbnail of "},
        TRefusedCase{"CanvasOver2GB", "30000", kAwkwardInput, "t.png", 1,
                     "Project1: No thumbnail of "},
        TRefusedCase{"UriOfAnotherHost", "128", "file://elsewhere/m.obj", "t.png", 1,
                     "Project1: 'file://elsewhere/m.obj' is not the URI of a local file.\n"},
        TRefusedCase{"SizeZero", "0", "bad-record.obj", "t.png", 2, "Project1: --thumbnail size"},
        TRefusedCase{"SizeNotANumber", "12px", "bad-record.obj", "t.png", 2,
                     "Project1: --thumbnail size"}),
    [](const auto& row) { return std::string(row.param.Name); });

// -- the model's path from the input ----------------------------------------------------------

struct TPathCase {
  const char* Name;
  std::string Input;
  std::string Path;  // empty: refused with NotLocalFileMessage
};

void PrintTo(const TPathCase& c, std::ostream* os) {
  *os << c.Name;
}

class ThumbnailModelPathOf : public ::testing::TestWithParam<TPathCase> {};

TEST_P(ThumbnailModelPathOf, DecodesFileUris) {
  const TPathCase& c = GetParam();
  if (c.Path.empty()) {
    try {
      ThumbnailModelPath(c.Input);
      ADD_FAILURE() << "accepted " << c.Input;
    } catch (const EError& error) {
      EXPECT_EQ(error.Message(), NotLocalFileMessage(c.Input));
    }
    return;
  }
  EXPECT_EQ(ThumbnailModelPath(c.Input), c.Path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailModelPathOf,
    ::testing::Values(TPathCase{"PathStaysAsItIs", "/m/a%20b.obj", "/m/a%20b.obj"},
                      TPathCase{"RelativePath", "a b.obj", "a b.obj"},
                      TPathCase{"EscapesDecoded", "file:///m/a%20b%25c.obj", "/m/a b%c.obj"},
                      TPathCase{"Utf8BytesDecoded", "file:///caf%C3%a9.obj", "/caf\xC3\xA9.obj"},
                      TPathCase{"ByteThatIsNotUtf8", "file:///%FF.obj", "/\xFF.obj"},
                      TPathCase{"LocalhostAndSchemeInCapitals", "FILE://LocalHost/m.obj", "/m.obj"},
                      TPathCase{"OtherHost", "file://server/m.obj", ""},
                      TPathCase{"NoPath", "file://", ""},
                      TPathCase{"ShortEscape", "file:///m%2", ""},
                      TPathCase{"NotHexEscape", "file:///m%zz.obj", ""},
                      TPathCase{"NulEscape", "file:///m%00.obj", ""},
                      TPathCase{"EscapedSlash", "file:///a%2Fb.obj", ""},
                      TPathCase{"Query", "file:///m.obj?x=1", ""},
                      TPathCase{"Fragment", "file:///m.obj#top", ""}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
