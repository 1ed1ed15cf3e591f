#include "cli/pack_formats.h"

#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kwelo/picture.h"
#include "kwelo/trace.h"

namespace vuvi::cli {

namespace {

using kwelo::kLcdBanks;
using kwelo::kLcdWidth;

// Divides 84 evenly, so a bank fills exactly 6 lines and each bank comment starts on a fresh line.
constexpr int kCBytesPerLine = 14;

void WriteHex(std::ostream& out, const kwelo::DisplayImage& image) {
  for (int bank = 0; bank < kLcdBanks; ++bank) {
    for (int column = 0; column < kLcdWidth; ++column) {
      if (column > 0) out << ' ';
      out << kwelo::HexByte(image[static_cast<std::size_t>(bank * kLcdWidth + column)]);
    }
    out << '\n';
  }
}

void WriteC(std::ostream& out, const kwelo::DisplayImage& image) {
  out << "/* 84 x 48 LCD display image: 6 banks of 84 columns, bit 0 the top row of a bank */\n"
      << "const unsigned char display_image[" << image.size() << "] = {\n";
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i % kLcdWidth == 0) out << "  /* bank " << i / kLcdWidth << " */\n";
    if (i % kCBytesPerLine == 0) out << "  ";
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x", image[i]);
    out << byte;
    // Byte 503, the last, gets no comma, but 504 is a multiple of 14, so its line still ends
    // before the closing brace.
    if (i + 1 < image.size()) out << ',';
    out << ((i + 1) % kCBytesPerLine == 0 ? "\n" : " ");
  }
  out << "};\n";
}

}  // namespace

void WriteDisplayImage(std::ostream& out, const kwelo::DisplayImage& image, PackFormat format) {
  switch (format) {
    case PackFormat::Hex: WriteHex(out, image); break;
    case PackFormat::C: WriteC(out, image); break;
    case PackFormat::Bin:
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      break;
    case PackFormat::Ascii: out << kwelo::DrawAsText(image); break;
    case PackFormat::Png: {
      const std::vector<std::uint8_t> png = kwelo::DrawAsPng(image);
      out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      break;
    }
  }
  out.flush();
}

std::optional<std::string> WriteDisplayImageFile(const std::string& path, const kwelo::DisplayImage& image,
                                                 PackFormat format) {
  std::ostringstream bytes;
  WriteDisplayImage(bytes, image, format);
  const std::string data = bytes.str();
  const auto failed = [&path](const std::string& reason) { return "cannot write " + path + ": " + reason; };

  // A device or a pipe is written in place: replacing it by a renamed
  // temporary file would turn /dev/... or a FIFO into a plain file.
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(std::strerror(errno));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        ::close(fd);
        return failed(std::strerror(error));
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) return failed(std::strerror(errno));
    return std::nullopt;
  }

  // Unbuffered, so a full disk fails the write itself: a buffered one only
  // fails at commit, which then still puts the short file in place.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      file.write(data.data(), static_cast<qint64>(data.size())) != qint64(data.size()) || !file.commit()) {
    const std::string reason = file.errorString().toStdString();
    file.cancelWriting();
    return failed(reason);
  }
  return std::nullopt;
}

}  // namespace vuvi::cli
