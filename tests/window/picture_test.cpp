// "Load Image" and "Print Image": what loads, what is refused, what prints,
// and what the terminal's LCD shows afterwards.
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "tests/support/bmp_builder.h"
#include "window_fixture.h"

using vuvi::window::PictureKind;
using vuvi::window::testing::WindowUnderTest;

namespace {

void Put16(QByteArray& bytes, int value) {
  char raw[2];
  qToLittleEndian<quint16>(static_cast<quint16>(value), raw);
  bytes.append(raw, 2);
}

void Put32(QByteArray& bytes, quint32 value) {
  char raw[4];
  qToLittleEndian<quint32>(value, raw);
  bytes.append(raw, 4);
}

// Type 1, 9-word header, version 3, then the end-of-file record.
QByteArray StandardWmf() {
  QByteArray bytes;
  for (int word : {1, 9, 0x0300}) Put16(bytes, word);
  Put32(bytes, 12);  // size in words
  Put16(bytes, 0);   // objects
  Put32(bytes, 3);   // largest record
  Put16(bytes, 0);
  Put32(bytes, 3);  // EOF record
  Put16(bytes, 0);
  return bytes;
}

QByteArray PlaceableWmf() {
  QByteArray bytes;
  Put32(bytes, 0x9AC6CDD7);
  for (int word : {0, 0, 0, 720, 360, 1440, 0, 0}) Put16(bytes, word);  // handle, box, 1440 a inch
  quint16 checksum = 0;
  for (int i = 0; i < 20; i += 2) checksum ^= qFromLittleEndian<quint16>(bytes.constData() + i);
  Put16(bytes, checksum);
  return bytes + StandardWmf();
}

QByteArray Emf(quint32 signature = 0x464D4520) {
  QByteArray bytes;
  Put32(bytes, 1);                                           // EMR_HEADER
  Put32(bytes, 88);                                          // its size
  for (int i = 0; i < 4; ++i) Put32(bytes, 0);               // bounds
  for (quint32 v : {0u, 0u, 2540u, 1270u}) Put32(bytes, v);  // frame: 25.4 x 12.7 mm
  Put32(bytes, signature);
  while (bytes.size() < 88) Put32(bytes, 0);
  return bytes;
}

QByteArray FromBytes(const vuvi::testing::Bytes8& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A crafted file of the shared builder, by its name.
QByteArray Named(const std::vector<vuvi::testing::NamedBytes>& files, const std::string& name) {
  for (const auto& file : files) {
    if (file.name == name) return FromBytes(file.bytes);
  }
  qFatal("no crafted file %s", name.c_str());
}

// 84 x 48, 1 bit a pixel, with one palette entry (black) declared: index 0
// on the diagonal x == y, index 1, which has no entry, everywhere else.
QByteArray ShortPaletteBitmap() {
  constexpr int kWidth = 84, kHeight = 48, kStride = 12;
  QByteArray rows;
  for (int y = kHeight - 1; y >= 0; --y) {  // bottom-up
    QByteArray row(kStride, '\0');
    for (int x = 0; x < kWidth; ++x) {
      if (x != y) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    rows += row;
  }
  const quint32 offset = 14 + 40 + 4;
  QByteArray bytes("BM");
  Put32(bytes, offset + static_cast<quint32>(rows.size()));
  Put32(bytes, 0);
  Put32(bytes, offset);
  for (quint32 value : {40u, quint32{kWidth}, quint32{kHeight}}) Put32(bytes, value);
  Put16(bytes, 1);  // planes
  Put16(bytes, 1);  // bits per pixel
  for (quint32 value : {0u, static_cast<quint32>(rows.size()), 2835u, 2835u, 1u, 0u}) Put32(bytes, value);
  Put32(bytes, 0);  // the one entry: black
  return bytes + rows;
}

// Black where (x + y) % 5 == 0 or in a block; a dark grey pixel that is not
// black; sized as asked.
QImage Pattern(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      if ((x + y) % 5 == 0 || (x > 60 && y > 30)) image.setPixel(x, y, qRgb(0, 0, 0));
    }
  }
  image.setPixel(1, 0, qRgb(1, 0, 0));  // almost black: prints white
  return image;
}

}  // namespace

class PictureTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  static QByteArray Resource(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("no resource %s", qPrintable(name));
    return file.readAll();
  }

  static void ClickLoad(WindowUnderTest& window, const QString& path) {
    window.file_to_choose = path;
    window.Find<QPushButton>("BTLoad")->click();
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void refused_files_keep_the_picture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("says");
    const QByteArray bitmap = Resource(QStringLiteral(":/vuvi/image1_default.bmp"));
    QTest::newRow("unknown extension") << "notes.txt" << bitmap << ".txt";
    QTest::newRow("no extension") << "picture" << bitmap << "extension";
    QTest::newRow("missing file") << "" << QByteArray() << "Cannot open";
    QTest::newRow("not a bitmap") << "fake.bmp" << QByteArray("GIF89a not a bitmap at all") << "bitmap";
    QTest::newRow("cut-off bitmap") << "short.bmp" << bitmap.left(40) << "bitmap";
    QTest::newRow("pixel rows missing") << "rows.bmp" << bitmap.left(bitmap.size() - 24) << "cut short";
    const auto undefined = vuvi::testing::UndefinedPixelBitmaps();
    const auto hungry = vuvi::testing::ResourceHungryBitmaps();
    QTest::newRow("a core header and no pixels") << "core.bmp" << Named(undefined, "core-header-without-pixels.bmp")
                                                 << "the bitmap is cut short: 27 of its 12122 bytes are there";
    QTest::newRow("RLE without an end") << "rle.bmp" << Named(undefined, "rle8-no-end-mark.bmp") << "end mark";
    QTest::newRow("no colour masks") << "masks.bmp" << Named(undefined, "sixteen-bit-zero-masks.bmp") << "colour masks";
    QTest::newRow("more pixels than allowed")
        << "huge.bmp" << Named(hungry, "rle8-5750-square.bmp") << "the picture is too large: 5750 x 5750 pixels";
    QTest::newRow("not an icon") << "fake.ico" << QByteArray("\0\0\7\0garbage", 11) << "icon";
    QTest::newRow("not a metafile") << "fake.wmf" << QByteArray("just some text, 30 bytes long.") << "metafile";
    QTest::newRow("EMF without signature") << "fake.emf" << Emf(0x12345678) << "metafile";
  }

  // Every failure shows the error report once and leaves the picture as it was.
  void refused_files_keep_the_picture() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    WindowUnderTest window;
    window.Show();
    const QImage before = window.form->Image1Picture().image;
    const QString path = name.isEmpty() ? dir_.filePath(QStringLiteral("missing.bmp")) : Write(name, content);
    ClickLoad(window, path);
    QCOMPARE(window.errors.size(), 1);
    QVERIFY2(window.errors.front().contains(says), qPrintable(window.errors.front()));
    QCOMPARE(window.form->Image1Picture().kind, PictureKind::Bitmap);
    QCOMPARE(window.form->Image1Picture().image, before);
    QCOMPARE(window.Find<QLabel>("Image1")->pixmap().toImage().size(), QSize(84, 48));
  }

  void a_folder_is_refused() {
    WindowUnderTest window;
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("folder.bmp")));
    QVERIFY(!window.form->LoadImage1(dir_.filePath(QStringLiteral("folder.bmp"))));
    QCOMPARE(window.errors.size(), 1);
  }

  // The real dialog: bitmaps in its filter, yet a typed name of another
  // known extension loads too.
  void the_open_dialog_takes_a_typed_name() {
    WindowUnderTest window;
    window.form->SetFileChooser(nullptr);
    window.Show();
    const QString icon = Write(QStringLiteral("typed.ico"), Resource(QStringLiteral(":/vuvi/vuvi.ico")));
    QStringList filters;
    bool any_file = false;
    std::function<void()> answer = [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        QTimer::singleShot(10, window.form.get(), answer);
        return;
      }
      filters = dialog->nameFilters();
      any_file = dialog->fileMode() == QFileDialog::AnyFile;
      dialog->selectFile(icon);
      static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    };
    QTimer::singleShot(0, window.form.get(), answer);
    window.Find<QPushButton>("BTLoad")->click();
    QCOMPARE(filters, QStringList{QStringLiteral("Bitmaps (*.bmp)")});
    QVERIFY(any_file);
    QCOMPARE(window.errors, QStringList());
    QCOMPARE(window.form->Image1Picture().kind, PictureKind::Icon);
  }

  // A path typed into the real dialog and Enter pressed while its name
  // completion list shows: the list must close with the dialog, so that the
  // next click on the main window, delivered as the window system delivers
  // it, reaches "Print Image" instead of only closing a leftover list. The
  // same holds when a late directory listing opens the list again.
  void the_click_after_a_completed_name_reaches_its_button() {
    WindowUnderTest window;
    window.form->SetFileChooser(nullptr);
    window.Show();
    const QByteArray bitmap = Resource(QStringLiteral(":/vuvi/image1_default.bmp"));
    const QString chosen = Write(QStringLiteral("completion-apple.bmp"), bitmap);
    Write(QStringLiteral("completion-apricot.bmp"), bitmap);

    QCompleter* completion = nullptr;
    bool list_shown = false;
    std::function<void()> type = [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        QTimer::singleShot(10, window.form.get(), type);
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) qFatal("the dialog has no name field");
      completion = name->completer();
      // As under a window system: the dialog is active, its name field has
      // the focus, and keys go to the completion list while it is open,
      // which hands them on to the field.
      QApplication::setActiveWindow(dialog);
      name->setFocus();
      const auto type_text = [name](const QString& text) {
        for (QChar c : text) {
          QWidget* list = QApplication::activePopupWidget();
          QTest::keyClick(list ? list : static_cast<QWidget*>(name), c.toLatin1());
        }
      };
      type_text(dir_.filePath(QStringLiteral("completion-ap")));
      list_shown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
      type_text(QStringLiteral("ple.bmp"));
      if (!list_shown || !QApplication::activePopupWidget()) {
        list_shown = false;
        dialog->reject();
        return;
      }
      QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    };
    QTimer::singleShot(0, window.form.get(), type);
    window.Find<QPushButton>("BTLoad")->click();
    QVERIFY2(list_shown, "the completion list did not show while typing");
    QCOMPARE(window.errors, QStringList());
    QCOMPARE(window.form->Image1Picture().image.convertToFormat(QImage::Format_RGB32),
             QImage(chosen).convertToFormat(QImage::Format_RGB32));

    auto* print = window.Find<QPushButton>("BTPrint");
    QSignalSpy clicked(print, &QAbstractButton::clicked);
    const QPoint at = print->mapTo(window.form.get(), print->rect().center());
    QTest::mouseClick(window.form->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(clicked.count(), 1);

    // What a directory listing that finishes late does with the name typed.
    QVERIFY(completion);
    completion->complete();
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QTest::mouseClick(window.form->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(clicked.count(), 2);
  }

  void a_cancelled_dialog_changes_nothing() {
    WindowUnderTest window;
    window.Show();
    ClickLoad(window, QString());
    QVERIFY(window.errors.isEmpty());
    QCOMPARE(window.form->Image1Picture().image.size(), QSize(84, 48));
  }

  // The upload follows the packing rule on the LCD: exactly black pixels
  // only, the part beyond 84 x 48 ignored, the rest of a small picture white.
  void a_bitmap_prints_as_shown_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("84 x 48") << QSize(84, 48);
    QTest::newRow("larger, clipped") << QSize(100, 60);
    QTest::newRow("42 x 24") << QSize(42, 24);
  }

  void a_bitmap_prints_as_shown() {
    QFETCH(QSize, size);
    const QImage pattern = Pattern(size);
    const QString path = dir_.filePath(QStringLiteral("pattern.Bmp"));  // any letter case
    QVERIFY(pattern.save(path, "BMP"));
    WindowUnderTest window;
    window.Show();
    ClickLoad(window, path);
    QVERIFY(window.errors.isEmpty());
    QCOMPARE(window.form->Image1Picture().size, size);
    QCOMPARE(window.form->Image1Picture().image.size(), size.boundedTo(QSize(84, 48)));

    QVERIFY(window.Click("BTPrint"));
    const QStringList frames = window.Received();
    QCOMPARE(frames.size(), 32);
    for (qsizetype i = 0; i < 31; ++i) QVERIFY(frames[i].startsWith(u"12 48 "));
    QVERIFY(frames[31].startsWith(u"0A 48 "));
    QCOMPARE(frames[31].split(u' ').size(), 11);

    const vuvi::sim::LcdState lcd = window.terminal->Lcd();
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 84; ++x) {
        const bool black = x < size.width() && y < size.height() && pattern.pixel(x, y) == qRgb(0, 0, 0);
        if (lcd.Pixel(x, y) != black) QFAIL(qPrintable(QStringLiteral("LCD pixel %1,%2 differs").arg(x).arg(y)));
      }
    }
    QVERIFY(!lcd.Pixel(1, 0));
    QCOMPARE(window.Find<QProgressBar>("ProgressBar1")->value(), 503);
  }

  // Palette indices past a short colour table print white, and the packing
  // does not warn once per such pixel.
  void missing_palette_entries_print_white() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("out of range")));
    WindowUnderTest window;
    window.Show();
    ClickLoad(window, Write(QStringLiteral("short-palette.bmp"), ShortPaletteBitmap()));
    QVERIFY(window.errors.isEmpty());
    QVERIFY(window.Click("BTPrint"));
    QCOMPARE(window.Received().size(), 32);
    const vuvi::sim::LcdState lcd = window.terminal->Lcd();
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 84; ++x) {
        if (lcd.Pixel(x, y) != (x == y)) QFAIL(qPrintable(QStringLiteral("LCD pixel %1,%2 differs").arg(x).arg(y)));
      }
    }
  }

  // Pixels an RLE stream skips are colour index 0 (black here), however
  // the stream skips them; only its runs of index 1 print white.
  void rle_skipped_pixels_print_as_index_zero() {
    const auto files = vuvi::testing::UndefinedPixelBitmaps();
    struct Case {
      const char* file;
      QList<QRect> white;
    };
    const Case cases[] = {
        {"rle8-only-end-of-bitmap.bmp", {}},
        {"rle4-delta-skips.bmp", {QRect(0, 47, 4, 1), QRect(14, 44, 4, 1)}},
        {"rle8-end-of-line-skips.bmp", {QRect(0, 0, 3, 48)}},
    };
    for (const Case& c : cases) {
      WindowUnderTest window;
      window.Show();
      ClickLoad(window, Write(QStringLiteral("skips.bmp"), Named(files, c.file)));
      QVERIFY2(window.errors.isEmpty(), qPrintable(window.errors.join(u'\n')));
      QVERIFY(window.Click("BTPrint"));
      QCOMPARE(window.Received().size(), 32);
      const vuvi::sim::LcdState lcd = window.terminal->Lcd();
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 84; ++x) {
          const bool black = std::none_of(c.white.begin(), c.white.end(), [&](QRect r) { return r.contains(x, y); });
          if (lcd.Pixel(x, y) != black)
            QFAIL(qPrintable(QStringLiteral("%1: LCD pixel %2,%3").arg(c.file).arg(x).arg(y)));
        }
      }
    }
  }

  // After each chunk 16k, the end one past the maximum (shown full); a second
  // upload starts from the full bar and drops to 0 after its first chunk.
  void progress_follows_the_chunks() {
    WindowUnderTest window;
    window.Show();
    auto* bar = window.Find<QProgressBar>("ProgressBar1");
    QList<int> seen;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { seen << value; });
    QList<int> one_upload;
    for (int k = 1; k <= 30; ++k) one_upload << 16 * k;
    one_upload << 503;

    QVERIFY(window.Click("BTPrint"));
    QCOMPARE(seen, one_upload);
    seen.clear();
    // Not reset when the upload starts: during the first chunk's wait the
    // bar still shows the previous end.
    std::string error;
    QVERIFY(window.terminal->SetFaults("1:late=150ms", &error));
    window.Find<QPushButton>("BTPrint")->click();
    QTRY_COMPARE(window.Text("LEmpfData"), QStringLiteral("Warte auf Antwort"));
    QVERIFY(window.Text("LSendData").startsWith(u"19 Byte: 12 48 "));
    QCOMPARE(bar->value(), 503);
    QVERIFY(window.Settle());
    QCOMPARE(seen, QList<int>{0} + one_upload);
  }

  // An empty picture prints as an all-white image: 504 zero bytes.
  void a_zero_byte_bitmap_is_an_empty_picture() {
    WindowUnderTest window;
    window.Show();
    ClickLoad(window, Write(QStringLiteral("empty.bmp"), QByteArray()));
    QVERIFY(window.errors.isEmpty());
    QVERIFY(window.form->Image1Picture().image.isNull());
    QVERIFY(window.Find<QLabel>("Image1")->pixmap().isNull());
    QVERIFY(window.Click("BTPrint"));
    const QStringList frames = window.Received();
    QCOMPARE(frames.size(), 32);
    QCOMPARE(frames.front(), QStringLiteral("12 48 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A"));
    QCOMPARE(frames.back(), QStringLiteral("0A 48 00 00 00 00 00 00 00 00 42"));
  }

  void unprintable_pictures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("icon") << "VUVI.ICO" << Resource(QStringLiteral(":/vuvi/vuvi.ico")) << int(PictureKind::Icon)
                          << QSize(32, 32);
    QTest::newRow("placeable WMF") << "drawing.wmf" << PlaceableWmf() << int(PictureKind::Metafile) << QSize(48, 24);
    QTest::newRow("standard WMF") << "drawing.WMF" << StandardWmf() << int(PictureKind::Metafile) << QSize(84, 48);
    QTest::newRow("EMF") << "drawing.emf" << Emf() << int(PictureKind::Metafile) << QSize(84, 48);
  }

  // Icons and metafiles load and show, but "Print Image" reports an error and
  // sends nothing, leaving the progress bar as it was.
  void unprintable_pictures() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QSize, shown);
    WindowUnderTest window;
    window.Show();
    auto* bar = window.Find<QProgressBar>("ProgressBar1");
    QVERIFY(window.Click("BTPrint"));  // the default picture, to fill the bar
    window.terminal->ClearRecords();

    ClickLoad(window, Write(name, content));
    QCOMPARE(window.errors, QStringList());
    QCOMPARE(int(window.form->Image1Picture().kind), kind);
    QCOMPARE(window.Find<QLabel>("Image1")->pixmap().size(), shown);

    window.Find<QPushButton>("BTPrint")->click();
    QCOMPARE(window.form->CommandsPending(), 0);
    QCOMPARE(window.errors.size(), 1);
    QVERIFY2(window.errors.front().contains(u"bitmap"), qPrintable(window.errors.front()));
    QTest::qWait(50);
    QCOMPARE(window.Received(), QStringList());
    QCOMPARE(bar->value(), 503);
  }
};

QTEST_MAIN(PictureTest)
#include "picture_test.moc"
