/*
 * Loads a PLY model: the load is started, the header read, and the body goes down the quick road
 * when it is large and no faces are kept, else or when that declines, down the plain one. There
 * TBodyReader walks the elements in file order and draws scalars from a TBinaryBody or a
 * TAsciiBody, two classes with the same methods, so one template serves both formats. Both keep a
 * current position that each read moves on, so every property has to be read or skipped in its
 * turn. Their Fault adds the byte or line to the message.
 */
#include "import/PlyReader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ModelLoad.h"
#include "import/NumberToken.h"
#include "import/PlyHeader.h"
#include "import/PlyQuickRoad.h"
#include "import/StlText.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"

namespace {

// A coordinate's value as the store keeps it: a float as stored, anything else rounded once
// to single. Not finite, or beyond single range, is a fault (what names it).
bool CoordinateOf(double value, float& coordinate, std::string& what) {
  // Tested before the narrowing, so that infinity or NaN in the file gets its own message and is
  // not taken for an overflow.
  if (!std::isfinite(value)) {
    what = "a coordinate is not a finite number";
    return false;
  }
  coordinate = static_cast<float>(value);
  // A finite double can still be too large for a single: 1e39 is beyond the limit of about 3.4e38
  // and turns infinite here.
  if (std::isinf(coordinate)) {
    what = std::string(kFloatingPointOverflow);
    return false;
  }
  return true;
}

// A binary body: scalars in the file's byte order, each checked against the end.
class TBinaryBody {
 public:
  TBinaryBody(const char* data, size_t size, size_t at, bool bigEndian, std::string_view path)
      : data_(data), size_(size), at_(at), bigEndian_(bigEndian), path_(path) {}

  size_t Position() const { return at_; }
  void SetPosition(size_t at) { at_ = at; }

  // Reads one scalar at the position and moves past it. Going through double loses nothing, as
  // each PLY type fits in it exactly.
  double Scalar(TPlyScalar type, const char* inWhat) {
    const size_t bytes = static_cast<size_t>(PlyScalarBytes(type));
    // Kept for Fault, which is to name where the scalar begins although at_ has moved on by then.
    start_ = at_;
    // Written as a subtraction because at_ never passes size_; a sum of position and length might
    // wrap.
    if (size_ - at_ < bytes) Fault(std::string("the file ends inside ") + inWhat);
    // Eight bytes hold the widest type, kFloat64.
    unsigned char raw[8];
    std::memcpy(raw, data_ + at_, bytes);
    // Decode takes the bytes in the machine's order, so on a little-endian machine only big-endian
    // files need turning.
    if (bigEndian_) std::reverse(raw, raw + bytes);
    at_ += bytes;
    return Decode(type, raw);
  }
  double Coordinate(TPlyScalar type, const char* inWhat, float& coordinate) {
    const double value = Scalar(type, inWhat);
    std::string what;
    if (!CoordinateOf(value, coordinate, what)) Fault(what);
    return value;
  }
  // A list's count, checked against the bytes left for its items.
  uint64_t ListCount(const TPlyProperty& property, const char* inWhat) {
    const double count = Scalar(property.Count, inWhat);
    if (count < 0) Fault("a negative list count");
    const auto items = static_cast<uint64_t>(count);
    // Without this a damaged count, say 4000000000, would have the caller gather items until the
    // bytes ran out. It also keeps Skip's jump within the file.
    if (static_cast<long double>(items) * PlyScalarBytes(property.Type) > size_ - at_) {
      Fault("a list of " + std::to_string(items) +
            " items, which the rest of the file cannot hold");
    }
    return items;
  }
  void Skip(const TPlyProperty& property, const char* inWhat) {
    if (!property.IsList) {
      Scalar(property.Type, inWhat);
      return;
    }
    // The items are jumped over unread; ListCount has made sure that they all lie before the end.
    at_ += ListCount(property, inWhat) * static_cast<uint64_t>(PlyScalarBytes(property.Type));
  }
  // The place of the scalar read last.
  [[noreturn]] void Fault(const std::string& what) const { RaiseFaultAtByte(path_, start_, what); }

