/*
 * Turns the bytes of a drawing into a TSvgPicture in one pass over the XML, so that a test can
 * compare sizes and segments as numbers. ReadSvg takes the elements in document order and uses
 * PixelOf and ColorOf to get back whole pixels and colours. Segments are appended, so the caller
 * passes a fresh picture. A failure stops the reading and leaves what was read up to then.
 */
#pragma once
// SVG drawings of the viewer read back with Qt's XML reader, for the tests.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdint>
#include <vector>

#include "view/WireframeSvg.h"

struct TSvgPicture {
  // -1 means that the element giving the size was not met.
  int Width = -1, Height = -1;
  int ClipWidth = -1, ClipHeight = -1;  // the clip path's rectangle
  bool WhiteBackground = false;
  bool Clipped = false;  // the paths lie in the group clipped to that rectangle
  std::vector<TDrawnSegment> Segments;
};

// "x.5" back to the pixel x; false for anything that is not a pixel centre.
inline bool PixelOf(const QString& text, int32_t& pixel) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  // floor, not a plain cast, keeps negative centres right: "-0.5" gives pixel -1 and a rest of
  // 0.5. "7.5" gives 7, while "7" leaves a rest of 0 and is refused.
  pixel = static_cast<int32_t>(std::floor(value));
  return ok && value - pixel == 0.5;
}

inline TColor ColorOf(const QString& stroke) {
  return static_cast<TColor>(stroke.mid(1).toUInt(nullptr, 16));
}

// Every path's d is pairs "Mx yLx y", each pair one segment.
inline ::testing::AssertionResult ReadSvg(const std::vector<uint8_t>& bytes, TSvgPicture& picture) {
  QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size())));
  int clippedDepth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement() && xml.name() == u"g" && clippedDepth > 0) --clippedDepth;
    if (!xml.isStartElement()) continue;
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == u"svg") {
      picture.Width = a.value("width").toInt();
      picture.Height = a.value("height").toInt();
    } else if (xml.name() == u"rect" && a.hasAttribute("fill")) {
      picture.WhiteBackground = a.value("fill") == u"#ffffff" &&
                                a.value("width").toInt() == picture.Width &&
                                a.value("height").toInt() == picture.Height;
    } else if (xml.name() == u"rect") {
      picture.ClipWidth = a.value("width").toInt();
      picture.ClipHeight = a.value("height").toInt();
    } else if (xml.name() == u"g") {
      if (a.value("clip-path") == u"url(#picture)") ++clippedDepth;
    } else if (xml.name() == u"path") {
      picture.Clipped = clippedDepth > 0;
      const TColor color = ColorOf(a.value("stroke").toString());
      // "M1.5 2.5L3.5 2.5" gives one move with two ends, the segment from (1, 2) to (3, 2). The
      // empty part before the first M is skipped.
      const QStringList moves = a.value("d").toString().split('M', Qt::SkipEmptyParts);
      for (const QString& move : moves) {
        const QStringList ends = move.split('L');
        if (ends.size() != 2)
          return ::testing::AssertionFailure() << "not one segment: " << move.toStdString();
        const QStringList from = ends[0].split(' ');
        const QStringList to = ends[1].split(' ');
        TDrawnSegment s{0, 0, 0, 0, color};
        // The sizes are tested first, so the indexing after them stays in range.
        if (from.size() != 2 || to.size() != 2 || !PixelOf(from[0], s.X0) ||
            !PixelOf(from[1], s.Y0) || !PixelOf(to[0], s.X1) || !PixelOf(to[1], s.Y1)) {
          return ::testing::AssertionFailure()
                 << "not between pixel centres: " << move.toStdString();
        }
        picture.Segments.push_back(s);
      }
    }
  }
  // atEnd() is also true after a parse error, so only this check tells broken XML from a complete
  // drawing.
  if (xml.hasError()) return ::testing::AssertionFailure() << xml.errorString().toStdString();
  return ::testing::AssertionSuccess();
}
