#pragma once
// ASCII STL: the words of the text and the reading of its solids, on a plain road (facet
// after facet, welded as they come) and a quick road (the text read in parts side by side,
// then welded on the quick road of VertexWelding.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

// The word at p (after any bytes of codes 0 to 32), p moved past it; empty at the end.
inline std::string_view TakeToken(const char*& p, const char* end) {
  while (p < end && static_cast<unsigned char>(*p) <= 32) ++p;
  const char* const first = p;
  while (p<end&& static_cast<unsigned char>(*p)> 32) ++p;
  return {first, static_cast<size_t>(p - first)};
}

// Whether token is keyword (lower case) in any letter case.
inline bool IsKeyword(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    if ((token[i] | 0x20) != keyword[i]) return false;
  }
  return true;
}

// Reads the ASCII STL text data[0 .. size) into the store (the load started), with bounds and
// de-duplication; faults name path and the line. From QuickMeshBytes on, the quick road,
// which gives the same store (and, for a malformed text, leaves it to the plain road).
void ReadStlText(const char* data, size_t size, std::string_view path);
// The plain road alone: facet after facet, each welded as it comes.
void ReadStlTextPlain(const char* data, size_t size, std::string_view path);
