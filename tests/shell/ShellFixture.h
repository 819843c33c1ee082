#pragma once
// The two windows under Qt's offscreen platform, with the modal parts answered by a seam
// that needs no person: dialog answers are queued up front, error boxes are recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/Application.h"
#include "shell/ApplicationEnd.h"
#include "shell/ErrorReport.h"
#include "shell/FileDialogs.h"
#include "shell/ModalSeam.h"
#include "shell/ProgramState.h"
#include "shell/Unit1.h"
#include "shell/Unit2.h"

struct TErrorBox {
  std::string Title;
  std::string Text;
};

class TAnsweringSeam : public TModalSeam {
 public:
  // One answer per opening; an opening with no answer left counts as cancelled.
  std::deque<std::optional<std::string>> OpenAnswers;
  std::deque<std::optional<std::string>> SaveAnswers;
  // Run while the save dialog is "open" (before it answers) and while an error box shows.
  std::function<void()> WhileSaveDialogOpen;
  std::function<void()> WhileErrorShown;
  // Run while the open dialog is "open", before it answers (a person typing, say).
  std::function<void(QFileDialog&)> WhileOpenDialogOpen;
  // What each opening of the open dialog showed: its name field and its folder.
  std::vector<std::string> OpenNames;
  std::vector<std::string> OpenFolders;
  std::function<void()> WhileExportDialogOpen;
  std::deque<std::optional<std::string>> ExportAnswers;
  std::vector<TErrorBox> Errors;
  std::vector<TErrorBox> Informations;  // boxes of plain information
  int OpenCount = 0;
  int SaveCount = 0;
  int ExportCount = 0;

  std::vector<QStringList> OpenFilters;  // the open dialog's filters at each opening

  std::optional<std::string> RunOpenDialog(QFileDialog& dialog) override {
    ++OpenCount;
    OpenFilters.push_back(dialog.nameFilters());
    const QLineEdit* name = FileNameField(dialog);
    OpenNames.push_back(name != nullptr ? name->text().toStdString() : "(no name field)");
    OpenFolders.push_back(dialog.directory().absolutePath().toStdString());
    if (WhileOpenDialogOpen) WhileOpenDialogOpen(dialog);
    return Next(OpenAnswers);
  }
  std::optional<std::string> RunSaveDialog(QFileDialog&) override {
    ++SaveCount;
    if (WhileSaveDialogOpen) WhileSaveDialogOpen();
    return Next(SaveAnswers);
  }
  void ShowError(const std::string& title, const std::string& text) override {
    if (WhileErrorShown) WhileErrorShown();
    Errors.push_back({title, text});
  }
  std::optional<std::string> RunExportDialog(QFileDialog&) override {
    ++ExportCount;
    if (WhileExportDialogOpen) WhileExportDialogOpen();
    return Next(ExportAnswers);
  }
  void ShowInformation(const std::string& title, const std::string& text) override {
    Informations.push_back({title, text});
  }

 private:
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// One application object per test process (Qt allows no second one).
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "tests_shell";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* created = new TApplication(argc, argv);
    created->setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *application;
}

inline void ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline std::string ModelPath(const char* name) {
  return std::string(WIREFRAME_MODELS_DIR) + "/" + name;
}

// Program start: the state reset, Form1 (the main window) then Form2 (hidden).
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    ResetProgramState();
    ApplicationTitleText = "Project1";
    ApplicationEndRequested = false;
    ModalSeam = &seam_;
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
  }

  void TearDown() override {
    form1_.reset();
    form2_.reset();
    ProcessEvents();
    if (ApplicationEndRequested) {
      // Asking the loop to end with no loop running makes every later modal loop return at
      // once; a short main loop clears the request for the next test of this process.
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    }
    ModalSeam = nullptr;
    ResetProgramState();
  }

  // Shows the settings window as start-up does.
  void ShowSettings() {
    form1_->show();
    ProcessEvents();
  }

  // "OK" with the texts as they are, then the first display of the viewer.
  void PressOk() {
    form1_->Button1->click();
    ProcessEvents();
  }

  // Start-up and "OK" with the default texts; the open dialog answers with the model.
  void OpenViewerWith(const std::optional<std::string>& model) {
    seam_.OpenAnswers.push_back(model);
    ShowSettings();
    PressOk();
  }

  TAnsweringSeam seam_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
};
