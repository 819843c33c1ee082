/*
 * Compares file names character by character and digit run by digit run, and builds folder
 * listings and stepping on that one order. A listing reads the directory, drops entries that are
 * not readable model files, and sorts the rest by decoded name while carrying the raw byte paths
 * along. Stepping keeps no position between calls: it lists the folder afresh and finds its place
 * by comparing names, so files may come and go between steps.
 */
#include "shell/ModelFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <memory>

#include "import/ModelFormats.h"

namespace {

bool IsAsciiDigit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}

// The run of digits of text from at: its end, and where its value's digits begin (leading
// zeros skipped).
struct TDigitRun {
  qsizetype Begin, End;
};
// At least one digit is kept, so a run of zeros still has a value: "007" gives Begin 2, End 3, and
// so does "000".
TDigitRun DigitRunAt(const QString& text, qsizetype at) {
  qsizetype end = at;
  while (end < text.size() && IsAsciiDigit(text.at(end))) ++end;
  qsizetype begin = at;
  while (begin + 1 < end && text.at(begin).unicode() == '0') ++begin;
  return {begin, end};
}

// With leading zeros gone, the longer run is the larger number, so 2 sorts before 10 on length
// alone. No number is built, so a run of any length cannot overflow.
int CompareRuns(const QString& a, TDigitRun ra, const QString& b, TDigitRun rb) {
  const qsizetype la = ra.End - ra.Begin;
  const qsizetype lb = rb.End - rb.Begin;
  if (la != lb) return la < lb ? -1 : 1;
  for (qsizetype k = 0; k < la; ++k) {
    const char16_t da = a.at(ra.Begin + k).unicode();
    const char16_t db = b.at(rb.Begin + k).unicode();
    if (da != db) return da < db ? -1 : 1;
  }
  return 0;
}

// A bare name gives ".", so the paths listed for it come back as "./name".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

QString Decoded(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// stat follows links, so a link is judged by its target and a dangling one is refused. AT_EACCESS
// checks the effective user, the one that opening the file uses.
bool IsReadableFile(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  // With this process's own rights (a person's viewer rarely runs as root, where this always
  // holds).
  return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

}  // namespace

int CompareForFileManager(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsAsciiDigit(a.at(i)) && IsAsciiDigit(b.at(j))) {
      const TDigitRun ra = DigitRunAt(a, i);
      const TDigitRun rb = DigitRunAt(b, j);
      if (const int order = CompareRuns(a, ra, b, rb)) return order;
      // The two indexes part here when the zeros differ: after "a02" and "a2", i is 3 and j is 2.
      i = ra.End;
      j = rb.End;
      continue;
    }
    const char16_t ca = a.at(i).toCaseFolded().unicode();
    const char16_t cb = b.at(j).toCaseFolded().unicode();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Reached only when the loop found no difference, as with "a02" and "a2". The plain comparison
  // then puts "a02" first, which keeps the sort order definite.
  return QString::compare(a, b, Qt::CaseSensitive);
}

std::vector<std::string> ModelFilesInFolder(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return {};
  struct TEntry {
    QString Name;
    std::string Path;
  };
  std::vector<TEntry> entries;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    // The full stop test also drops the "." and ".." entries.
    if (name.empty() || name.front() == '.' || !HasModelExtension(name)) continue;
    std::string path = InFolder(folder, name);
    if (!IsReadableFile(path)) continue;
    entries.push_back({Decoded(name), std::move(path)});
  }
  std::sort(entries.begin(), entries.end(), [](const TEntry& x, const TEntry& y) {
    return CompareForFileManager(x.Name, y.Name) < 0;
  });
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (TEntry& entry : entries) paths.push_back(std::move(entry.Path));
  return paths;
}

std::optional<std::string> NeighbourModel(const std::string& modelPath, int step) {
  const std::vector<std::string> models = ModelFilesInFolder(FolderOf(modelPath));
  const QString name = Decoded(NameOf(modelPath));
  const auto after = [&name](const std::string& path) {
    return CompareForFileManager(Decoded(NameOf(path)), name) > 0;
  };
  // The list is sorted by the same comparison, so the first name greater than this one is its
  // successor, even if the file itself is gone.
  const auto next = std::find_if(models.begin(), models.end(), after);
  if (step > 0) {
    if (next == models.end()) return std::nullopt;
    return *next;
  }
  // The last model before the name: before next, and not the model itself.
  auto previous = next;
  // With a1, a2, a10 and the name a2, next is a10; going back, a2 compares equal and is passed
  // over, and a1 is returned.
  while (previous != models.begin()) {
    --previous;
    if (CompareForFileManager(Decoded(NameOf(*previous)), name) < 0) return *previous;
  }
  return std::nullopt;
}

bool IsFolder(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

std::optional<std::string> FirstModelInFolder(const std::string& folder) {
  // Stops at one character, so "/" survives while "/m//" becomes "/m".
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::vector<std::string> models = ModelFilesInFolder(trimmed);
  if (models.empty()) return std::nullopt;
  return models.front();
}
