// A picture's pixels never come from memory nobody wrote: vuvictl pack, run
// as a process under two different malloc fills (MALLOC_PERTURB_), packs
// each hostile or seed picture identically, or refuses it the same way twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/cli/bitmap_fixtures.h"
#include "tests/support/bmp_builder.h"

namespace vuvi::cli {
namespace {

struct Outcome {
  int status = -1;
  QByteArray out;
  QByteArray err;
  bool operator==(const Outcome&) const = default;
};

Outcome PackUnderFill(const QString& path, const QStringList& options, int fill) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MALLOC_PERTURB_", QString::number(fill));
  process.setProcessEnvironment(env);
  process.start(VUVICTL_PATH, QStringList{"pack", path, "--format", "bin"} + options);
  EXPECT_TRUE(process.waitForFinished(60'000)) << path.toStdString();
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(DefinedPixels, PackingDoesNotDependOnWhatMemoryHeld) {
  testing::BitmapFixtures files;
  QStringList paths;
  for (const auto& [name, bytes] : testing::UndefinedPixelBitmaps()) {
    paths << QString::fromStdString(
        files.SaveBytes(QString::fromStdString(name),
                        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))));
  }
  const QDir corpus(VUVI_PICTURE_CORPUS);
  for (const QString& name : corpus.entryList(QDir::Files)) paths << corpus.filePath(name);

  int refused = 0;
  for (const QString& path : paths) {
    // Cut at the LCD only its corner is decoded; fitted, all of it.
    for (const QStringList& options : {QStringList{}, QStringList{"--fit", "--dither", "atkinson"}}) {
      SCOPED_TRACE((path + " " + options.join(' ')).toStdString());
      // glibc fills new blocks with the complement: 0x00, which is black
      // or colour index 0, and 0xAA, which is neither.
      const Outcome first = PackUnderFill(path, options, 0xFF);
      const Outcome second = PackUnderFill(path, options, 0x55);
      EXPECT_EQ(first, second) << first.err.toStdString() << second.err.toStdString();
      EXPECT_TRUE(first.status == 0 ? first.out.size() == 504 : first.status == 2 && first.out.isEmpty());
      refused += first.status != 0;
    }
  }
  // Cut short, no end mark or no colour masks: the six refusals, twice each.
  EXPECT_EQ(refused, 2 * 6);
}

}  // namespace
}  // namespace vuvi::cli
