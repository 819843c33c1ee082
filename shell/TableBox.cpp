/*
 * Cuts a text into rows of two columns and shows them in a dialog with an OK button. The
 * constructor passes the text through TableRows and puts each pair of labels on one grid row, so
 * the grid aligns the second column. The labels belong to the dialog; rows_ only points to them.
 */
#include "shell/TableBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "shell/OuterSize.h"

namespace {

QLabel* CellLabel(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  // Keeps Qt from taking a text with '<' in it for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  return label;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> TableRows(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t start = 0;
  // A final line break adds no row, while an empty line in between gives a row of two empty texts.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t gap = line.find("  ");
    if (gap == std::string::npos) {
      rows.emplace_back(line, std::string());
      continue;
    }
    // Skips the whole run of blanks: "F1   Help" has its gap at 2 and its action at 5, giving "F1"
    // and "Help".
    const size_t action = line.find_first_not_of(' ', gap);
    rows.emplace_back(line.substr(0, gap),
                      action == std::string::npos ? std::string() : line.substr(action));
  }
  return rows;
}

TTableBox::TTableBox(const std::string& title, const std::string& text, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromStdString(title));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(fontMetrics().horizontalAdvance(QStringLiteral("MM")));
  int row = 0;
  for (const auto& [input, action] : TableRows(text)) {
    QLabel* left = CellLabel(input, this);
    QLabel* right = CellLabel(action, this);
    grid->addWidget(left, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(right, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    rows_.emplace_back(left, right);
    ++row;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  // Holds the dialog at the size its contents ask for.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTableBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, and the box then stays where the user has
  // it.
  if (!event->spontaneous()) PlaceDialog(*this, parentWidget());
}
