#pragma once
// Follows the file of the model shown: its content written again, cut and written, replaced
// by a rename, or deleted and made again. The file and its folder are watched (the folder
// for a replaced or recreated file, whose new inode the old watch does not see); a change of
// the file starts a quiet time, every further change starts it again, and once the file has
// been quiet for kQuietTime the owner is told. Changes of other entries of the folder count
// for nothing.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TModelWatch : public QObject {
 public:
  static constexpr std::chrono::milliseconds kQuietTime{200};

  // changed: runs on the event loop once the file followed has been quiet for quietTime
  // after a change.
  explicit TModelWatch(std::function<void()> changed, QObject* parent = nullptr,
                       std::chrono::milliseconds quietTime = kQuietTime);

  // Follows path from now on, as it is now (no change pending); empty: nothing.
  void Follow(const std::string& path);
  const std::string& Path() const { return path_; }
  // The owner could not take the change now: it is offered again after another quiet time.
  void Postpone();
  // How many changes of the file were seen (each starting the quiet time again), and how
  // many times the owner was told of a change.
  int ChangesSeen() const { return seen_; }
  int ChangesReported() const { return reported_; }

  // What tells one state of a file from another without reading it.
  struct TFileState {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0, ModifiedNs = 0, ChangedNs = 0;
    bool operator==(const TFileState&) const = default;
  };

 private:
  void FileEvent();
  void FolderEvent();
  void Quiet();
  // The file's watch on the inode the path names now (a replaced file's watch went with
  // its old inode).
  void WatchFileAsItIs();

  std::function<void()> changed_;
  QFileSystemWatcher watcher_;
  QTimer quiet_;
  std::string path_;
  QString file_;      // path_ as the watcher takes it
  QString folder_;    // the folder that holds it
  TFileState known_;  // the file as last reported, or as followed
  int seen_ = 0;
  int reported_ = 0;
};
