/*
 * Turns the text at the head of a PLY file into a TPlyHeader, or raises a fault that names a line.
 * THeaderLines cuts the bytes into lines and words; THeaderReader takes the lines in order,
 * chooses by the first word and fills header_, each property going to the element opened last.
 * Roles are given out and counts weighed against the remaining bytes only after end_header,
 * because a role needs the element's whole property list and the weighing needs the format. The
 * helpers for scalar types at the end serve the body readers too.
 */
#include "import/PlyHeader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "import/ModelLoad.h"
#include "import/StlText.h"

namespace {

struct TScalarName {
  std::string_view Name;
  TPlyScalar Type;
};
// Each type has two spellings that give the same scalar, so "uchar" and "uint8" are one type from
// here on. Names are matched whole and with their case.
constexpr std::array<TScalarName, 16> kScalarNames = {{
    {"char", TPlyScalar::kInt8},
    {"int8", TPlyScalar::kInt8},
    {"uchar", TPlyScalar::kUint8},
    {"uint8", TPlyScalar::kUint8},
    {"short", TPlyScalar::kInt16},
    {"int16", TPlyScalar::kInt16},
    {"ushort", TPlyScalar::kUint16},
    {"uint16", TPlyScalar::kUint16},
    {"int", TPlyScalar::kInt32},
    {"int32", TPlyScalar::kInt32},
    {"uint", TPlyScalar::kUint32},
    {"uint32", TPlyScalar::kUint32},
    {"float", TPlyScalar::kFloat32},
    {"float32", TPlyScalar::kFloat32},
    {"double", TPlyScalar::kFloat64},
    {"float64", TPlyScalar::kFloat64},
}};

struct TFormatName {
  std::string_view Name;
  TPlyFormat Format;
};
constexpr std::array<TFormatName, 3> kFormatNames = {{
    {"ascii", TPlyFormat::kAscii},
    {"binary_little_endian", TPlyFormat::kBinaryLittleEndian},
    {"binary_big_endian", TPlyFormat::kBinaryBigEndian},
}};

// The header's lines, one at a time, each split into words.
class THeaderLines {
 public:
  THeaderLines(const char* data, size_t size) : p_(data), end_(data + size) {}

  // False at the end of the bytes.
  bool Next() {
    if (p_ == end_) return false;
    const void* lineFeed = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
    // A last line without a line feed runs to the end of the bytes and still counts as a line.
    const char* const lineEnd = lineFeed ? static_cast<const char*>(lineFeed) : end_;
    words_.clear();
    // The words are taken through a copy of the pointer, since p_ must still mark the line's start
    // when text_ is cut below.
    for (const char* p = p_;;) {
      const std::string_view word = TakeToken(p, lineEnd);
      if (word.empty()) break;
      words_.push_back(word);
    }
    text_ = std::string_view(p_, static_cast<size_t>(lineEnd - p_));
    while (!text_.empty() && (text_.back() == '\r' || text_.back() == ' ')) text_.remove_suffix(1);
    // Past the line feed, so that after the end_header line After() is the body's first byte.
    p_ = lineFeed ? lineEnd + 1 : end_;
    // Counted only when a line was found: after Next has returned false, Line() still gives the
    // last line there was, which is where the missing end_header is reported.
    ++line_;
    return true;
  }
  // The words are views into the caller's bytes, and the next call of Next replaces the list.
  const std::vector<std::string_view>& Words() const { return words_; }
  std::string_view Text() const { return text_; }
  int64_t Line() const { return line_; }
  const char* After() const { return p_; }

 private:
  const char* p_;
  const char* const end_;
  std::vector<std::string_view> words_;
  std::string_view text_;
  int64_t line_ = 0;
};

// Good for one Read: the lines are used up by it and the header is moved out at its end.
class THeaderReader {
 public:
  THeaderReader(const char* data, size_t size, std::string_view path)
      : data_(data), size_(size), path_(path), lines_(data, size) {}

  TPlyHeader Read() {
    // Text() has lost its trailing CR and spaces, so "ply" with a Windows line end passes, while "
    // ply" with a leading space does not.
    if (!lines_.Next() || lines_.Text() != "ply") {
      Fault(1, "not a PLY file: the first line is not 'ply'");
    }
    bool formatSeen = false;
    for (;;) {
      if (!lines_.Next()) Fault(lines_.Line(), "the header has no 'end_header' line");
      const std::vector<std::string_view>& words = lines_.Words();
      if (words.empty()) continue;
      const std::string_view keyword = words[0];
      if (keyword == "comment" || keyword == "obj_info") continue;
      if (keyword == "end_header") break;
      if (keyword == "format") {
        ReadFormat(words);
        formatSeen = true;
      } else if (keyword == "element") {
        ReadElement(words);
      } else if (keyword == "property") {
        ReadProperty(words);
      } else {
        Fault(lines_.Line(), "'" + std::string(lines_.Text()) + "' is not a PLY header line");
      }
    }
    if (!formatSeen) Fault(lines_.Line(), "the header has no 'format' line");
    // When end_header is the last line and has no line feed, this equals size_ and the body is
    // empty.
    header_.BodyAt = static_cast<size_t>(lines_.After() - data_);
    header_.BodyLine = lines_.Line() + 1;
    // Waits for the end of the header, as an element's properties follow its own line. It also
    // sums VertexCount, which CheckCounts needs.
    for (TPlyElement& element : header_.Elements) AssignRole(element);
    CheckCounts();
    return std::move(header_);
  }

