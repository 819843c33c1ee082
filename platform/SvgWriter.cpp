/*
 * Turns segments and triangles into SVG text, gathered in a buffer that goes to the sink when the
 * next piece would not fit. The constructor writes the header and opens a clipped group; each
 * shape then passes through OpenPath, which continues the open path or starts another. Finish ends
 * the path, the group and the document and flushes, so it must come last and once.
 */
#include "platform/SvgWriter.h"

#include <charconv>
#include <cstring>
#include <string>

namespace {

// Bytes gathered before they go to the sink: few sink calls, and a small fixed buffer.
constexpr size_t kBufferSize = 64 * 1024;

std::string Number(int64_t value) {
  return std::to_string(value);
}

// Takes four bits at a time from bit 20 down, ignoring the top byte: 0x0012AB00 gives "12ab00".
void HexColor(TColor color, char out[7]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 6; ++i) out[i] = kDigits[(color >> (20 - 4 * i)) & 0xF];
  out[6] = 0;
}

}  // namespace

TSvgWriter::TSvgWriter(TByteSink& sink, int width, int height) : sink_(sink) {
  buffer_.reserve(kBufferSize);
  const std::string w = Number(width < 0 ? 0 : width);
  const std::string h = Number(height < 0 ? 0 : height);
  const std::string start =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
      w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
      "\">\n"
      "<defs><clipPath id=\"picture\"><rect width=\"" +
      w + "\" height=\"" + h +
      "\"/></clipPath></defs>\n"
      "<rect width=\"" +
      w + "\" height=\"" + h +
      "\" fill=\"#ffffff\"/>\n"
      "<g clip-path=\"url(#picture)\" fill=\"none\" stroke-width=\"1\">\n";
  AppendText(start.c_str());
}

void TSvgWriter::OpenPath(TColor color, bool filled) {
  // A path has a single paint, so another colour or fill ends it, as does a full count.
  if (pathOpen_ &&
      (color != pathColor_ || filled != pathFilled_ || pathSegments_ == kSegmentsPerPath)) {
    ClosePath();
  }
  if (pathOpen_) return;
  char hex[7];
  HexColor(color, hex);
  AppendText(filled ? "<path stroke=\"none\" fill=\"#" : "<path stroke=\"#");
  AppendText(hex);
  AppendText("\" d=\"");
  pathOpen_ = true;
  pathFilled_ = filled;
  pathColor_ = color;
  pathSegments_ = 0;
}

void TSvgWriter::Triangle(const int32_t x[3], const int32_t y[3], TColor color) {
  OpenPath(color, true);
  for (int i = 0; i < 3; ++i) {
    AppendText(i == 0 ? "M" : "L");
    AppendCentre(x[i]);
    AppendText(" ");
    AppendCentre(y[i]);
  }
  AppendText("Z");
  // A whole triangle counts as one towards the path's limit, like a segment.
  ++pathSegments_;
}

void TSvgWriter::Segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TColor color) {
  OpenPath(color, false);
  AppendText("M");
  AppendCentre(x0);
  AppendText(" ");
  AppendCentre(y0);
  AppendText("L");
  AppendCentre(x1);
  AppendText(" ");
  AppendCentre(y1);
  ++pathSegments_;
}

void TSvgWriter::Finish() {
  if (pathOpen_) ClosePath();
  AppendText("</g>\n</svg>\n");
  Flush();
}

void TSvgWriter::ClosePath() {
  AppendText("\"/>\n");
  pathOpen_ = false;
}

void TSvgWriter::AppendCentre(int32_t coordinate) {
  // c + 0.5 exactly: "c.5" for c >= 0, and "-(|c| - 1).5" below (-1 gives "-0.5").
  char text[24];
  char* end = text;
  int64_t whole = coordinate;
  if (coordinate < 0) {
    *end++ = '-';
    // Widened to 64 bits first, so the lowest coordinate negates without overflow: -2147483648
    // gives 2147483647, written "-2147483647.5".
    whole = -whole - 1;
  }
  end = std::to_chars(end, text + sizeof text, whole).ptr;
  *end++ = '.';
  *end++ = '5';
  Append(text, static_cast<size_t>(end - text));
}

void TSvgWriter::AppendText(const char* text) {
  Append(text, std::strlen(text));
}

void TSvgWriter::Append(const char* text, size_t size) {
  // Flushing before the insert keeps the buffer within its reserved size, since each piece is far
  // shorter than that.
  if (buffer_.size() + size > kBufferSize) Flush();
  buffer_.insert(buffer_.end(), text, text + size);
}

void TSvgWriter::Flush() {
  if (buffer_.empty()) return;
  sink_.Write(buffer_.data(), buffer_.size());
  // Clearing keeps the capacity, so later pieces need no new allocation.
  buffer_.clear();
}
