#include "import/RecordLocation.h"

#include <string>

#include "import/FullObjLines.h"
#include "import/GeneralRecordRoad.h"
#include "import/LineKind.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

namespace {

constexpr char kEndOfFileMark = 26;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The message reading one record raises, or nothing ("" ) when it reads.
std::string RecordFault(std::string_view record, bool full) {
  const int32_t kind = ClassifyLine(record);
  if (kind == kOtherLine) return {};
  try {
    GeneralReadFileRecord(record.data(), record.data() + record.size(),
                          full && kind != kVertexLine);
    if (kind == kVertexLine && NumberCount < 3) return InvalidVertexRecordMessage(record);
  } catch (const EError& error) {
    return error.Message();
  }
  return {};
}

// A record under the full line rules: comments dropped, continued lines joined.
std::string FullRecord(const std::string& physicalLines) {
  std::string text = physicalLines;
  text.resize(ApplyFullObjLineRules(text.data(), text.size()));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Whether a physical line goes on in the next one under the full line rules: its line end is
// then joined away.
bool Continues(const std::string& line) {
  std::string text = line + "\n";
  text.resize(ApplyFullObjLineRules(text.data(), text.size()));
  return text.empty() || text.back() != '\n';
}

}  // namespace

bool IsRecordMessage(std::string_view message) {
  return message == "Floating point overflow" ||
         (message.starts_with("'") &&
          (EndsWith(message, "' is not a valid floating point value") ||
           EndsWith(message, InvalidVertexRecordMessage("").substr(1))));
}

TRecordPlace FindFailingRecord(std::string_view text, std::string_view message, bool full) {
  int64_t lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    // One record: a physical line, or with full reading the lines a trailing '\' joins.
    const int64_t first = lineNumber + 1;
    std::string physical;
    bool ended = false;
    for (;;) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string line;
      for (const char c : text.substr(at, end - at)) {
        if (c != '\r') line.push_back(c);
      }
      at = end + 1;
      ++lineNumber;
      if (!line.empty() && line.front() == kEndOfFileMark) {
        ended = true;
        break;
      }
      physical += line + "\n";
      if (!full || !Continues(line) || at >= text.size()) break;
    }
    if (!physical.empty()) {
      const std::string record =
          full ? FullRecord(physical) : physical.substr(0, physical.size() - 1);
      if (RecordFault(record, full) == message) {
        TRecordPlace place{first, false};
        place.FullReadingReadsIt = !full && RecordFault(FullRecord(physical), true).empty();
        return place;
      }
    }
    if (ended) break;
  }
  return {};
}
