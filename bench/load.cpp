// Model loading: the whole load of a generated torus mesh from its file and from memory, its
// phases (reading, the passes, de-duplication), the peak memory of one load, full OBJ reading
// of the same file and of the mesh written with vt and vn lines and v/vt/vn faces, and
// tinyobjloader on the same files for comparison.
//
//   taskset -c 3 build/<dir>/bench/bench_load --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true          (one command line)
//
// The models are generated at start into WIREFRAME_BENCH_DATA, or else next to this program
// (in the build tree), unless they are there already. The 1.08 GB model and its benchmarks
// (LoadObjFile/1GB, PeakMemory/LoadObjFile/1GB) only when asked, so a default run stays short
// and does not fill the disk: WIREFRAME_BENCH_1GB=1, or a --benchmark_filter naming 1GB.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/FileBytes.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/ViewerSurface.h"
#include "shell/ProgramState.h"

namespace {

namespace fs = std::filesystem;

struct TModelFile {
  const char* name;
  int rings;                // around the torus
  int segments;             // around its tube
  bool slashForms = false;  // vt and vn lines, faces as v/vt/vn
};

// 1,000,000 vertices, 2,000,000 triangles, 3,000,000 distinct edges, about 75 MB.
const TModelFile kLarge{"load-torus-75mb.obj", 1000, 1000};
// 16,700 vertices, 33,400 triangles: 100,200 edge keys (50,100 distinct), about 1 MB.
const TModelFile kSmall{"load-torus-1mb.obj", 100, 167};
// The same meshes with a vt and a vn line per vertex and faces written v/vt/vn.
const TModelFile kLargeSlashForms{"load-torus-75mb-vtvn.obj", 1000, 1000, true};
const TModelFile kSmallSlashForms{"load-torus-1mb-vtvn.obj", 100, 167, true};
// 13,003,236 vertices, 26,006,472 triangles, 39,009,708 distinct edges, about 1.08 GB.
const TModelFile kHuge{"load-torus-1gb.obj", 3606, 3606};

fs::path DataFolder() {
  if (const char* folder = std::getenv("WIREFRAME_BENCH_DATA")) return folder;
  return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string PathOf(const TModelFile& model) {
  return (DataFolder() / model.name).string();
}

// A closed torus: every vertex has its right, upper and diagonal neighbour, so edges are
// exactly three per vertex. Six decimals per coordinate.
void WriteTorus(const TModelFile& model) {
  const std::string path = PathOf(model);
  if (fs::exists(path)) return;
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    std::exit(1);
  }
  const int n = model.rings;
  const int m = model.segments;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const double u = 2 * pi * i / n;
      const double v = 2 * pi * j / m;
      const double radius = 2 + 0.7 * std::cos(v);
      std::fprintf(out, "v %.6f %.6f %.6f\n", radius * std::cos(u), radius * std::sin(u),
                   0.7 * std::sin(v));
    }
  }
  if (model.slashForms) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < m; ++j) std::fprintf(out, "vt %.6f %.6f\n", 1.0 * i / n, 1.0 * j / m);
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < m; ++j) {
        const double u = 2 * pi * i / n;
        const double v = 2 * pi * j / m;
        std::fprintf(out, "vn %.6f %.6f %.6f\n", std::cos(v) * std::cos(u),
                     std::cos(v) * std::sin(u), std::sin(v));
      }
    }
  }
  auto number = [&](int i, int j) { return (i % n) * m + (j % m) + 1; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const int a = number(i, j), b = number(i + 1, j), c = number(i + 1, j + 1),
                d = number(i, j + 1);
      if (model.slashForms) {
        std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a,
                     b, b, b, c, c, c, a, a, a, c, c, c, d, d, d);
      } else {
        std::fprintf(out, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
      }
    }
  }
  std::fclose(out);
  fs::rename(temporary, path);
}

std::string FileText(const TModelFile& model) {
  const TFileBytes bytes = ReadWholeFile(PathOf(model));
  return std::string(bytes.Data(), bytes.Size());
}

// The load as the viewer runs it up to the fit (LoadObjFile's reading, ReadObjFile): the
// time covers the reading, the bounds and the de-duplication; nothing is fitted or drawn.
// The benchmarks keep the names they had when the load stopped in a fit without a viewer.
void PrepareLoad() {
  ResetProgramState();
}

