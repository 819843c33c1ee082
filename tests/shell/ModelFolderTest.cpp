// Stepping through a folder of models: which entries count as model files, the file
// manager's order of their names, and Page Down, Page Up, a folder on the command line and a
// dropped folder in the viewer.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "geometry/ModelStore.h"
#include "shell/ModelFolder.h"
#include "shell/ShellFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// -- the order of names ------------------------------------------------------------------------

struct TOrderCase {
  const char* Before;
  const char* After;
};

class FileManagerOrder : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(FileManagerOrder, PutsTheFirstBeforeTheSecond) {
  const QString before = QString::fromUtf8(GetParam().Before);
  const QString after = QString::fromUtf8(GetParam().After);
  EXPECT_LT(CompareForFileManager(before, after), 0);
  EXPECT_GT(CompareForFileManager(after, before), 0);
  EXPECT_EQ(CompareForFileManager(before, before), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileManagerOrder,
    ::testing::Values(TOrderCase{"a2.obj", "a10.obj"},          // digits by value
                      TOrderCase{"A2.obj", "a10.obj"},          // case ignored
                      TOrderCase{"a10.obj", "B.obj"},           // case ignored, not ASCII order
                      TOrderCase{"part9b.obj", "part10a.obj"},  // the first run decides
                      TOrderCase{"x7y3.obj", "x7y12.obj"},      // every run by value
                      TOrderCase{"a.obj", "a1.obj"},            // shorter first
                      TOrderCase{"v99999999999999999999.obj", "v100000000000000000000.obj"},
                      TOrderCase{"a02.obj", "a2.obj"},  // equal values: by characters
                      TOrderCase{"A.obj", "a.obj"},     // equal but for case: by characters
                      TOrderCase{"\u00e9t\u00e92.obj", "\u00c9T\u00c910.obj"}));  // é, É

// -- which entries are listed ------------------------------------------------------------------

enum class TEntryKind { File, Folder, Unreadable };

struct TEntryCase {
  const char* Name;
  TEntryKind Kind;
  bool Listed;
};

// The table of names, in the order the listing must give the listed ones.
const TEntryCase kEntries[] = {
    {"A1.OBJ", TEntryKind::File, true},
    {"a2.obj", TEntryKind::File, true},
    {"a10.obj", TEntryKind::File, true},
    {"B.stl", TEntryKind::File, true},
    {"b3.obj", TEntryKind::File, true},
    {"c.PLY", TEntryKind::File, true},
    {".hidden.obj", TEntryKind::File, false},
    {"x.obj", TEntryKind::Folder, false},
    {"locked.obj", TEntryKind::Unreadable, false},
    {"notes.txt", TEntryKind::File, false},
    {"obj", TEntryKind::File, false},
};

fs::path MakeFolderOfEntries() {
  const fs::path folder = NewTestFolder();
  for (const TEntryCase& entry : kEntries) {
    const fs::path path = folder / entry.Name;
    if (entry.Kind == TEntryKind::Folder) {
      fs::create_directory(path);
      continue;
    }
    std::ofstream(path) << kTriangle;
    fs::permissions(path, entry.Kind == TEntryKind::Unreadable
                              ? fs::perms::owner_write
                              : fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
  }
  return folder;
}

// The listing as a user without special rights makes it: root reads every file whatever
// its mode, so there the listing runs in a child process that has given up root's right to
// pass over file modes.
std::vector<std::string> ListWithoutOverridingFileModes(const fs::path& folder) {
  if (geteuid() != 0) return ModelFilesInFolder(folder.string());
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {"pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct rights[2]{};
    if (syscall(SYS_capget, &header, rights) != 0) _exit(2);
    rights[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (syscall(SYS_capset, &header, rights) != 0) _exit(2);
    std::string names;
    for (const std::string& path : ModelFilesInFolder(folder.string())) names += path + "\n";
    const ssize_t written = write(pipeEnds[1], names.data(), names.size());
    _exit(written == static_cast<ssize_t>(names.size()) ? 0 : 3);
  }
  close(pipeEnds[1]);
  std::string names;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) names.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child failed"};
  std::vector<std::string> paths;
  for (size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos;
       start = end + 1) {
    paths.push_back(names.substr(start, end - start));
  }
  return paths;
}

TEST(ModelFolder, ListsReadableVisibleModelsInFileManagerOrder) {
  const fs::path folder = MakeFolderOfEntries();
  std::vector<std::string> expected;
  for (const TEntryCase& entry : kEntries) {
    if (entry.Listed) expected.push_back((folder / entry.Name).string());
  }
  EXPECT_EQ(ListWithoutOverridingFileModes(folder), expected);
  EXPECT_TRUE(ModelFilesInFolder((folder / "missing").string()).empty());
  fs::remove_all(folder);
}

// -- in the viewer -----------------------------------------------------------------------------

class FolderSteps : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = NewTestFolder();
    fs::create_directories(folder_ / "sub.obj");
    // Each model's own vertex count tells which one is shown.
    for (const auto& [name, vertices] :
         std::vector<std::pair<std::string, int>>{{"a2.obj", 3}, {"a10.obj", 4}, {"b.obj", 5}}) {
      std::ofstream out(folder_ / name);
      for (int i = 0; i < vertices; ++i) out << "v " << i << " " << i * i << " 0\n";
      out << "l 1 2 3\n";
    }
  }
  void TearDown() override {
    ShellTest::TearDown();
    fs::remove_all(folder_);
  }
  void Key(int key) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = form2_.get();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    ProcessEvents();
  }
  std::string Shown() const {
    return fs::path(form2_->ModelPath()).filename().string() + ":" + std::to_string(VertexCount);
  }

  fs::path folder_;
};

