#pragma once
// The temporary file a save writes before it renames it over the file it replaces. It never
// outlives the save: the destructor removes it on every path an exception can take, and
// while it exists SIGINT, SIGTERM and SIGHUP remove it before the process ends the way the
// signal would have ended it (its conventional status). One temporary file exists at a
// time (a save runs to its end on the one thread).

#include <string>

class TTemporaryFile {
 public:
  // Creates "<target>.XXXXXX" beside target, private (mode 0600). Created() is false when
  // the folder takes no new file; errno then says why.
  explicit TTemporaryFile(const std::string& target);
  // Closes the file and removes it unless RenameTo went through.
  ~TTemporaryFile();
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  bool Created() const { return created_; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the descriptor; false when the close reports a write failure.
  bool Close();
  // Renames the file to target; true when the file is target now and nothing is left to
  // remove.
  bool RenameTo(const std::string& target);

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool renamed_ = false;
  bool armed_ = false;  // recorded for the signal handler
};