void SetModelCounters(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["vertices"] = VertexCount;
  state.counters["edges"] = EdgeCount;
}

void BM_LoadObjFile(benchmark::State& state, const TModelFile& model, bool fullObj) {
  const std::string path = PathOf(model);
  for (auto _ : state) {
    state.PauseTiming();
    PrepareLoad();
    FullObjReading = fullObj;
    state.ResumeTiming();
    ReadObjFile(path);
  }
  SetModelCounters(state, static_cast<int64_t>(fs::file_size(path)));
}

void BM_LoadObjBytes(benchmark::State& state, const TModelFile& model, bool fullObj) {
  const std::string text = FileText(model);
  for (auto _ : state) {
    state.PauseTiming();
    PrepareLoad();
    FullObjReading = fullObj;
    state.ResumeTiming();
    ReadObjBytes(text.data(), text.size());
  }
  SetModelCounters(state, static_cast<int64_t>(text.size()));
}

// The same load with the user's decimal symbol a comma, of the file as written (full stops)
// or with every full stop turned into a comma.
void BM_LoadObjBytesCommaLocale(benchmark::State& state, const TModelFile& model, bool commaFile) {
  std::string text = FileText(model);
  if (commaFile) std::replace(text.begin(), text.end(), '.', ',');
  for (auto _ : state) {
    state.PauseTiming();
    PrepareLoad();
    DecimalSeparator = ',';
    state.ResumeTiming();
    ReadObjBytes(text.data(), text.size());
  }
  SetModelCounters(state, static_cast<int64_t>(text.size()));
}

void BM_PhaseRead(benchmark::State& state, const TModelFile& model) {
  const std::string path = PathOf(model);
  for (auto _ : state) benchmark::DoNotOptimize(ReadWholeFile(path).Data());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}

// The three passes: a bad record at the end stops the load after everything else is stored
// and before the edges are sorted.
std::string WithBadLastRecord(const TModelFile& model) {
  return FileText(model) + "f x\n";
}

void BM_PhasePasses(benchmark::State& state, const TModelFile& model) {
  const std::string text = WithBadLastRecord(model);
  for (auto _ : state) {
    state.PauseTiming();
    PrepareLoad();
    state.ResumeTiming();
    try {
      ReadObjBytes(text.data(), text.size());
    } catch (const EError&) {
    }
  }
  SetModelCounters(state, static_cast<int64_t>(text.size()));
}

void BM_PhaseRemoveDuplicateEdges(benchmark::State& state, const TModelFile& model) {
  const std::string text = WithBadLastRecord(model);
  PrepareLoad();
  try {
    ReadObjBytes(text.data(), text.size());
  } catch (const EError&) {
  }
  const int32_t added = EdgeCount;
  const std::vector<TEdgeKey> keys(Edges.Data(), Edges.Data() + added);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(Edges.Data(), keys.data(), keys.size() * sizeof(TEdgeKey));
    EdgeCount = added;
    state.ResumeTiming();
    RemoveDuplicateEdges();
  }
  state.counters["keys"] = added;
  state.counters["edges"] = EdgeCount;
}

tinyobj::ObjReaderConfig TinyObjConfig() {
  tinyobj::ObjReaderConfig config;
  config.triangulate = false;
  config.vertex_color = false;
  return config;
}

void BM_TinyObjLoader(benchmark::State& state, const TModelFile& model) {
  const std::string path = PathOf(model);
  size_t vertices = 0;
  for (auto _ : state) {
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, TinyObjConfig())) state.SkipWithError(reader.Error().c_str());
    vertices = reader.GetAttrib().vertices.size() / 3;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
  state.counters["vertices"] = static_cast<double>(vertices);
}

double StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field));
  }
  return -1;
}

struct TPeak {
  double peakMB = 0;         // resident growth during the load, at its highest
  double finalTablesMB = 0;  // storage of the tables when the load has ended
  double usedTablesMB = 0;   // entries in use: VertexCount vertices, EdgeCount keys
};

