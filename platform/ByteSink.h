#pragma once
// Where the bytes of a picture file go. Encoders write through a sink, so one encoder serves
// a file written in place, a temporary file, standard output and memory alike, and a picture
// never needs a second whole copy of itself on its way out.

#include <cstddef>
#include <cstdint>
#include <vector>

class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // Appends size bytes. A sink that cannot take them raises EError ("Stream write error").
  virtual void Write(const void* data, size_t size) = 0;
};

// Collects the bytes in memory (tests, and targets that must be written whole at once).
class TMemorySink final : public TByteSink {
 public:
  void Write(const void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Bytes.insert(Bytes.end(), bytes, bytes + size);
  }
  std::vector<uint8_t> Bytes;
};