 private:
  static double Decode(TPlyScalar type, const unsigned char* raw) {
    switch (type) {
      case TPlyScalar::kInt8:
        return static_cast<int8_t>(raw[0]);
      case TPlyScalar::kUint8:
        return raw[0];
      case TPlyScalar::kInt16:
        return Load<int16_t>(raw);
      case TPlyScalar::kUint16:
        return Load<uint16_t>(raw);
      case TPlyScalar::kInt32:
        return Load<int32_t>(raw);
      case TPlyScalar::kUint32:
        return Load<uint32_t>(raw);
      case TPlyScalar::kFloat32:
        return Load<float>(raw);
      case TPlyScalar::kFloat64:
        return Load<double>(raw);
    }
    return 0;
  }
  // Copied because raw is only a byte array, with no alignment promised for T.
  template <typename T>
  static T Load(const unsigned char* raw) {
    T value;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

  const char* const data_;
  const size_t size_;
  size_t at_;
  size_t start_ = 0;
  const bool bigEndian_;
  const std::string_view path_;
};

// An ASCII body: words; coordinates read as OBJ numbers, integers as decimal integers.
class TAsciiBody {
 public:
  TAsciiBody(const char* data, size_t size, size_t at, std::string_view path)
      : data_(data), end_(data + size), p_(data + at), word_(p_), path_(path) {}

  size_t Position() const { return static_cast<size_t>(p_ - data_); }
  void SetPosition(size_t at) { p_ = data_ + at; }

  // Takes the next word. A floating type is read as a single even when the header says double,
  // while an integer must fill the whole word, so "3.0" is a fault where an integer is due.
  double Scalar(TPlyScalar type, const char* inWhat) {
    const std::string_view word = Word(inWhat);
    if (!IsPlyInteger(type)) {
      float value;
      Number(word, value);
      return value;
    }
    int64_t value = 0;
    const char* first = word.data();
    // std::from_chars takes no plus sign, so it is stepped over; a "+" alone is left in place and
    // fails below.
    if (*first == '+' && word.size() > 1) ++first;
    const auto [end, error] = std::from_chars(first, word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
      Fault(InvalidIntegerValueMessage(word));
    }
    return static_cast<double>(value);
  }
  double Coordinate(TPlyScalar, const char* inWhat, float& coordinate) {
    Number(Word(inWhat), coordinate);
    return coordinate;
  }
  // Not weighed against the bytes left, unlike in the binary body: each item takes a word, so a
  // count too high ends in Word's fault when the words run out.
  uint64_t ListCount(const TPlyProperty& property, const char* inWhat) {
    const double count = Scalar(property.Count, inWhat);
    if (count < 0) Fault("a negative list count");
    return static_cast<uint64_t>(count);
  }
  void Skip(const TPlyProperty& property, const char* inWhat) {
    if (!property.IsList) {
      // The word is passed over without being parsed, so a skipped property may hold text that is
      // no number. The count of a skipped list is still parsed, as it says how many words follow.
      Word(inWhat);
      return;
    }
    for (uint64_t items = ListCount(property, inWhat); items > 0; --items) Word(inWhat);
  }
  [[noreturn]] void Fault(const std::string& what) const {
    RaiseFaultAtLine(path_, 1 + std::count(data_, word_, '\n'), what);
  }

 private:
  // Gives the next word, wherever it stands: line ends are mere blanks here, so an element may run
  // over several lines. The cast to unsigned keeps bytes above 127 from being negative and passing
  // for blanks.
  std::string_view Word(const char* inWhat) {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= 32) ++p_;
    // Noted before the word is taken, so that a fault about it names its line.
    word_ = p_;
    // The end of the file is on its last line, not on an empty one after its line end.
    if (p_ == end_ && p_ > data_ && p_[-1] == '\n') --word_;
    const std::string_view word = TakeToken(p_, end_);
    if (word.empty()) Fault(std::string("the file ends inside ") + inWhat);
    return word;
  }
  // Both failures raise, so the caller has a usable value whenever this returns.
  void Number(std::string_view word, float& value) const {
    switch (TokenToSingle(word, DecimalSeparator, value)) {
      case TTokenStatus::kNumber:
        return;
      case TTokenStatus::kNotANumber:
        Fault(InvalidFloatValueMessage(word));
      case TTokenStatus::kOverflow:
        Fault(std::string(kFloatingPointOverflow));
    }
  }

