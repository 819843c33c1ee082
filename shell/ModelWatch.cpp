/*
 * Turns file and folder notifications into one call to the owner per burst of changes. Both kinds
 * of event restart a single-shot timer, and its timeout renews the file's watch, records the
 * file's state and calls back. Folder events are filtered by comparing a fresh stat with the
 * recorded state, while file events count without a comparison.
 */
#include "shell/ModelWatch.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace {

// A failed stat gives the default state, so two looks at a missing file compare equal. The change
// time also shows a replacement whose size and modification time were preserved.
TModelWatch::TFileState StateOf(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return {};
  TModelWatch::TFileState state;
  state.Exists = true;
  state.Device = file.st_dev;
  state.Inode = file.st_ino;
  state.Size = file.st_size;
  state.ModifiedNs = int64_t{file.st_mtim.tv_sec} * 1000000000 + file.st_mtim.tv_nsec;
  state.ChangedNs = int64_t{file.st_ctim.tv_sec} * 1000000000 + file.st_ctim.tv_nsec;
  return state;
}

}  // namespace

TModelWatch::TModelWatch(std::function<void()> changed, QObject* parent,
                         std::chrono::milliseconds quietTime)
    : QObject(parent), changed_(std::move(changed)) {
  quiet_.setSingleShot(true);
  quiet_.setTimerType(Qt::PreciseTimer);
  quiet_.setInterval(quietTime);
  connect(&quiet_, &QTimer::timeout, this, [this] { Quiet(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { FileEvent(); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { FolderEvent(); });
}

// The timer stops first, so a change pending for the old path is never reported for the new one.
void TModelWatch::Follow(const std::string& path) {
  quiet_.stop();
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  path_ = path;
  file_.clear();
  folder_.clear();
  known_ = {};
  if (path.empty()) return;
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
  file_ = info.absoluteFilePath();
  folder_ = info.absolutePath();
  known_ = StateOf(path_);
  watcher_.addPath(folder_);
  WatchFileAsItIs();
}

void TModelWatch::Postpone() {
  if (!path_.empty()) quiet_.start();
}

// Removing and adding again binds the watch to the inode now at the path. While the file is
// missing, only the folder's watch remains.
void TModelWatch::WatchFileAsItIs() {
  if (watcher_.files().contains(file_)) watcher_.removePath(file_);
  if (StateOf(path_).Exists) watcher_.addPath(file_);
}

void TModelWatch::FileEvent() {
  // Written, cut, or gone (then the watcher has dropped it; the folder sees it come back).
  ++seen_;
  quiet_.start();
}

void TModelWatch::FolderEvent() {
  const TFileState now = StateOf(path_);
  if (now == known_) return;  // another entry of the folder changed
  // Replaced or made again: its writes from now on reach the file's watch.
  if (now.Exists && (now.Inode != known_.Inode || now.Device != known_.Device ||
                     !watcher_.files().contains(file_))) {
    WatchFileAsItIs();
  }
  // Recorded at once, so a later event about another entry does not count this change again.
  known_ = now;
  ++seen_;
  quiet_.start();
}

void TModelWatch::Quiet() {
  WatchFileAsItIs();
  known_ = StateOf(path_);
  ++reported_;
  // Called last, with the watch and state already renewed, so the owner may call Postpone or
  // Follow from inside it.
  changed_();
}
