// The real program's options: each belongs to the modes that take it, and an option given to a
// mode that does not take it, or two options that name modes, are refused before anything runs.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"

namespace {

struct TOptionCase {
  QByteArrayList Arguments;  // FILE stands for a settings file that exists
  QByteArray Error;          // the one line on standard error
};

TEST(OptionsTest, AnOptionOfOneModeGivenToAnotherIsRefused) {
  QTemporaryDir Dir;
  const QByteArray File = QFile::encodeName(Dir.filePath(QStringLiteral("huz.set")));
  QFile Settings(QFile::decodeName(File));
  ASSERT_TRUE(Settings.open(QIODevice::WriteOnly));
  Settings.write(QByteArray(TImage::Size, '\0'));
  Settings.close();

  const TOptionCase Cases[] = {
      // Each once started the window, which took no notice of them.
      {{"--verbose"}, "huz: --verbose is an option of --headless, not of the window"},
      {{"--settings", "FILE", "--timeout", "100"},
       "huz: --timeout is an option of --probe, not of the window"},
      {{"--headless", "--timeout", "100"},
       "huz: --timeout is an option of --probe, not of --headless"},
      {{"--probe", "127.0.0.1", "--verbose"},
       "huz: --verbose is an option of --headless, not of --probe"},
      {{"--probe", "127.0.0.1", "--settings", "FILE"},
       "huz: --settings is an option of the window and --headless, not of --probe"},
      {{"--dump-settings", "FILE", "--settings", "FILE"},
       "huz: --settings is an option of the window and --headless, not of --dump-settings"},
      {{"--headless", "--probe", "127.0.0.1"}, "huz: --headless cannot be used with --probe"},
      {{"--dump-settings", "FILE", "--headless", "--verbose"},
       "huz: --headless cannot be used with --dump-settings"},
  };
  for (const TOptionCase& Case : Cases) {
    QByteArrayList Arguments = Case.Arguments;
    for (QByteArray& Argument : Arguments)
      if (Argument == "FILE") Argument = File;
    SCOPED_TRACE(Arguments.join(' ').constData());
    THuzProgram Huz(Arguments);
    EXPECT_EQ(Huz.Finish(), 2);
    EXPECT_EQ(Huz.Err, Case.Error + '\n');
    EXPECT_EQ(Huz.Out, "");
  }

  // --help and --version print and exit whatever else is given.
  for (const QByteArrayList& Arguments :
       {QByteArrayList{"--verbose", "--help"}, QByteArrayList{"--headless", "--version"}}) {
    SCOPED_TRACE(Arguments.join(' ').constData());
    THuzProgram Huz(Arguments);
    EXPECT_EQ(Huz.Finish(), 0);
    EXPECT_TRUE(Huz.Out.startsWith(Arguments.contains("--help") ? "Usage: " : "huz "))
        << Huz.Out.constData();
  }
}

}  // namespace
