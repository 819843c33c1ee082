// What a render does to each kind of node at its output path (the viewer's "Save" takes the
// same road): the exit status and message, the node's kind afterwards, where the picture
// went, and that no temporary file is left. The built program runs as a child process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "shell/ChildProcess.h"

namespace {

constexpr const char* kUnitCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// A frameless window of 20 x 40 has a paint box of 6 x 11.
const std::vector<std::string> kSmallWindow = {"--width", "20", "--height", "40"};
constexpr int kPictureWidth = 6;
constexpr int kPictureHeight = 11;

enum class TNode {
  NewName,
  RegularFile,
  TwoHardLinks,     // out and other
  SymlinkToFile,    // out -> real
  DanglingSymlink,  // out -> real, which does not exist
  CharacterDevice,  // the null device's numbers, made with mknod
  FifoWithReader,   // read by the test once the render has ended
  FifoWithoutReader,
  Directory,
  Socket,
};

struct TTargetCase {
  const char* Name;
  TNode Node;
  bool Refused;            // status 1 and "Cannot create file <out>."; else status 0
  fs::file_type OutAfter;  // the kind of out afterwards, links not followed
  const char* PictureIn;   // the name that holds the picture afterwards, "reader", or ""
};

void PrintTo(const TTargetCase& c, std::ostream* os) {
  *os << c.Name;
}

bool IsPicture(const std::string& bytes) {
  TBitmap picture;
  return DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture) &&
         picture.Width == kPictureWidth && picture.Height == kPictureHeight;
}

class SaveTargets : public ::testing::TestWithParam<TTargetCase> {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    WriteFile(folder_ / "cube.obj", kUnitCube);
  }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
    if (socket_ >= 0) ::close(socket_);
    fs::remove_all(folder_);
  }

  // Makes the node at out; false when this machine does not permit it.
  bool MakeNode(TNode node, const fs::path& out) {
    switch (node) {
      case TNode::NewName:
        return true;
      case TNode::RegularFile:
        WriteFile(out, "an old picture");
        return true;
      case TNode::TwoHardLinks:
        WriteFile(out, "an old picture");
        fs::create_hard_link(out, folder_ / "other");
        return true;
      case TNode::SymlinkToFile:
        WriteFile(folder_ / "real", "an old picture");
        fs::create_symlink("real", out);
        return true;
      case TNode::DanglingSymlink:
        fs::create_symlink("real", out);
        return true;
      case TNode::CharacterDevice: {
        if (::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
        const int fd = ::open(out.c_str(), O_WRONLY);  // a nodev mount refuses this
        if (fd < 0) return false;
        ::close(fd);
        return true;
      }
      case TNode::FifoWithReader:
        if (::mkfifo(out.c_str(), 0600) != 0) return false;
        reader_ = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
        return reader_ >= 0;
      case TNode::FifoWithoutReader:
        return ::mkfifo(out.c_str(), 0600) == 0;
      case TNode::Directory:
        return fs::create_directory(out);
      case TNode::Socket: {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (out.string().size() >= sizeof address.sun_path) return false;
        std::strcpy(address.sun_path, out.c_str());
        return ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      }
    }
    return false;
  }

  // What the FIFO's reader got: the picture is small enough to wait in the pipe whole.
  std::string ReaderGot() const {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  bool TemporaryLeft() const {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("out.", 0) == 0 || name.rfind("real.", 0) == 0) return true;
    }
    return false;
  }

  fs::path folder_;
  int reader_ = -1;
  int socket_ = -1;
};

TEST_P(SaveTargets, RenderTo) {
  const TTargetCase& c = GetParam();
  const fs::path out = folder_ / "out";
  if (!MakeNode(c.Node, out)) GTEST_SKIP() << "this machine cannot make the node";
  std::vector<std::string> arguments = {"--render", out.string()};
  arguments.insert(arguments.end(), kSmallWindow.begin(), kSmallWindow.end());
  arguments.push_back((folder_ / "cube.obj").string());
  const TRun run = RunProject1(arguments, folder_);

  EXPECT_EQ(run.Status, c.Refused ? 1 : 0);
  EXPECT_EQ(run.Err, c.Refused ? "Project1: Cannot create file " + out.string() + ".\n" : "");
  EXPECT_EQ(fs::symlink_status(out).type(), c.OutAfter);
  const std::string pictureIn = c.PictureIn;
  if (pictureIn == "reader") {
    EXPECT_TRUE(IsPicture(ReaderGot()));
  } else if (!pictureIn.empty()) {
    EXPECT_TRUE(IsPicture(ReadFile(folder_ / pictureIn))) << pictureIn;
  }
  if (c.Node == TNode::TwoHardLinks) {
    EXPECT_EQ(fs::hard_link_count(out), 2u);
  }
  if (c.Node == TNode::Directory) {
    EXPECT_TRUE(fs::is_empty(out));
  }
  EXPECT_FALSE(TemporaryLeft());
}

using T = fs::file_type;
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTargets,
    ::testing::Values(
        TTargetCase{"NewName", TNode::NewName, false, T::regular, "out"},
        TTargetCase{"RegularFile", TNode::RegularFile, false, T::regular, "out"},
        TTargetCase{"TwoHardLinks", TNode::TwoHardLinks, false, T::regular, "other"},
        TTargetCase{"SymlinkToFile", TNode::SymlinkToFile, false, T::symlink, "real"},
        TTargetCase{"DanglingSymlink", TNode::DanglingSymlink, false, T::symlink, "real"},
        TTargetCase{"CharacterDevice", TNode::CharacterDevice, false, T::character, ""},
        TTargetCase{"FifoWithReader", TNode::FifoWithReader, false, T::fifo, "reader"},
        TTargetCase{"FifoWithoutReader", TNode::FifoWithoutReader, true, T::fifo, ""},
        TTargetCase{"Directory", TNode::Directory, true, T::directory, ""},
        TTargetCase{"Socket", TNode::Socket, true, T::socket, ""}),
    [](const auto& row) { return std::string(row.param.Name); });

// "-" is standard output on the command line: the picture goes there and no file is made.
TEST(SaveToStandardOutput, DashWritesThePictureToStandardOutput) {
  const fs::path folder = MakeTestFolder();
  WriteFile(folder / "cube.obj", kUnitCube);
  std::vector<std::string> arguments = {"--render", "-"};
  arguments.insert(arguments.end(), kSmallWindow.begin(), kSmallWindow.end());
  arguments.push_back((folder / "cube.obj").string());
  const TRun run = RunProject1(arguments, folder);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(IsPicture(run.Out));
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()),
            std::vector<fs::path>{folder / "cube.obj"});
  fs::remove_all(folder);
}

// Standard output appended to the model file would put the picture into the model.
TEST(SaveToStandardOutput, StandardOutputThatIsTheModelIsRefused) {
  const fs::path folder = MakeTestFolder();
  const fs::path model = folder / "cube.obj";
  WriteFile(model, kUnitCube);
  const std::string command = "env -i LC_ALL=C QT_QPA_PLATFORM=nonexistent '" +
                              std::string(WIREFRAME_PROJECT1) + "' --render - '" + model.string() +
                              "' >>'" + model.string() + "' 2>'" + (folder / "err").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(folder / "err"),
            "Project1: Cannot write the picture to standard output: it is the model file.\n");
  EXPECT_EQ(ReadFile(model), kUnitCube);
  fs::remove_all(folder);
}

}  // namespace
