#pragma once
// A box of plain information laid out as a table: the F1 list of mouse and keys. Each row
// is one line of two columns, the second column aligned for every row whatever the font and
// the scale; nothing wraps (a row wider than the screen makes the box wider, not taller).

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QLabel;

// The rows of "input  action" lines (MouseAndKeysText): each line is cut at its first run
// of two or more blanks; a line without one is a row with an empty second column.
std::vector<std::pair<std::string, std::string>> TableRows(const std::string& text);

class TTableBox : public QDialog {
 public:
  TTableBox(const std::string& title, const std::string& text, QWidget* parent);

  // The labels of each row, for the tests: first and second column.
  const std::vector<std::pair<QLabel*, QLabel*>>& RowLabels() const { return rows_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<std::pair<QLabel*, QLabel*>> rows_;
};