// Runs one load in a child process, so that its high-water mark is the load's alone.
template <typename TLoad>
TPeak MeasurePeak(TLoad load) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    PrepareLoad();
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    const double before = StatusKilobytes("VmRSS:");
    load();
    TPeak peak;
    peak.peakMB = (StatusKilobytes("VmHWM:") - before) / 1024;
    peak.finalTablesMB =
        static_cast<double>(Vertices.Size() * 4 + Edges.Size() * 8 + Projected.Size() * 4) /
        1048576;
    peak.usedTablesMB =
        static_cast<double>(int64_t{VertexCount} * 12 + int64_t{EdgeCount} * 8) / 1048576;
    const bool sent = write(channel[1], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  TPeak peak;
  if (read(channel[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak.peakMB = -1;
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return peak;
}

void BM_PeakMemory(benchmark::State& state, const TModelFile& model, bool tinyObj) {
  const std::string path = PathOf(model);
  TPeak peak;
  for (auto _ : state) {
    peak = MeasurePeak([&] {
      if (tinyObj) {
        tinyobj::ObjReader reader;
        reader.ParseFromFile(path, TinyObjConfig());
      } else {
        ReadObjFile(path);
      }
    });
  }
  const double fileMB = static_cast<double>(fs::file_size(path)) / 1048576;
  state.counters["fileMB"] = fileMB;
  state.counters["peakMB"] = peak.peakMB;
  if (!tinyObj) {
    state.counters["tablesMB"] = peak.finalTablesMB;
    state.counters["usedMB"] = peak.usedTablesMB;
    // The budget: the file's size plus 1.5 times the final tables' bytes in use.
    state.counters["budgetMB"] = fileMB + 1.5 * peak.usedTablesMB;
  }
}

// A load of the model whose file another program changes when the load has reported a share
// of its progress: early in the storing pass (55 %: most of the text is still to be stored
// from pages that now read as zeros) or near its end (90 %: nearly a whole reading is
// abandoned), so that the load reads it again. Each iteration starts from a
// fresh copy of the model. Time and peak memory are to stay within twice those of a load of
// the larger version (LoadObjFile, PeakMemory/LoadObjFile), on every thread count
// (WIREFRAME_THREADS).
enum class TChange { CutToZero, CutToAThird, Rewritten };
const char* const kChangeNames[] = {"CutToZero", "CutToAThird", "Rewritten"};

void ChangeFile(const std::string& path, TChange change) {
  if (change == TChange::Rewritten) {
    fs::copy_file(PathOf(kSmall), path, fs::copy_options::overwrite_existing);
    return;
  }
  const auto size = change == TChange::CutToZero ? 0 : fs::file_size(path) / 3;
  fs::resize_file(path, size);
}

// ReadObjFile of a copy of model at path, changed once its progress passes share.
void LoadChangedAt(const std::string& path, TChange change, double share) {
  bool changed = false;
  ProgressHook = [&](int64_t done, int64_t total) {
    if (changed || static_cast<double>(done) < share * static_cast<double>(total)) return;
    changed = true;
    ChangeFile(path, change);
  };
  try {
    ReadObjFile(path);
  } catch (const EError&) {
    // A cut inside a record: the cut file's own message.
  }
  ProgressHook = nullptr;
}

std::string ChangedCopyPath() {
  return (DataFolder() / "load-changed-copy.obj").string();
}

void BM_ChangedWhileLoading(benchmark::State& state, const TModelFile& model, TChange change,
                            double share) {
  const std::string path = ChangedCopyPath();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(PathOf(model), path, fs::copy_options::overwrite_existing);
    PrepareLoad();
    state.ResumeTiming();
    LoadChangedAt(path, change, share);
  }
  fs::remove(path);
  state.counters["vertices"] = VertexCount;
}

void BM_PeakMemoryChangedWhileLoading(benchmark::State& state, const TModelFile& model,
                                      TChange change, double share) {
  const std::string path = ChangedCopyPath();
  TPeak peak;
  for (auto _ : state) {
    fs::copy_file(PathOf(model), path, fs::copy_options::overwrite_existing);
    peak = MeasurePeak([&] { LoadChangedAt(path, change, share); });
  }
  fs::remove(path);
  state.counters["peakMB"] = peak.peakMB;
}

// Whether this run asked for the 1 GB model: by the environment or by naming it in the filter.
bool HugeModelAsked(int argc, char** argv) {
  if (const char* asked = std::getenv("WIREFRAME_BENCH_1GB")) {
    if (*asked != '\0' && std::strcmp(asked, "0") != 0) return true;
  }
  const std::string option = "--benchmark_filter=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(option, 0) == 0 && argument.find("1GB") != std::string::npos) return true;
  }
  return false;
}

void RegisterHuge() {
  WriteTorus(kHuge);
  benchmark::RegisterBenchmark("PeakMemory/LoadObjFile/1GB", BM_PeakMemory, kHuge, false)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadObjFile/1GB", BM_LoadObjFile, kHuge, false)
      ->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
  WriteTorus(kLarge);
  WriteTorus(kSmall);
  for (const TModelFile* model : {&kLarge, &kSmall}) {
    const std::string suffix = std::string("/") + (model == &kLarge ? "75MB" : "1MB");
    auto unit = model == &kLarge ? benchmark::kMillisecond : benchmark::kMicrosecond;
    benchmark::RegisterBenchmark(("PeakMemory/LoadObjFile" + suffix).c_str(), BM_PeakMemory, *model,
                                 false)
        ->Iterations(1)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("PeakMemory/TinyObjLoader" + suffix).c_str(), BM_PeakMemory,
                                 *model, true)
        ->Iterations(1)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("LoadObjFile" + suffix).c_str(), BM_LoadObjFile, *model, false)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("LoadObjBytes" + suffix).c_str(), BM_LoadObjBytes, *model, false)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("LoadObjBytes/CommaLocale/FullStopFile" + suffix).c_str(),
                                 BM_LoadObjBytesCommaLocale, *model, false)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("LoadObjBytes/CommaLocale/CommaFile" + suffix).c_str(),
                                 BM_LoadObjBytesCommaLocale, *model, true)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("Phase/Read" + suffix).c_str(), BM_PhaseRead, *model)->Unit(unit);
    benchmark::RegisterBenchmark(("Phase/Passes" + suffix).c_str(), BM_PhasePasses, *model)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("Phase/RemoveDuplicateEdges" + suffix).c_str(),
                                 BM_PhaseRemoveDuplicateEdges, *model)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("TinyObjLoader" + suffix).c_str(), BM_TinyObjLoader, *model)
        ->Unit(unit);
  }
  for (const TChange change : {TChange::CutToZero, TChange::CutToAThird, TChange::Rewritten}) {
    for (const int percent : {55, 90}) {
      const std::string name = std::string("ChangedWhileLoading/") +
                               kChangeNames[static_cast<int>(change)] + "/At" +
                               std::to_string(percent) + "/75MB";
      const double share = percent / 100.0;
      benchmark::RegisterBenchmark(name.c_str(), BM_ChangedWhileLoading, kLarge, change, share)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("PeakMemory/" + name).c_str(), BM_PeakMemoryChangedWhileLoading,
                                   kLarge, change, share)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Full reading: of the plain file, and of the same mesh with v/vt/vn faces.
  WriteTorus(kLargeSlashForms);
  WriteTorus(kSmallSlashForms);
  for (const bool large : {true, false}) {
    const std::string suffix = large ? "/75MB" : "/1MB";
    auto unit = large ? benchmark::kMillisecond : benchmark::kMicrosecond;
    benchmark::RegisterBenchmark(("FullObj/LoadObjFile" + suffix).c_str(), BM_LoadObjFile,
                                 large ? kLarge : kSmall, true)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("FullObj/LoadObjFile/vtvn" + suffix).c_str(), BM_LoadObjFile,
                                 large ? kLargeSlashForms : kSmallSlashForms, true)
        ->Unit(unit);
    // From memory: the reader alone, without the file's pages.
    benchmark::RegisterBenchmark(("FullObj/LoadObjBytes" + suffix).c_str(), BM_LoadObjBytes,
                                 large ? kLarge : kSmall, true)
        ->Unit(unit);
    benchmark::RegisterBenchmark(("FullObj/LoadObjBytes/vtvn" + suffix).c_str(), BM_LoadObjBytes,
                                 large ? kLargeSlashForms : kSmallSlashForms, true)
        ->Unit(unit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  if (HugeModelAsked(argc, argv)) RegisterHuge();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