 private:
  [[noreturn]] void Fault(int64_t line, const std::string& what) {
    RaiseFaultAtLine(path_, line, what);
  }

  // The fault names the line being read, so this is to be called only while that property's line
  // is the current one.
  TPlyScalar ScalarNamed(std::string_view name) {
    for (const TScalarName& scalar : kScalarNames) {
      if (scalar.Name == name) return scalar.Type;
    }
    Fault(lines_.Line(), "unknown property type '" + std::string(name) + "'");
  }

  void ReadFormat(const std::vector<std::string_view>& words) {
    if (words.size() != 3)
      Fault(lines_.Line(), "'" + std::string(lines_.Text()) + "' is not a format line");
    const auto known = std::find_if(kFormatNames.begin(), kFormatNames.end(),
                                    [&](const TFormatName& f) { return f.Name == words[1]; });
    if (known == kFormatNames.end()) {
      Fault(lines_.Line(), "unknown PLY format '" + std::string(words[1]) + "'");
    }
    if (words[2] != "1.0") {
      Fault(lines_.Line(), "unknown PLY version '" + std::string(words[2]) + "' (1.0 is read)");
    }
    header_.Format = known->Format;
  }

  void ReadElement(const std::vector<std::string_view>& words) {
    if (words.size() != 3)
      Fault(lines_.Line(), "'" + std::string(lines_.Text()) + "' is not an element line");
    TPlyElement element;
    element.Name = words[1];
    element.Line = lines_.Line();
    const std::string_view count = words[2];
    const auto [end, error] =
        std::from_chars(count.data(), count.data() + count.size(), element.Count);
    // Both tests are needed: the error covers a word that is no number, a minus sign and a count
    // beyond 64 bits, the end pointer a number with something behind it. "12x" parses as 12 but
    // stops before the x and is refused.
    if (error != std::errc() || end != count.data() + count.size()) {
      Fault(lines_.Line(), "'" + std::string(count) + "' is not a valid element count");
    }
    header_.Elements.push_back(std::move(element));
  }

  void ReadProperty(const std::vector<std::string_view>& words) {
    // Elements.back() below needs an element to hold the property.
    if (header_.Elements.empty()) Fault(lines_.Line(), "a property before the first element");
    TPlyProperty property;
    // The list form is "property list uchar int vertex_indices": the count's type, the items'
    // type, then the name.
    if (words.size() == 5 && words[1] == "list") {
      property.IsList = true;
      property.Count = ScalarNamed(words[2]);
      property.Type = ScalarNamed(words[3]);
      property.Name = words[4];
      if (!IsPlyInteger(property.Count)) {
        Fault(lines_.Line(),
              "a list count of type '" + std::string(words[2]) + "': counts are integers");
      }
    } else if (words.size() == 3 && words[1] != "list") {
      // Without the test for "list", a cut-short "property list uchar" would be reported as an
      // unknown type called list instead of as a malformed line.
      property.Type = ScalarNamed(words[1]);
      property.Name = words[2];
    } else {
      Fault(lines_.Line(), "'" + std::string(lines_.Text()) + "' is not a property line");
    }
    header_.Elements.back().Properties.push_back(std::move(property));
  }

  // The index of the first property of that name, or -1; the index is also what Used holds and
  // what the body readers compare against.
  int PropertyNamed(const TPlyElement& element, std::string_view name) const {
    for (size_t i = 0; i < element.Properties.size(); ++i) {
      if (element.Properties[i].Name == name) return static_cast<int>(i);
    }
    return -1;
  }

  // The property a role needs: a scalar (of an integer type where integer), or a list.
  void Need(const TPlyElement& element, int at, std::string_view name, bool list, bool integer) {
    // The caller has found the property already: at must not be -1 here.
    const TPlyProperty& property = element.Properties[static_cast<size_t>(at)];
    if (property.IsList != list) {
      Fault(element.Line, "the " + element.Name + " property '" + std::string(name) + "' must be " +
                              (list ? "a list" : "a scalar"));
    }
    if (integer && !IsPlyInteger(property.Type)) {
      Fault(element.Line, "the " + element.Name + " property '" + std::string(name) +
                              "' holds vertex numbers and must be of an integer type");
    }
  }

