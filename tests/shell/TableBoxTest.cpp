// The F1 box of mouse and keys, laid out for real under the offscreen platform (CTest runs
// it at the default scale and again at QT_SCALE_FACTOR=2): every row on one line, the second
// column aligned for every row, nothing clipped.

#include <QLabel>
#include <string>

#include "shell/KeyBindings.h"
#include "shell/ShellFixture.h"
#include "shell/TableBox.h"

namespace {

TEST(TableBox, EveryRowOnOneLineWithTheSecondColumnAligned) {
  TestApplication();
  // A row longer than any of the list, so that wrapping would show if the box wrapped.
  const std::string text =
      MouseAndKeysText("") + "A long input for a row  " + std::string(120, 'w') + " end\n";
  TTableBox box("Mouse and keys", text, nullptr);
  box.show();
  ProcessEvents();

  const auto& rows = box.RowLabels();
  ASSERT_GT(rows.size(), 10u);
  const int secondColumn = rows.front().second->mapTo(&box, QPoint(0, 0)).x();
  int widestFirst = 0;
  for (const auto& [left, right] : rows) {
    widestFirst = std::max(widestFirst, left->mapTo(&box, QPoint(left->width(), 0)).x());
  }
  EXPECT_GT(secondColumn, widestFirst) << "the columns do not overlap";
  for (const auto& [left, right] : rows) {
    for (const QLabel* label : {left, right}) {
      const QFontMetrics metrics = label->fontMetrics();
      EXPECT_LT(label->height(), 2 * metrics.height()) << label->text().toStdString();
      EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()))
          << "clipped: " << label->text().toStdString();
    }
    EXPECT_EQ(right->mapTo(&box, QPoint(0, 0)).x(), secondColumn) << right->text().toStdString();
    EXPECT_EQ(left->mapTo(&box, QPoint(0, 0)).y(), right->mapTo(&box, QPoint(0, 0)).y())
        << "one row: " << left->text().toStdString();
  }
  // The rows are the list's, in its order, each cut where its action begins.
  for (size_t i = 0; kMouseAndKeys[i].Input != nullptr; ++i) {
    ASSERT_LT(i, rows.size());
    EXPECT_EQ(rows[i].first->text().toStdString(), kMouseAndKeys[i].Input);
    EXPECT_EQ(rows[i].second->text().toStdString(), kMouseAndKeys[i].Action);
  }
  EXPECT_EQ(rows.back().second->text().toStdString(), std::string(120, 'w') + " end");
}

}  // namespace
