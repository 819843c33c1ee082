// Prints the decimal symbol the full program's command line reads under this process's
// environment: LocaleDecimalSeparator inside a core application, as CommandLine.cpp reads it.

#include <QCoreApplication>
#include <cstdio>

#include "shell/Application.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::printf("%c\n", LocaleDecimalSeparator());
  return 0;
}