  // Sets Role and Used by the element's name. A vertex element without x, y or z is a fault,
  // whereas a face or edge element without the properties looked for stays kSkipped and is only
  // read past.
  void AssignRole(TPlyElement& element) {
    if (element.Name == "vertex") {
      const char* const axes[3] = {"x", "y", "z"};
      for (int axis = 0; axis < 3; ++axis) {
        element.Used[axis] = PropertyNamed(element, axes[axis]);
        if (element.Used[axis] < 0) {
          Fault(element.Line,
                std::string("the vertex element has no property '") + axes[axis] + "'");
        }
        Need(element, element.Used[axis], axes[axis], false, false);
      }
      element.Role = TPlyRole::kVertices;
      // Added up, since a file may have more than one vertex element; vertex numbers are checked
      // against this sum.
      header_.VertexCount += element.Count;
    } else if (element.Name == "face") {
      int list = PropertyNamed(element, "vertex_indices");
      if (list < 0) list = PropertyNamed(element, "vertex_index");
      if (list < 0) return;
      Need(element, list, element.Properties[static_cast<size_t>(list)].Name, true, true);
      element.Role = TPlyRole::kFaces;
      element.Used[0] = list;
    } else if (element.Name == "edge") {
      const int first = PropertyNamed(element, "vertex1");
      const int second = PropertyNamed(element, "vertex2");
      if (first < 0 || second < 0) return;
      Need(element, first, "vertex1", false, true);
      Need(element, second, "vertex2", false, true);
      element.Role = TPlyRole::kEdges;
      element.Used[0] = first;
      element.Used[1] = second;
    }
  }

  // The fewest bytes each element of the body can take, against the bytes there are: a
  // count beyond them is refused before anything is allocated for it.
  void CheckCounts() {
    // Counts come from the file and can be near 2^64, where a product in integers would wrap round
    // to a small number; in long double it stays large and is refused.
    const long double available = static_cast<long double>(size_ - header_.BodyAt);
    long double needed = 0;
    const bool ascii = header_.Format == TPlyFormat::kAscii;
    for (const TPlyElement& element : header_.Elements) {
      long double each = 0;
      for (const TPlyProperty& property : element.Properties) {
        // A list counts only with its count, as it may be empty. In ASCII that is one digit and
        // one separator, 2 bytes.
        each += ascii ? 2 : PlyScalarBytes(property.IsList ? property.Count : property.Type);
      }
      needed += each * static_cast<long double>(element.Count);
      // The 1 allows for the last ASCII word, which needs no separator: one vertex "1 2 3" is
      // reckoned as 6 bytes and has 5. In a binary body it lets one missing byte through, which
      // the body readers' own bounds checks must catch.
      if (needed > available + 1) {
        Fault(element.Line, "the header announces " + std::to_string(element.Count) + " " +
                                element.Name + " elements, which take at least " +
                                std::to_string(static_cast<unsigned long long>(each)) +
                                " bytes each, but the body after the header has " +
                                std::to_string(size_ - header_.BodyAt) + " bytes");
      }
    }
    // Vertex numbers are kept as int32_t, so both body readers rely on this limit when they narrow
    // a number after checking it against the count.
    if (header_.VertexCount > static_cast<uint64_t>(INT32_MAX)) {
      Fault(lines_.Line(), "the header announces " + std::to_string(header_.VertexCount) +
                               " vertices; the viewer holds at most 2147483647");
    }
  }

  const char* const data_;
  const size_t size_;
  const std::string_view path_;
  THeaderLines lines_;
  TPlyHeader header_;
};

}  // namespace

int PlyScalarBytes(TPlyScalar type) {
  switch (type) {
    case TPlyScalar::kInt8:
    case TPlyScalar::kUint8:
      return 1;
    case TPlyScalar::kInt16:
    case TPlyScalar::kUint16:
      return 2;
    case TPlyScalar::kInt32:
    case TPlyScalar::kUint32:
    case TPlyScalar::kFloat32:
      return 4;
    case TPlyScalar::kFloat64:
      return 8;
  }
  return 1;
}

// Everything but the two floating types; a new floating type in TPlyScalar has to be added here,
// or it would pass as a list count.
bool IsPlyInteger(TPlyScalar type) {
  return type != TPlyScalar::kFloat32 && type != TPlyScalar::kFloat64;
}

// The header returned owns its names, so it does not depend on data or path afterwards.
TPlyHeader ReadPlyHeader(const char* data, size_t size, std::string_view path) {
  return THeaderReader(data, size, path).Read();
}