  const char* const data_;
  const char* const end_;
  const char* p_;
  const char* word_;  // where the word read last begins
  const std::string_view path_;
};

// The body's elements in order, the vertices stored as met; faces and edges of elements that
// come before the vertices are stored after them, from where those elements began.
template <typename TBody>
class TBodyReader {
 public:
  // Keeps references to both, so the header and the body must outlive the reader.
  TBodyReader(const TPlyHeader& header, TBody& body) : header_(header), body_(body) {}

  // Faces and edges met while vertices are still to come are skipped and their start noted, then
  // read again from there. With the order face, vertex, the faces are passed over first, the
  // vertices stored, and the faces stored last.
  void Read() {
    std::vector<std::pair<const TPlyElement*, size_t>> later;
    uint64_t verticesLeft = header_.VertexCount;
    for (const TPlyElement& element : header_.Elements) {
      const bool loops = element.Role == TPlyRole::kFaces || element.Role == TPlyRole::kEdges;
      if (loops && verticesLeft > 0) {
        later.emplace_back(&element, body_.Position());
        // The skipping pass is needed even though nothing is stored: it alone finds where the next
        // element begins.
        ReadElement(element, false);
      } else {
        ReadElement(element, true);
      }
      // Cannot fall below 0, since VertexCount is the sum of the counts of these same elements.
      if (element.Role == TPlyRole::kVertices) verticesLeft -= element.Count;
    }
    for (const auto& [element, at] : later) {
      body_.SetPosition(at);
      ReadElement(*element, true);
    }
  }

 private:
  void ReadElement(const TPlyElement& element, bool store) {
    // Such an element takes no bytes, so the header check passes it whatever its count; without
    // this return the loop might turn an enormous number of times for nothing.
    if (element.Properties.empty()) return;
    const char* inWhat = element.Role == TPlyRole::kVertices ? "a vertex"
                         : element.Role == TPlyRole::kFaces  ? "a face"
                         : element.Role == TPlyRole::kEdges  ? "an edge"
                                                             : "an element";
    for (uint64_t i = 0; i < element.Count; ++i) {
      if (!store || element.Role == TPlyRole::kSkipped) {
        for (const TPlyProperty& property : element.Properties) body_.Skip(property, inWhat);
      } else if (element.Role == TPlyRole::kVertices) {
        ReadVertex(element, inWhat);
      } else if (element.Role == TPlyRole::kFaces) {
        ReadFace(element, i, inWhat);
      } else {
        ReadEdge(element, i, inWhat);
      }
    }
  }

  // Goes through the properties in file order and puts each coordinate in the place of its axis,
  // so z may stand before x and other properties between them. The vertex is added only when the
  // whole record has been read.
  void ReadVertex(const TPlyElement& element, const char* inWhat) {
    float xyz[3] = {0, 0, 0};
    for (int p = 0; p < static_cast<int>(element.Properties.size()); ++p) {
      const TPlyProperty& property = element.Properties[static_cast<size_t>(p)];
      const int axis = p == element.Used[0]   ? 0
                       : p == element.Used[1] ? 1
                       : p == element.Used[2] ? 2
                                              : -1;
      if (axis < 0) {
        body_.Skip(property, inWhat);
      } else {
        body_.Coordinate(property.Type, inWhat, xyz[axis]);
      }
    }
    AddVertex(xyz[0], xyz[1], xyz[2]);
  }

