// Writes the program icon, the window's own 32 x 32 picture, as the PNG
// files of the desktop's icon theme: OUTDIR/SIZExSIZE/apps/NAME.png for each
// SIZE. Whole multiples keep its pixels sharp; other sizes are smoothed.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 5) {
    std::fputs("usage: icon_sizes ICON OUTDIR NAME SIZE...\n", stderr);
    return 2;
  }
  const QImage icon(arguments[1]);
  if (icon.isNull()) {
    std::fprintf(stderr, "icon_sizes: cannot read %s\n", qPrintable(arguments[1]));
    return 1;
  }
  for (const QString& word : arguments.mid(4)) {
    const int size = word.toInt();
    const bool whole = size >= icon.width() && size % icon.width() == 0;
    const QImage scaled =
        icon.convertToFormat(QImage::Format_ARGB32)
            .scaled(size, size, Qt::IgnoreAspectRatio, whole ? Qt::FastTransformation : Qt::SmoothTransformation);
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(size);
    const QString path = folder + u'/' + arguments[3] + QStringLiteral(".png");
    if (!QDir().mkpath(folder) || !scaled.save(path, "PNG")) {
      std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
