// Peak memory over hostile pictures: the committed seed corpus, crafted
// bitmaps (huge declared sizes, RLE bombs, lying colour tables, pixels left
// undefined) and truncations of all of them at every 7th byte. Each figure
// is the peak resident set (VmHWM, from wait4's ru_maxrss) of a child
// process: the window loading, showing and printing every file of a group,
// and vuvictl pack once per file. Then large pictures made here, fitted and
// dithered by vuvictl pack, with the time each takes: PNG, baseline JPEG and
// BMP files at the cap of pictures held whole (16 MP) and at 100 MP, each
// under 64 MB, and a progressive JPEG at its cap (16 MP), whose every
// coefficient libjpeg keeps, under 96 MB. Prints the figures; exits 1 when
// the window passes 150 MB, pack on a hostile picture 4 MB more than it
// takes for a small picture of the same kinds (most of it is the program
// and its libraries), or a large picture its bound (or fails to pack).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bmp_builder.h"
#include "tests/support/png_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kWindowBoundMb = 150;
constexpr double kPackOverSmallMb = 4;  // over packing an 84 x 48 picture
constexpr std::size_t kTruncationStep = 7;
constexpr std::size_t kTruncatedPrefix = 16 << 10;  // of larger files, only their start is cut
constexpr int kParallel = 2;

constexpr double kLargeBoundMb = 64;
constexpr double kProgressiveBoundMb = 96;
constexpr int kCapSide = 4096;  // 4096 x 4096: the cap of pictures held whole
// A 100-megapixel phone photo.
constexpr int kPhotoWidth = 12000;
constexpr int kPhotoHeight = 8400;

struct Peak {
  double mb = 0;
  std::string file;
  int runs = 0;
  int failed = 0;  // runs that did not exit 0
};

// The peak a child reports includes its parent's at the moment it was
// spawned (exec keeps the larger of the two), and this program grows as it
// holds the pictures. So each command runs under a fresh copy of this
// program, small since it has done nothing yet, which reports the peak of
// its own child on its standard output.
constexpr const char* kPeakOf = "--peak-of";

pid_t Spawn(const std::vector<std::string>& words, int out_fd) {
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The fresh copy's part: run the command, print "<peak KB> <exit status>".
int ReportPeakOf(char** words) {
  std::vector<std::string> command;
  for (; *words; ++words) command.emplace_back(*words);
  const pid_t pid = Spawn(command, -1);
  if (pid < 0) return 2;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  std::printf("%ld %d\n", usage.ru_maxrss, code);
  return 0;
}

// Runs each command, kParallel at a time; the largest peak and whose it was.
Peak Measure(const std::vector<std::vector<std::string>>& commands, std::size_t file_word) {
  static const std::string self = fs::read_symlink("/proc/self/exe").string();
  struct Running {
    std::string file;
    int report_fd;
  };
  Peak peak;
  std::map<pid_t, Running> running;
  std::size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    while (next < commands.size() && running.size() < kParallel) {
      std::vector<std::string> words{self, kPeakOf};
      words.insert(words.end(), commands[next].begin(), commands[next].end());
      int report[2];
      const pid_t pid = pipe2(report, O_CLOEXEC) == 0 ? Spawn(words, report[1]) : -1;
      if (pid < 0) {
        std::fprintf(stderr, "picture_memory: cannot start %s\n", commands[next][0].c_str());
        std::exit(2);
      }
      close(report[1]);
      running[pid] = {file_word < commands[next].size() ? commands[next][file_word] : "", report[0]};
      ++next;
    }
    int status = 0;
    const pid_t done = waitpid(-1, &status, 0);
    if (done < 0) break;
    const auto it = running.find(done);
    if (it == running.end()) continue;
    char line[64] = {};
    const ssize_t got = read(it->second.report_fd, line, sizeof line - 1);
    close(it->second.report_fd);
    long kb = 0;
    int code = 1;
    if (got <= 0 || std::sscanf(line, "%ld %d", &kb, &code) != 2) code = 1;
    const double mb = static_cast<double>(kb) / 1024.0;
    if (mb > peak.mb) peak = {mb, it->second.file, peak.runs, peak.failed};
    ++peak.runs;
    peak.failed += code != 0;
    running.erase(it);
  }
  return peak;
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Something of a photo: smooth gradients with a little noise, so that
// neither compression nor scaling has it too easy.
std::uint32_t Photo(int x, int y) {
  const std::uint32_t noise =
      (static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) >> 28;
  const std::uint32_t r = (x / 16 + noise) & 0xFF, g = (y / 16 + noise) & 0xFF, b = ((x + y) / 32) & 0xFF;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

struct LargePicture {
  std::string name;
  std::string what;
  double bound_mb;
};

const std::vector<LargePicture>& LargePictures() {
  static const std::vector<LargePicture> pictures = {
      {"photo16.png", "4000 x 3000 PNG, 16-bit", kLargeBoundMb},
      {"cap.png", "4096 x 4096 PNG", kLargeBoundMb},
      {"cap-interlaced.png", "4096 x 4096 PNG, interlaced", kLargeBoundMb},
      {"cap.jpg", "4096 x 4096 JPEG", kLargeBoundMb},
      {"cap.bmp", "4096 x 4096 BMP", kLargeBoundMb},
      {"photo.png", "12000 x 8400 PNG", kLargeBoundMb},
      {"photo.jpg", "12000 x 8400 JPEG", kLargeBoundMb},
      {"photo.bmp", "12000 x 8400 BMP", kLargeBoundMb},
      {"cap-progressive.jpg", "4096 x 4096 JPEG, progressive", kProgressiveBoundMb},
  };
  return pictures;
}

QImage PhotoImage(int width, int height, QImage::Format format) {
  QImage photo(width, height, format);
  if (photo.isNull()) return photo;
  for (int y = 0; y < height; ++y) {
    if (format == QImage::Format_RGB888) {
      uchar* line = photo.scanLine(y);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = Photo(x, y);
        line[3 * x] = static_cast<uchar>(c >> 16);
        line[3 * x + 1] = static_cast<uchar>(c >> 8);
        line[3 * x + 2] = static_cast<uchar>(c);
      }
    } else {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < width; ++x) line[x] = Photo(x, y);
    }
  }
  return photo;
}