TEST_F(FolderSteps, PageDownAndPageUpStepToTheEndsAndNoFurther) {
  form2_->SetStartModel(folder_.string() + "/");
  ShowSettings();
  PressOk();
  EXPECT_EQ(Shown(), "a2.obj:3") << "a folder opens its first model";
  EXPECT_EQ(seam_.OpenCount, 0);

  const struct {
    int Key;
    const char* Shown;
    bool Loads;  // otherwise nothing happens: the view stays
  } steps[] = {{Qt::Key_PageUp, "a2.obj:3", false}, {Qt::Key_PageDown, "a10.obj:4", true},
               {Qt::Key_PageDown, "b.obj:5", true}, {Qt::Key_PageDown, "b.obj:5", false},
               {Qt::Key_PageUp, "a10.obj:4", true}, {Qt::Key_PageUp, "a2.obj:3", true}};
  for (const auto& step : steps) {
    form2_->ScrollBar1->setValue(4);
    Key(step.Key);
    EXPECT_EQ(Shown(), step.Shown);
    EXPECT_EQ(form2_->ScrollBar1->value(), step.Loads ? 0 : 4) << "a fresh view after a step";
    EXPECT_EQ(form2_->windowTitle().toStdString(),
              fs::path(form2_->ModelPath()).filename().string() + " \u2014 OBJ Wireframe Viewer");
  }
  EXPECT_TRUE(seam_.Errors.empty());

  // The model shown gone: the order still places its name.
  Key(Qt::Key_PageDown);
  fs::remove(folder_ / "a10.obj");
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Shown(), "b.obj:5");

  // A focused scroll bar keeps Page Down and Page Up for itself.
  form2_->ScrollBar2->setFocus();
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Shown(), "b.obj:5");
  EXPECT_EQ(form2_->ScrollBar2->value(), 0);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Shown(), "b.obj:5");
  EXPECT_EQ(form2_->ScrollBar2->value(), 1);
}

TEST_F(FolderSteps, ADroppedFolderOpensItsFirstModelAndAnEmptyOneIsIgnored) {
  OpenViewerWith(std::nullopt);
  fs::create_directories(folder_ / "empty");
  const auto drop = [this](const fs::path& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form2_.get(), &enter);
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form2_.get(), &dropped);
    ProcessEvents();
    return enter.isAccepted();
  };
  EXPECT_FALSE(drop(folder_ / "empty"));
  EXPECT_EQ(form2_->ModelPath(), "");
  EXPECT_TRUE(drop(folder_));
  EXPECT_EQ(Shown(), "a2.obj:3");
}

TEST_F(FolderSteps, AFolderWithoutModelsOnTheCommandLineIsReported) {
  fs::create_directories(folder_ / "empty");
  form2_->SetStartModel((folder_ / "empty").string());
  ShowSettings();
  PressOk();
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Text, "No model file in " + (folder_ / "empty").string() + ".");
  EXPECT_TRUE(form2_->isVisible());
}

}  // namespace
