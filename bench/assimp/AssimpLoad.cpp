// The yardstick for the STL and PLY readers: Debian's assimp reading the same file, as a
// process of its own (scripts/bench-meshes.sh times it beside Project1 --info). STL files are
// read with aiProcess_JoinIdenticalVertices, assimp's equal of welding the corners that share
// coordinates; PLY files name their vertices already. Prints the vertex and face counts.
#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODEL.stl|MODEL.ply\n", argv[0]);
    return 2;
  }
  const size_t length = std::strlen(argv[1]);
  const bool stl = length > 4 && strcasecmp(argv[1] + length - 4, ".stl") == 0;
  const aiScene* scene =
      aiImportFile(argv[1], stl ? unsigned{aiProcess_JoinIdenticalVertices} : 0u);
  if (scene == nullptr) {
    std::fprintf(stderr, "%s\n", aiGetErrorString());
    return 1;
  }
  unsigned long vertices = 0, faces = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    vertices += scene->mMeshes[m]->mNumVertices;
    faces += scene->mMeshes[m]->mNumFaces;
  }
  std::printf("vertices: %lu\nfaces: %lu\n", vertices, faces);
  aiReleaseImport(scene);
  return 0;
}
