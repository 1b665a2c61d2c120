// Ormel, the window program.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "MainUnit.h"
#include "QtDialogs.h"
#include "convert/process_settings.h"
#include "core/file_io.h"

namespace {

// --help and --version answer on the terminal, without a window (and so
// without a display).
struct CommandLine {
  std::optional<std::string> level;
  std::optional<int> exitCode;  // set: answered, or a usage error; no window
};

// Qt's own options, which the application object takes out of the arguments
// later (a session manager restoring the window passes -session, a user may
// pass -platform or -style): known here so that they are no usage error.
void AcceptQtOptions(QCommandLineParser& parser) {
  for (const char* name :
       {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
        "qwindowicon", "qwindowtitle", "session", "display", "name", "title", "visual", "geometry",
        "style", "stylesheet", "qmljsdebugger"}) {
    QCommandLineOption option(name, QString(), "value");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    QCommandLineOption option(name);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// The option of `arguments` that the parser knows as `name` (without its
// dashes), as the user typed it: "--frobnicate".
QString TypedOption(const QStringList& arguments, const QString& name) {
  for (const QString& argument : arguments.mid(1)) {
    if (argument == "--") break;
    const QString typed = argument.section('=', 0, 0);
    QString bare = typed;
    while (bare.startsWith('-')) bare.remove(0, 1);
    if (typed.startsWith('-') && bare == name) return typed;
  }
  return "--" + name;
}

// What the parser could not understand, naming the argument.
QString UsageErrorText(const QCommandLineParser& parser, const QStringList& arguments,
                       bool parsed) {
  if (parsed) {
    return "unexpected argument '" + parser.positionalArguments().value(1) +
           "': give at most one level file or folder";
  }
  if (!parser.unknownOptionNames().isEmpty()) {
    return "unknown option '" + TypedOption(arguments, parser.unknownOptionNames().first()) + "'";
  }
  return parser.errorText();
}

CommandLine ParseCommandLine(int argc, char** argv) {
  QCommandLineParser parser;
  // Qt's options are words after one dash ("-platform"), not bundled letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  AcceptQtOptions(parser);
  parser.setApplicationDescription(
      "Turns a Liero level (.lev) into a LOSP level folder, step by step in a window.");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(
      "level",
      "A Liero level to load at start, a LOSP level (its folder or its map file) to open, or a "
      "folder of levels to show as a pack.",
      "[LEVEL.lev | LOSPLEVEL | FOLDER]");
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  CommandLine result;
  const bool parsed = parser.parse(arguments);
  // Without an application object Qt cannot name the program itself.
  const QString usage = parser.helpText().replace("<executable_name>", "ormel");
  if (parsed && parser.isSet(help)) {
    std::fputs(qPrintable(usage), stdout);
    result.exitCode = 0;
  } else if (parsed && parser.isSet(version)) {
    std::printf("ormel %s\n", ORMEL_VERSION);
    result.exitCode = 0;
  } else if (!parsed || parser.positionalArguments().size() > 1) {
    std::fprintf(stderr, "ormel: %s\nTry 'ormel --help'.\n",
                 qPrintable(UsageErrorText(parser, arguments, parsed)));
    result.exitCode = 2;
  } else if (!parser.positionalArguments().isEmpty()) {
    result.level = QFile::encodeName(parser.positionalArguments().first()).toStdString();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  ormel::OpenStandardDescriptors();
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.exitCode) return *commandLine.exitCode;

  // The Pack page converts levels as ormel-convert does, at its speed.
  ormel::KeepMemoryBetweenLevels();
  QApplication application(argc, argv);
  QApplication::setApplicationName(ormel::kApplicationTitle);
  QApplication::setApplicationVersion(ORMEL_VERSION);
  ormel::TQtDialogs dialogs;
  ormel::TOrmelForm OrmelForm(ormel::RunningProgramPlaces(), dialogs);
  dialogs.SetOwner(&OrmelForm);
  OrmelForm.show();
  if (commandLine.level) OrmelForm.OpenPath(*commandLine.level);
  return application.exec();
}
