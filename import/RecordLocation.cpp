#include "import/RecordLocation.h"

#include <algorithm>
#include <optional>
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

// The message reading one record raises, or "" when it reads.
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

// The physical line that starts at start, its CRs dropped; end: where the next one starts.
std::string LineAt(std::string_view text, size_t start, size_t& end) {
  size_t lineEnd = text.find('\n', start);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  std::string line;
  for (const char c : text.substr(start, lineEnd - start)) {
    if (c != '\r') line.push_back(c);
  }
  end = lineEnd + 1;
  return line;
}

size_t StartOfLine(std::string_view text, size_t at) {
  const size_t lineFeed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
}

// The record that starts at start, as the reader reads it: one line, or with full reading the
// lines a trailing '\' joins; end: where the next record starts. Stops at a line that a code
// 26 begins (ended is then set: the text ends there).
struct TRecordText {
  std::string Physical;  // the lines, each with its line feed
  size_t End = 0;
  bool Ended = false;
};

TRecordText RecordAt(std::string_view text, size_t start, bool full) {
  TRecordText record;
  size_t at = start;
  for (;;) {
    const std::string line = LineAt(text, at, at);
    if (!line.empty() && line.front() == kEndOfFileMark) {
      record.Ended = true;
      break;
    }
    record.Physical += line + "\n";
    if (!full || at >= text.size() || !Continues(line)) break;
  }
  record.End = at;
  return record;
}

// Whether the record read so raises message; the place it gives.
std::optional<TRecordPlace> PlaceIfItRaises(const TRecordText& record, int64_t line,
                                            std::string_view message, bool full) {
  if (record.Physical.empty()) return std::nullopt;
  const std::string read =
      full ? FullRecord(record.Physical) : record.Physical.substr(0, record.Physical.size() - 1);
  if (RecordFault(read, full) != message) return std::nullopt;
  return TRecordPlace{line, !full && RecordFault(FullRecord(record.Physical), true).empty()};
}

// The text a quoted message names ('TOKEN' or 'RECORD'), or nothing.
std::optional<std::string_view> QuotedText(std::string_view message) {
  if (!message.starts_with("'")) return std::nullopt;
  const size_t close = message.rfind("' is not a valid ");
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return message.substr(1, close - 1);
}

// The quick way: only the records that hold the text the message quotes are read. Nothing
// when none of them raises it (a token whose quotes the message leaves out, a vertex record
// of joined lines), or when a code 26 may end the text before it: the plain way decides then.
std::optional<TRecordPlace> FindByQuotedText(std::string_view text, std::string_view message,
                                             bool full) {
  const std::optional<std::string_view> quoted = QuotedText(message);
  if (!quoted || quoted->empty()) return std::nullopt;
  int64_t line = 1;
  size_t counted = 0;  // the line feeds before here are counted in line
  for (size_t at = text.find(*quoted); at != std::string_view::npos;) {
    size_t start = StartOfLine(text, at);
    // With full reading the record may begin lines before: the lines that continue into it.
    while (full && start > 0) {
      const size_t previous = StartOfLine(text, start - 1);
      size_t unused = 0;
      if (!Continues(LineAt(text, previous, unused))) break;
      start = previous;
    }
    if (start < counted) start = counted;  // inside a record read already
    const std::string_view before = text.substr(counted, start - counted);
    if (before.find(kEndOfFileMark) != std::string_view::npos) return std::nullopt;
    line += std::count(before.begin(), before.end(), '\n');
    counted = start;
    const TRecordText record = RecordAt(text, start, full);
    if (record.Ended) return std::nullopt;
    if (const std::optional<TRecordPlace> place = PlaceIfItRaises(record, line, message, full)) {
      return place;
    }
    at = record.End >= text.size() ? std::string_view::npos : text.find(*quoted, record.End);
  }
  return std::nullopt;
}

}  // namespace

bool IsRecordMessage(std::string_view message) {
  return message == "Floating point overflow" ||
         (message.starts_with("'") &&
          (EndsWith(message, "' is not a valid floating point value") ||
           EndsWith(message, InvalidVertexRecordMessage("").substr(1))));
}

TRecordPlace FindFailingRecord(std::string_view text, std::string_view message, bool full) {
  if (const std::optional<TRecordPlace> found = FindByQuotedText(text, message, full)) {
    return *found;
  }
  // The plain way: every record in turn.
  int64_t line = 1;
  for (size_t at = 0; at < text.size();) {
    const TRecordText record = RecordAt(text, at, full);
    if (const std::optional<TRecordPlace> place = PlaceIfItRaises(record, line, message, full)) {
      return *place;
    }
    if (record.Ended) break;
    line += std::count(record.Physical.begin(), record.Physical.end(), '\n');
    at = record.End;
  }
  return {};
}
