#include "import/ObjReader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/FullObjLines.h"
#include "import/GeneralRecordRoad.h"
#include "import/ModelLoad.h"
#include "import/PartedLoad.h"
#include "import/QuickRecordRoad.h"
#include "import/RecordPasses.h"
#include "platform/FileBytes.h"
#include "platform/Messages.h"
#include "platform/PageMemory.h"
#include "platform/Progress.h"

std::vector<float> Numbers;
int32_t NumberCount = 0;
bool FullObjReading = false;

namespace {

using namespace record_passes;

// Counting and classifying, in one sweep (the count is the number of kinds): where the text
// ends, since a code 26 at the start of a line ends it, and the kind of every line up to
// there. The sweep also looks for carriage returns: at the first one it stops, undoes the
// kind of the line that holds it (the last one begun), and leaves the text to its owner to
// drop them; it then goes on from that line. The lines before it hold none.
class TClassifying {
 public:
  explicit TClassifying(size_t size) : kinds_(size) {}

  // Sweeps [begin + from, textEnd) from the line that starts at from (the whole text at
  // the first call). Returns the offset of the first carriage return, or -1 when the sweep
  // has ended (textEnd then set to where the text ends).
  int64_t Sweep(const char* begin, const char*& textEnd, int64_t from) {
    const char* const end = textEnd;
    const int64_t total = kPassCount * (end - begin);
    TSweep sweep;
    sweep.kinds = kinds_.Kinds();
    sweep.lengths = kinds_.Lengths();
    sweep.count = kinds_.count;
    sweep.vertexLines = vertexLines_;
    SweepLines(begin + from, end, sweep, [&](const char* first, const char* to, auto work) {
      InStepsFrom(begin, first, to, work, total);
    });
    kinds_.count = sweep.count;
    vertexLines_ = sweep.vertexLines;
    if (sweep.carriageReturn != nullptr) {
      resume_ = sweep.lastLine - begin;
      return sweep.carriageReturn - begin;
    }
    if (sweep.stop != nullptr) textEnd = sweep.stop;
    // Only the last line can lack a line feed: it has no length then.
    if (kinds_.count > 0 && textEnd[-1] != kLineFeed) {
      kinds_.Lengths()[kinds_.count - 1] = kUnknownLength;
    }
    return -1;
  }

  // Where the sweep goes on after the carriage returns are dropped.
  int64_t Resume() const { return resume_; }
  int64_t VertexLines() const { return vertexLines_; }
  TLineKinds& Result() { return kinds_; }

 private:
  // Runs work(from, to) over [first, end) in steps that end on the megabyte steps of the
  // text, reporting the progress of the classifying pass after each, until work returns
  // false. Never reports less than it did before.
  template <typename TWork>
  void InStepsFrom(const char* begin, const char* first, const char* end, TWork work,
                   int64_t total) {
    for (const char* from = first; from < end;) {
      const int64_t next = ((from - begin) / kProgressStep + 1) * kProgressStep;
      const char* const to = next < end - begin ? begin + next : end;
      if (!work(from, to)) return;
      reported_ = std::max(reported_, static_cast<int64_t>(to - begin));
      ReportProgress(reported_, total);
      from = to;
    }
  }

