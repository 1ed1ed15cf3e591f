// Any bytes as a picture file, through the window's reading path (a .bmp
// loaded as "Load Image" does, packed as "Print Image" does; a .ico loaded
// and shown) and through `vuvictl pack`'s (the format told by the content;
// cut at the LCD, and fitted and dithered). Whatever the file holds, each
// path either refuses it or packs (or shows) it, the window keeps no more
// than the LCD's corner, and the result must not depend on what memory held
// before: each path runs twice, with new allocations filled differently,
// and must come out the same.
// (MemorySanitizer would need an instrumented Qt.)
//
// The fill: glibc's perturbation (mallopt M_PERTURB) where glibc allocates;
// under AddressSanitizer a malloc hook fills blocks up to kHookFillLimit,
// larger ones come from fresh mappings (zeros) either way.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/picture.h"
#include "kwelo/picture.h"
#include "picture/image_pixels.h"
#include "tests/fuzz/fuzz_check.h"
#include "window/picture_file.h"
#include "window/picture_print.h"

#if defined(__SANITIZE_ADDRESS__)
#define VUVI_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VUVI_FUZZ_ASAN 1
#endif
#endif

#ifdef VUVI_FUZZ_ASAN
// From the sanitizers' allocator interface (sanitizer/allocator_interface.h).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// Blocks the sanitizer's primary allocator serves; calloc clears those
// after the hook, so filling them never breaks calloc.
constexpr std::size_t kHookFillLimit = 64 * 1024;
// As glibc's M_PERTURB 0xFF and 0x55 fill new blocks: 0x00 (black, or
// colour index 0) and 0xAA (neither).
constexpr int kPerturbations[] = {0xFF, 0x55};

std::atomic<int> hook_fill{-1};

#ifdef VUVI_FUZZ_ASAN
void FillNewBlock(const volatile void* block, std::size_t size) {
  const int fill = hook_fill.load(std::memory_order_relaxed);
  if (fill >= 0 && size <= kHookFillLimit) std::memset(const_cast<void*>(block), fill, size);
}
void NothingOnFree(const volatile void*) {}
#endif

// perturb as M_PERTURB takes it; 0 stops the filling.
void FillAllocations(int perturb) {
#ifdef VUVI_FUZZ_ASAN
  hook_fill = perturb == 0 ? -1 : perturb ^ 0xFF;
#else
  mallopt(M_PERTURB, perturb);
#endif
}

struct Outcome {
  std::optional<vuvi::commands::DisplayImage> image;
  std::string error;  // or the notes of a packed picture
  bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& outcome) {
  if (!outcome.image) return "refused: " + outcome.error;
  std::string text = "packed:";
  for (auto b : *outcome.image) text += vuvi::link::ByteToHex(b);
  return text + " " + outcome.error;
}

// Every colour the window shows, not only what would print black.
std::string Shown(const QImage& image) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) hash = (hash ^ image.pixel(x, y)) * 1099511628211u;
  }
  return std::to_string(image.width()) + " x " + std::to_string(image.height()) + " shown as " + std::to_string(hash);
}

Outcome ThroughTheWindow(const QString& path) {
  const vuvi::window::PictureLoad load = vuvi::window::LoadPictureFile(path);
  if (!load.picture) {
    FUZZ_CHECK(!load.error.isEmpty(), "a refusal without a reason");
    return {std::nullopt, load.error.toStdString()};
  }
  const QImage& held = load.picture->image;
  FUZZ_CHECK(held.width() <= vuvi::commands::kLcdWidth && held.height() <= vuvi::commands::kLcdHeight,
             "the window holds " + std::to_string(held.width()) + " x " + std::to_string(held.height()));
  if (path.endsWith(".ico")) {
    FUZZ_CHECK(load.picture->kind == vuvi::window::PictureKind::Icon, "a .ico that is not an icon");
    return {vuvi::commands::PackDisplayImage(vuvi::picture::ImagePixels(held)), Shown(held)};
  }
  const vuvi::window::PrintImage print = vuvi::window::PackForPrint(*load.picture);
  FUZZ_CHECK(print.image.has_value(), "a .bmp that does not print: " + print.error.toStdString());
  return {print.image, {}};
}

Outcome ThroughPack(const std::string& path, const kwelo::PictureOptions& options) {
  const kwelo::Packed prepared = kwelo::PackFile(path, options);
  FUZZ_CHECK(prepared.image.has_value() == prepared.error.empty(), "packed and refused: " + prepared.error);
  std::string notes;
  for (const kwelo::PictureNote& note : prepared.notes) notes += note.text + "\n";
  return {prepared.image, prepared.image ? notes : prepared.error};
}

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vuvi-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Scratch* scratch = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  static Scratch files;
  scratch = &files;
#ifdef VUVI_FUZZ_ASAN
  __sanitizer_install_malloc_and_free_hooks(FillNewBlock, NothingOnFree);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = scratch->dir / "picture.bmp";
  const std::filesystem::path icon = scratch->dir / "picture.ico";
  for (const std::filesystem::path& name : {file, icon}) {
    QFile out(QString::fromStdString(name.string()));
    FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write " + name.string());
    FUZZ_CHECK(out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size),
               "cannot write " + name.string());
  }
  kwelo::PictureOptions fitted;
  fitted.fit = true;
  fitted.dither = kwelo::Dither::Atkinson;

  constexpr int kPaths = 4;
  std::optional<Outcome> first[kPaths];
  for (int perturb : kPerturbations) {
    FillAllocations(perturb);
    const Outcome outcomes[kPaths] = {ThroughTheWindow(QString::fromStdString(file.string())),
                                      ThroughPack(file.string(), {}), ThroughPack(file.string(), fitted),
                                      ThroughTheWindow(QString::fromStdString(icon.string()))};
    FillAllocations(0);
    for (int i = 0; i < kPaths; ++i) {
      if (!first[i]) {
        first[i] = outcomes[i];
      } else {
        FUZZ_CHECK(*first[i] == outcomes[i], "path " + std::to_string(i) + " depends on what memory held:\n  " +
                                                 Describe(*first[i]) + "\n  " + Describe(outcomes[i]));
      }
    }
  }
  // A .bmp the window packs, vuvictl packs alike when cut at the LCD.
  if (first[0]->image && first[1]->image) FUZZ_CHECK(first[0]->image == first[1]->image, "window and pack differ");
  // Likewise an icon: the window shows what vuvictl would print.
  if (first[3]->image && first[1]->image) FUZZ_CHECK(first[3]->image == first[1]->image, "window and pack differ");
  return 0;
}