  // A vertex number of item (counted from 0) of element, which must name a vertex.
  int32_t VertexNumber(TPlyScalar type, const TPlyElement& element, uint64_t item,
                       const char* inWhat) {
    // The comparison is made on the double, before any cast. As the header holds VertexCount to
    // INT32_MAX, a number that passes fits in int32_t: with 4 vertices 0 to 3 pass and 4 is a
    // fault.
    const double number = body_.Scalar(type, inWhat);
    if (number < 0 || number >= static_cast<double>(header_.VertexCount)) {
      body_.Fault(element.Name + " " + std::to_string(item) + " names vertex " +
                  std::to_string(static_cast<long long>(number)) + ", but the file has " +
                  std::to_string(header_.VertexCount) + " vertices (numbered from 0)");
    }
    return static_cast<int32_t>(number);
  }

  void ReadFace(const TPlyElement& element, uint64_t face, const char* inWhat) {
    for (int p = 0; p < static_cast<int>(element.Properties.size()); ++p) {
      const TPlyProperty& property = element.Properties[static_cast<size_t>(p)];
      // Properties beside the vertex list, such as a colour, still have to be read past to reach
      // the next face.
      if (p != element.Used[0]) {
        body_.Skip(property, inWhat);
        continue;
      }
      const uint64_t count = body_.ListCount(property, inWhat);
      // The vector is kept from face to face, so its memory is used again instead of being
      // allocated each time.
      loop_.clear();
      for (uint64_t j = 0; j < count; ++j)
        loop_.push_back(VertexNumber(property.Type, element, face, inWhat));
      // The calls below take the length as int32_t, and a longer list must not be cut short by the
      // cast.
      if (loop_.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
      AddEdgeLoop(loop_.data(), static_cast<int32_t>(loop_.size()));
      AddFace(loop_.data(), static_cast<int32_t>(loop_.size()));
    }
  }

  void ReadEdge(const TPlyElement& element, uint64_t edge, const char* inWhat) {
    int32_t ends[2] = {0, 0};
    for (int p = 0; p < static_cast<int>(element.Properties.size()); ++p) {
      const TPlyProperty& property = element.Properties[static_cast<size_t>(p)];
      // The two ends may come in either order and with other properties between them; Used says
      // which is which.
      const int end = p == element.Used[0] ? 0 : p == element.Used[1] ? 1 : -1;
      if (end < 0) {
        body_.Skip(property, inWhat);
      } else {
        ends[end] = VertexNumber(property.Type, element, edge, inWhat);
      }
    }
    AddEdge(ends[0], ends[1]);
    AddPolyline(ends, 2);
  }

  const TPlyHeader& header_;
  TBody& body_;
  std::vector<int32_t> loop_;
};

}  // namespace

// Expects a load already started and a store without vertices of this file. It reads from BodyAt,
// so it can follow a quick road that gave up.
void ReadPlyBodyPlain(const char* data, size_t size, const TPlyHeader& header,
                      std::string_view path) {
  if (header.Format == TPlyFormat::kAscii) {
    TAsciiBody body(data, size, header.BodyAt, path);
    TBodyReader<TAsciiBody>(header, body).Read();
  } else {
    TBinaryBody body(data, size, header.BodyAt, header.Format == TPlyFormat::kBinaryBigEndian,
                     path);
    TBodyReader<TBinaryBody>(header, body).Read();
  }
  FinishModelLoad();
}

void ReadPlyBytes(const char* data, size_t size, std::string_view path) {
  // Comes before either road, as neither starts the load itself on its way in.
  StartModelLoad();
  const TPlyHeader header = ReadPlyHeader(data, size, path);
  // A load that keeps faces takes the plain road, which adds them in file order.
  if (static_cast<int64_t>(size) >= QuickMeshBytes && !KeepFaces &&
      ReadPlyBodyQuick(data, size, header)) {
    return;
  }
  // Reached by small files, by loads that keep faces and by bodies the quick road declined. A
  // fault is found again here, this time with its place in the file.
  ReadPlyBodyPlain(data, size, header, path);
}

// The path is handed on beside the bytes because the fault messages name it.
void ReadPlyFile(const std::string& path) {
  ReadModelFileBytes(path,
                     [&path](const char* data, size_t size) { ReadPlyBytes(data, size, path); });
}