  TLineKinds kinds_;
  int64_t vertexLines_ = 0;
  int64_t resume_ = 0;
  int64_t reported_ = 0;
};

// Removes every CR at or after from in place (the bytes before it hold none). A CR is never
// part of a line, and one before a line feed belongs to the line end, so the text without
// them reads as the same lines. Returns the new size.
size_t DropCarriageReturns(char* data, size_t size, size_t from) {
  char* out = data + from;
  const char* const end = data + size;
  for (const char* in = out; in < end; ++in) {
    if (*in != kCarriageReturn) *out++ = *in;
  }
  return static_cast<size_t>(out - data);
}

void StartLoad() {
  StartModelLoad();
}

// The passes over the text, then the bounds and the de-duplication. Every line is classified before
// any number is read. The text is let go (releaseText) once the records are stored, before the
// edges are sorted. At the first CR the classifying sweep meets, dropCarriageReturns(text,
// offset) removes every CR from there on, where the text may move (to bytes of the
// loader's own); the sweep then goes on over the new text. leaveOutRepeats: as StoreInParts.
template <typename TDrop, typename TFullLines, typename TRelease>
void LoadText(TTextSource text, bool leaveOutRepeats, TDrop dropCarriageReturns,
              TFullLines applyFullLineRules, TRelease releaseText) {
  if (FullObjReading && HasFullObjLineMarks(text.begin, static_cast<size_t>(text.end - text.begin)))
    applyFullLineRules(text);
  TPartedKeys partedKeys;
  if (LoadInParts(text.end - text.begin)) {
    partedKeys = StoreInParts(text, FullObjReading, leaveOutRepeats, dropCarriageReturns);
  } else {
    TClassifying classifying(static_cast<size_t>(text.end - text.begin));
    for (int64_t from = 0;;) {
      const int64_t carriageReturn = classifying.Sweep(text.begin, text.end, from);
      if (carriageReturn < 0) break;
      dropCarriageReturns(text, static_cast<size_t>(carriageReturn));
      from = classifying.Resume();
    }
    TLineKinds& kinds = classifying.Result();
    TStoreSink sink(classifying.VertexLines());
    TStoreProgress progress{text, kPassCount * (text.end - text.begin), 0};
    StoreLinesIntoStore(sink, kinds.Kinds(), kinds.Lengths(), kinds.count, text.begin,
                        FullObjReading, progress);
  }
  releaseText();
  std::vector<float>().swap(Numbers);
  ReleaseGeneralRoadScratch();
  ComputeBounds();
  if (partedKeys.Spans.empty()) {
    RemoveDuplicateEdges();
  } else {
    RemoveDuplicateEdgesInSpans(
        partedKeys.Spans, [&partedKeys] { partedKeys.Release(); }, partedKeys.Rooms);
  }
  FinishFaces();
}

}  // namespace

int32_t ClassifyLine(std::string_view line) {
  return record_passes::ClassifyAt(line.data(), line.data() + line.size());
}

void ParseNumbers(std::string_view line) {
  GeneralReadWholeRecord(line.data(), line.data() + line.size());
}

namespace {

// A load reads its file this many times at most before it gives up on a file that keeps
// changing.
constexpr int kMostReadings = 4;

// What the store and the reader hold when a load starts: put back before a reading runs
// again, so that nothing an abandoned reading stored survives it.
class TStateBeforeLoad {
 public:
  void PutBack() const {
    vertices_.PutBack();
    edges_.PutBack();
    Numbers = numbers_;
    NumberCount = numberCount_;
    XMin = bounds_[0], XMax = bounds_[1], YMin = bounds_[2];
    YMax = bounds_[3], ZMin = bounds_[4], ZMax = bounds_[5];
  }

 private:
  TTableBefore<float> vertices_{Vertices};
  TTableBefore<TEdgeKey> edges_{Edges};
  std::vector<float> numbers_ = Numbers;
  int32_t numberCount_ = NumberCount;
  float bounds_[6] = {XMin, XMax, YMin, YMax, ZMin, ZMax};
};

// The progress hook of a load's readings: at every step it looks whether the file changed
// under the reading and stops it then; once a reading runs again, its progress is passed on
// only where it is past the share of the whole that the first reading had reached, so the
// progress shown never goes back. Its reports are given in the first reading's total.
class TReadingWatch {
 public:
  TReadingWatch() : saved_(ProgressHook) {
    ProgressHook = [this](int64_t done, int64_t total) { Report(done, total); };
  }
  TReadingWatch(const TReadingWatch&) = delete;
  TReadingWatch& operator=(const TReadingWatch&) = delete;
  ~TReadingWatch() {
    FileBytesUnderReading.store(nullptr, std::memory_order_release);
    ProgressHook = saved_;
  }

  // The bytes the reading that starts now reads (null once they are let go).
  void Watch(const TFileBytes* file) {
    file_ = file;
    FileBytesUnderReading.store(file, std::memory_order_release);
    if (file != nullptr) passesSeen_ = false;
  }
  void RunAgain() { again_ = true; }

 private:
  void Report(int64_t done, int64_t total) {
    if (!passesSeen_) {
      passesSeen_ = true;
      if (ReadPhaseHook != nullptr) ReadPhaseHook(TReadPhase::Passes);
    }
    if (file_ != nullptr && file_->Changed()) throw TTextChangedUnderReading();
    if (!saved_) return;
    if (!again_) {
      firstTotal_ = total;
    } else {
      done = total > 0 ? static_cast<int64_t>(static_cast<long double>(done) * firstTotal_ / total)
                       : firstTotal_;
      if (done < reached_) return;
    }
    reached_ = done;
    saved_(done, firstTotal_);
  }

