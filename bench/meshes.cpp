// STL and PLY loading: generated height fields read in process (MB/s of file), the ASCII STL
// beside the OBJ file of the same mesh (the OBJ reader's quick road), and the writer of the
// whole-process benchmark's files (scripts/bench-meshes.sh).
//
//   taskset -c 6 build/release/bench/bench_meshes --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true          (one command line)
//   build/release/bench/bench_meshes --write-large-models   (the 1 GB STL and PLY files)
//
// The models are written at start into WIREFRAME_BENCH_DATA, or else next to this program,
// unless they are there already.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/ModelStore.h"
#include "import/ModelFormats.h"
#include "platform/FormatSettings.h"
#include "shell/ProgramState.h"

namespace {

namespace fs = std::filesystem;

fs::path DataFolder() {
  if (const char* folder = std::getenv("WIREFRAME_BENCH_DATA")) return folder;
  return fs::read_symlink("/proc/self/exe").parent_path();
}

// The height field's vertex (i, j) of an n x n grid of quads: a rolling surface.
void GridVertex(int n, int i, int j, float xyz[3]) {
  const double u = static_cast<double>(i) / n, v = static_cast<double>(j) / n;
  xyz[0] = static_cast<float>(u * 100);
  xyz[1] = static_cast<float>(v * 100);
  xyz[2] = static_cast<float>(4 * std::sin(u * 17) * std::cos(v * 13));
}

// Writes through a temporary file renamed at the end, so a cut-short run leaves nothing.
template <typename TWrite>
void WriteOnce(const std::string& name, TWrite write) {
  const fs::path path = DataFolder() / name;
  if (fs::exists(path)) return;
  const fs::path temporary = path.string() + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return;
  std::vector<char> buffer(1 << 22);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  write(out);
  std::fclose(out);
  fs::rename(temporary, path);
}

// Each quad's two triangles, corner by corner, in rows.
template <typename TTriangle>
void ForEachTriangle(int n, TTriangle triangle) {
  std::vector<float> row((n + 1) * 3), next((n + 1) * 3);
  for (int i = 0; i <= n; ++i) GridVertex(n, i, 0, &row[3 * i]);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= n; ++i) GridVertex(n, i, j + 1, &next[3 * i]);
    for (int i = 0; i < n; ++i) {
      triangle(&row[3 * i], &row[3 * i + 3], &next[3 * i]);
      triangle(&row[3 * i + 3], &next[3 * i + 3], &next[3 * i]);
    }
    row.swap(next);
  }
}

void WriteBinaryStl(const std::string& name, int n) {
  WriteOnce(name, [n](std::FILE* out) {
    char header[80] = "solid binary height field";
    std::fwrite(header, 1, 80, out);
    const uint32_t count = 2u * static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
    std::fwrite(&count, 4, 1, out);
    ForEachTriangle(n, [out](const float* a, const float* b, const float* c) {
      char record[50] = {};
      std::memcpy(record + 12, a, 12);
      std::memcpy(record + 24, b, 12);
      std::memcpy(record + 36, c, 12);
      std::fwrite(record, 1, 50, out);
    });
  });
}

void PutNumber(std::string& text, float value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

void WriteAsciiStl(const std::string& name, int n) {
  WriteOnce(name, [n](std::FILE* out) {
    std::fputs("solid height field\n", out);
    std::string facet;
    ForEachTriangle(n, [&](const float* a, const float* b, const float* c) {
      facet = "  facet normal 0 0 1\n    outer loop\n";
      for (const float* v : {a, b, c}) {
        facet += "      vertex ";
        for (int k = 0; k < 3; ++k) {
          PutNumber(facet, v[k]);
          facet += k < 2 ? ' ' : '\n';
        }
      }
      facet += "    endloop\n  endfacet\n";
      std::fwrite(facet.data(), 1, facet.size(), out);
    });
    std::fputs("endsolid height field\n", out);
  });
}

// The same mesh as OBJ: its vertices row by row, then the triangles.
void WriteObj(const std::string& name, int n) {
  WriteOnce(name, [n](std::FILE* out) {
    std::string line;
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        float v[3];
        GridVertex(n, i, j, v);
        line = "v ";
        for (int k = 0; k < 3; ++k) {
          PutNumber(line, v[k]);
          line += k < 2 ? ' ' : '\n';
        }
        std::fwrite(line.data(), 1, line.size(), out);
      }
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const long a = 1L + j * (n + 1L) + i, b = a + 1, c = a + n + 1, d = c + 1;
        std::fprintf(out, "f %ld %ld %ld\nf %ld %ld %ld\n", a, b, c, b, d, c);
      }
    }
  });
}

void WriteBinaryPly(const std::string& name, int n) {
  WriteOnce(name, [n](std::FILE* out) {
    const long vertices = (n + 1L) * (n + 1L), faces = 2L * n * n;
    std::fprintf(out,
                 "ply\nformat binary_little_endian 1.0\ncomment height field\n"
                 "element vertex %ld\nproperty float x\nproperty float y\nproperty float z\n"
                 "element face %ld\nproperty list uchar int vertex_indices\nend_header\n",
                 vertices, faces);
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        float v[3];
        GridVertex(n, i, j, v);
        std::fwrite(v, 4, 3, out);
      }
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
        char record[26];
        record[0] = 3;
        const int32_t first[3] = {a, b, c}, second[3] = {b, d, c};
        std::memcpy(record + 1, first, 12);
        record[13] = 3;
        std::memcpy(record + 14, second, 12);
        std::fwrite(record, 1, 26, out);
      }
    }
  });
}

// About 63 MB of ASCII STL (12 MB as OBJ), 49 MB of binary STL and 50 MB of binary PLY.
constexpr int kSmallGrid = 450;
constexpr int kBinaryGrid = 700;
// 20,995,200 triangles (1.05 GB); 26,337,316 vertices and 52,633,800 faces (1.0 GB).
constexpr int kLargeStlGrid = 3240;
constexpr int kLargePlyGrid = 5130;

void BM_LoadMesh(benchmark::State& state, const std::string& name) {
  const std::string path = (DataFolder() / name).string();
  const double bytes = static_cast<double>(fs::file_size(path));
  for (auto _ : state) {
    state.PauseTiming();
    ResetProgramState();
    DecimalSeparator = '.';
    state.ResumeTiming();
    ReadModelFile(path);
    benchmark::DoNotOptimize(EdgeCount);
  }
  state.counters["MB/s"] =
      benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["edges"] = EdgeCount;
  ResetProgramState();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--write-large-models") == 0) {
    WriteBinaryStl("mesh-field-1gb.stl", kLargeStlGrid);
    WriteBinaryPly("mesh-field-1gb.ply", kLargePlyGrid);
    WriteAsciiStl("mesh-field-300mb.stl", kSmallGrid * 2);
    return 0;
  }
  WriteAsciiStl("mesh-field-60mb.stl", kSmallGrid);
  WriteObj("mesh-field-60mb.obj", kSmallGrid);
  WriteBinaryStl("mesh-field-50mb.stl", kBinaryGrid);
  WriteBinaryPly("mesh-field-50mb.ply", kBinaryGrid + 450);
  for (const char* name : {"mesh-field-60mb.stl", "mesh-field-60mb.obj", "mesh-field-50mb.stl",
                           "mesh-field-50mb.ply"}) {
    benchmark::RegisterBenchmark((std::string("LoadMesh/") + name).c_str(), BM_LoadMesh, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