bool WriteJpeg(const fs::path& path, const QImage& photo, bool progressive) {
  QImageWriter jpeg(QString::fromStdString(path.string()), "jpeg");
  jpeg.setQuality(90);
  jpeg.setProgressiveScanWrite(progressive);
  return jpeg.write(photo);
}

// A 24-bit bottom-up BMP a row at a time, as a camera's would be too large
// to make whole.
bool WriteBmp(const fs::path& path, int width, int height) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  vuvi::testing::BmpFields fields;
  fields.width = width;
  fields.height = height;
  fields.image_size = stride * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> header = vuvi::testing::BuildBmp(fields);
  const std::uint32_t file_size =
      static_cast<std::uint32_t>(header.size()) + stride * static_cast<std::uint32_t>(height);
  for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<std::uint8_t>(file_size >> (8 * i));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  std::vector<char> row(stride, 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = Photo(x, y);
      row[3 * x] = static_cast<char>(c);  // blue, green, red
      row[3 * x + 1] = static_cast<char>(c >> 8);
      row[3 * x + 2] = static_cast<char>(c >> 16);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

// Writes the large pictures into dir: PNG and BMP files a row at a time,
// JPEG files through Qt. False if one could not be written.
bool WriteLargePictures(const fs::path& dir) {
  using vuvi::testing::PngSpec;
  const std::pair<const char*, PngSpec> pngs[] = {
      {"photo16.png", {4000, 3000, PNG_COLOR_TYPE_RGB, 16, false}},
      {"cap.png", {kCapSide, kCapSide, PNG_COLOR_TYPE_RGB, 8, false}},
      {"cap-interlaced.png", {kCapSide, kCapSide, PNG_COLOR_TYPE_RGB, 8, true}},
      {"photo.png", {kPhotoWidth, kPhotoHeight, PNG_COLOR_TYPE_RGB, 8, false}},
  };
  for (const auto& [name, spec] : pngs) {
    const std::vector<std::uint8_t> bytes = vuvi::testing::WritePng(spec, Photo);
    if (bytes.empty()) return false;
    Write(dir / name, bytes);
  }
  const QImage cap = PhotoImage(kCapSide, kCapSide, QImage::Format_RGB32);
  if (!WriteJpeg(dir / "cap.jpg", cap, false) || !WriteJpeg(dir / "cap-progressive.jpg", cap, true) ||
      !WriteBmp(dir / "cap.bmp", kCapSide, kCapSide) || !WriteBmp(dir / "photo.bmp", kPhotoWidth, kPhotoHeight)) {
    return false;
  }
  // 3 bytes a pixel, the least Qt's JPEG writer takes in colour.
  return WriteJpeg(dir / "photo.jpg", PhotoImage(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888), false);
}

// Each large picture fitted and dithered by vuvictl pack; whether all kept
// their bounds. They are written by a child process, so that this one
// stays small for the figures of the others.
bool MeasureLargePictures(const fs::path& dir) {
  std::printf("\nLarge pictures, vuvictl pack --fit --dither atkinson, MB\n");
  const pid_t writer = fork();
  if (writer == 0) _exit(WriteLargePictures(dir) ? 0 : 1);
  int status = 0;
  if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("could not write the large pictures\n");
    return false;
  }
  std::printf("%-34s %8s %8s %8s\n", "picture", "peak", "bound", "seconds");
  bool within = true;
  for (const LargePicture& picture : LargePictures()) {
    const std::string path = (dir / picture.name).string();
    const auto start = std::chrono::steady_clock::now();
    const Peak peak = Measure({{VUVICTL_PATH, "pack", path, "--format", "bin", "--fit", "--dither", "atkinson"}}, 2);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const bool kept = peak.failed == 0 && peak.mb < picture.bound_mb;
    std::printf("%-34s %8.1f %8.0f %8.2f%s\n", picture.what.c_str(), peak.mb, picture.bound_mb, took.count(),
                peak.failed ? "  FAILED TO PACK"
                : kept      ? ""
                            : "  EXCEEDED");
    within = within && kept;
  }
  std::printf("Bounds of the large pictures: %s\n", within ? "kept" : "EXCEEDED");
  return within;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 2 && std::string(argv[1]) == kPeakOf) return ReportPeakOf(argv + 2);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char pattern[] = "/tmp/picture-memory-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  const fs::path dir = pattern;
  // --large: only the large pictures, without the long run over the hostile ones.
  if (argc > 1 && std::string(argv[1]) == "--large") {
    const bool within = MeasureLargePictures(dir);
    fs::remove_all(dir);
    return within ? 0 : 1;
  }

  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& entry : fs::directory_iterator(VUVI_PICTURE_CORPUS)) {
    groups["seed corpus"].push_back(entry.path().string());
  }
  std::sort(groups["seed corpus"].begin(), groups["seed corpus"].end());
  for (const auto& set : {vuvi::testing::ResourceHungryBitmaps(), vuvi::testing::UndefinedPixelBitmaps()}) {
    for (const auto& [name, bytes] : set) {
      Write(dir / name, bytes);
      groups["crafted"].push_back((dir / name).string());
    }
  }
  fs::create_directory(dir / "cut");
  for (const char* group : {"seed corpus", "crafted"}) {
    for (const std::string& path : groups[group]) {
      const auto bytes = Read(path);
      for (std::size_t size = kTruncationStep; size < std::min(bytes.size(), kTruncatedPrefix);
           size += kTruncationStep) {
        const fs::path cut = dir / "cut" / (fs::path(path).filename().string() + "." + std::to_string(size));
        Write(cut, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)});
        groups["truncated every 7th byte"].push_back(cut.string());
      }
    }
  }

  std::printf("Peak resident memory (VmHWM) of child processes, MB\n");
  std::printf("%-26s %6s %12s %20s %20s\n", "pictures", "files", "window", "vuvictl pack", "vuvictl pack --fit");
  const Peak idle = Measure({{VUVI_WINDOW_LOADER}}, 1);
  // What vuvictl takes for a picture that costs nothing, with the
  // decoders of the corpus' kinds loaded: the floor of its bound.
  std::vector<std::vector<std::string>> small;
  QImage lcd(84, 48, QImage::Format_Grayscale8);
  lcd.fill(0x80);
  for (const char* kind : {"bmp", "png", "jpg", "ico", "pgm"}) {
    const fs::path file = dir / (std::string("small.") + kind);
    if (!lcd.save(QString::fromStdString(file.string()))) return 2;
    small.push_back({VUVICTL_PATH, "pack", file.string(), "--format", "bin"});
  }
  const Peak floor = Measure(small, 2);
  const double pack_bound_mb = floor.mb + kPackOverSmallMb;
  std::printf("%-26s %6d %12.1f %20.1f\n", "none / 84 x 48", 0, idle.mb, floor.mb);
  bool within = idle.mb < kWindowBoundMb && floor.failed == 0;
  for (const char* group : {"seed corpus", "crafted", "truncated every 7th byte"}) {
    const auto& files = groups[group];
    std::vector<std::string> window{VUVI_WINDOW_LOADER};
    window.insert(window.end(), files.begin(), files.end());
    const Peak shown = Measure({window}, 1);
    std::vector<std::vector<std::string>> pack, fit;
    for (const auto& file : files) {
      pack.push_back({VUVICTL_PATH, "pack", file, "--format", "bin"});
      fit.push_back({VUVICTL_PATH, "pack", file, "--format", "bin", "--fit", "--dither", "floyd-steinberg"});
    }
    const Peak packed = Measure(pack, 2);
    const bool truncations = std::string(group).starts_with("truncated");
    const Peak fitted = truncations ? Peak{} : Measure(fit, 2);
    std::printf("%-26s %6zu %12.1f %20.1f", group, files.size(), shown.mb, packed.mb);
    if (truncations) {
      std::printf(" %20s\n", "-");
    } else {
      std::printf(" %20.1f\n", fitted.mb);
    }
    std::printf("%-26s %6s %12s %20s %20s\n", "", "", "", fs::path(packed.file).filename().c_str(),
                fs::path(fitted.file).filename().c_str());
    within = within && shown.mb < kWindowBoundMb && packed.mb < pack_bound_mb;
  }
  std::printf("Bounds: window under %.0f MB, vuvictl pack under %.1f MB (%.0f MB over an 84 x 48 picture): %s\n",
              kWindowBoundMb, pack_bound_mb, kPackOverSmallMb, within ? "kept" : "EXCEEDED");

  const bool large_within = MeasureLargePictures(dir);
  fs::remove_all(dir);
  within = within && large_within;
  return within ? 0 : 1;
}