  std::function<void(int64_t, int64_t)> saved_;
  const TFileBytes* file_ = nullptr;
  bool passesSeen_ = false;
  int64_t firstTotal_ = 0;
  int64_t reached_ = 0;
  bool again_ = false;
};

}  // namespace

void (*ReadPhaseHook)(TReadPhase phase) = nullptr;

void ReadObjFile(const std::string& path) {
  // The result is that of one reading of the file as it stood. A large file is read from its
  // mapped pages, which show the file as it is when each is first read: when another program
  // cuts or writes the file while they are read (TFileBytes::Changed, looked at every
  // progress step and where the text is let go), the reading is abandoned, what it stored is
  // put back, and the file is read again from a copy of it as it is then. A load in parts that
  // met a record it could not store runs again keeping every key (TLoadAgainKeepingEveryKey).
  TReadingWatch watch;
  const TStateBeforeLoad before;
  bool leaveOutRepeats = true;
  for (int readings = 1;; ++readings) {
    if (readings > 1 || !leaveOutRepeats) {
      watch.RunAgain();
      before.PutBack();
    }
    watch.Watch(nullptr);
    StartLoad();
    TFileBytes file =
        ReadWholeFile(path, readings == 1 ? TFileRead::kMapWhereLarge : TFileRead::kCopy);
    if (!file.Changed()) {
      watch.Watch(&file);
      auto drop = [&file](TTextSource& text, size_t from) {
        file.Truncate(DropCarriageReturns(file.Data(), file.Size(), from));
        text.end = file.Data() + file.Size();
      };
      auto fullLines = [&file](TTextSource& text) {
        file.Truncate(ApplyFullObjLineRules(file.Data(), file.Size()));
        text.end = file.Data() + file.Size();
      };
      auto release = [&file, &watch] {
        watch.Watch(nullptr);
        const bool changed = file.Changed();
        file.Release();
        if (changed) throw TTextChangedUnderReading();
        if (ReadPhaseHook != nullptr) ReadPhaseHook(TReadPhase::Deduplication);
      };
      try {
        LoadText({file.Data(), file.Data() + file.Size(), &file}, leaveOutRepeats, drop, fullLines,
                 release);
        return;
      } catch (const TLoadAgainKeepingEveryKey&) {
        watch.Watch(nullptr);
        if (!file.Changed()) {
          leaveOutRepeats = false;
          --readings;  // the same reading, keeping every key
          continue;
        }
      } catch (const TTextChangedUnderReading&) {
      } catch (const TProgressStopped&) {
        throw;
      } catch (...) {
        // A fault met in bytes that changed under the reading is no fault of the file's.
        watch.Watch(nullptr);
        if (!file.Changed()) throw;
      }
    }
    if (readings == kMostReadings) {
      before.PutBack();
      StartLoad();
      RaiseError(kFileChangedWhileRead);
    }
  }
}

void ReadObjBytes(const char* data, size_t size) {
  StartLoad();
  // The caller's bytes stay as they are: a text to rewrite is read from a copy, made of the
  // text as it stands at the first rewrite (each rewrite goes on from the one before).
  std::vector<char> copy;
  const auto ownText = [&copy](TTextSource& text) {
    if (text.begin != copy.data()) copy.assign(text.begin, text.end);
    copy.resize(static_cast<size_t>(text.end - text.begin));
  };
  auto drop = [&copy, &ownText](TTextSource& text, size_t from) {
    ownText(text);
    const size_t kept = DropCarriageReturns(copy.data(), copy.size(), from);
    text.begin = copy.data();
    text.end = copy.data() + kept;
  };
  auto fullLines = [&copy, &ownText](TTextSource& text) {
    ownText(text);
    copy.resize(ApplyFullObjLineRules(copy.data(), copy.size()));
    text.begin = copy.data();
    text.end = copy.data() + copy.size();
  };
  LoadText({data, data + size, nullptr}, true, drop, fullLines,
           [&copy] { std::vector<char>().swap(copy); });
}

void ResetReaderState() {
  std::vector<float>().swap(Numbers);
  NumberCount = 0;
  FullObjReading = false;
  ReleaseGeneralRoadScratch();
  ResetQuickRoadGuesses();
  ResetPartedLoadState();
  ReadPhaseHook = nullptr;
  ResetModelLoadState();
}
